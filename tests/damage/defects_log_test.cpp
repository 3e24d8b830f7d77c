// The master's log of changed damage cells: every reader that applies what the log gives it
// (the listed cells, or the whole grid) holds the master's grid, whatever the interleaving of
// changes and readers, and the log stays bounded.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "damage/damage3d.h"
#include "damage/defects_log.h"

namespace {

TEST(DefectsLogTest, NewReadersGetTheGridThenEachChangedCellOnce) {
  DefectsLog log;
  std::vector<std::int32_t> cells;
  const int a = log.AddReader();
  EXPECT_FALSE(log.Since(a, &cells));
  log.Changed({7, 3, 7});
  log.Changed({3, 44099});
  const int b = log.AddReader();  // joins late: still the whole grid first
  EXPECT_FALSE(log.Since(b, &cells));
  ASSERT_TRUE(log.Since(a, &cells));
  EXPECT_EQ(cells, (std::vector<std::int32_t>{7, 3, 44099}));
  ASSERT_TRUE(log.Since(a, &cells));
  EXPECT_TRUE(cells.empty());
  log.Changed({5});
  ASSERT_TRUE(log.Since(b, &cells));
  EXPECT_EQ(cells, (std::vector<std::int32_t>{5}));
  // A regrid: every reader gets the whole grid once, then changes again.
  log.ChangedAll();
  log.Changed({9});
  EXPECT_FALSE(log.Since(a, &cells));
  EXPECT_FALSE(log.Since(b, &cells));
  log.Changed({1});
  ASSERT_TRUE(log.Since(a, &cells));
  EXPECT_EQ(cells, (std::vector<std::int32_t>{1}));
}

// Random changes, regrids and readers against a model grid: a reader's copy always equals the
// grid after it has heard. One reader ends early and one lags far behind: the log is trimmed
// regardless, and the lagging reader is sent the whole grid.
TEST(DefectsLogTest, ReadersFollowTheGridThroughRandomChangesAndTrimming) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<std::int32_t> cell(0, static_cast<int>(kDamageCells) - 1);
  std::uniform_int_distribution<int> count(1, 400), die(0, 999);
  std::vector<float> grid(kDamageCells, 0.0f);
  constexpr int kReaders = 4;
  std::vector<std::vector<float>> copies(kReaders, grid);
  DefectsLog log;
  for (int r = 0; r < kReaders; ++r) log.AddReader();
  std::vector<std::int32_t> changed, cells;
  std::vector<int> wholeGrids(kReaders, 0);
  int regrids = 0;
  float value = 0.0f;
  for (int step = 0; step < 3000; ++step) {
    const int roll = die(rng);
    if (roll == 0) {
      for (float& v : grid) v = (value += 1.0f);
      log.ChangedAll();
      ++regrids;
    } else {
      changed.clear();
      const int n = count(rng);
      for (int k = 0; k < n; ++k) {
        changed.push_back(cell(rng));
        grid[changed.back()] = (value += 1.0f);
      }
      log.Changed(changed);
    }
    // Reader 0 ends at step 100; reader 3 hears only every 1000 steps.
    for (int r = 1; r < kReaders; ++r) {
      if (r == 3 && step % 1000 != 999) continue;
      if (log.Since(r, &cells)) {
        for (std::int32_t c : cells) copies[r][c] = grid[c];
      } else {
        copies[r] = grid;
        ++wholeGrids[r];
      }
      ASSERT_EQ(copies[r], grid) << "reader " << r << " step " << step;
    }
    if (step == 100) log.Retire(0);
    ASSERT_LT(log.Size(), kDamageCells + 400);
  }
  EXPECT_GE(regrids, 1);
  EXPECT_EQ(wholeGrids[1], 1 + regrids);  // the first update, then one per regrid
  EXPECT_EQ(wholeGrids[3], 3);            // too far behind at every hearing
}

}  // namespace
