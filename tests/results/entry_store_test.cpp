// The store of the ion copies: records read back in order from any start, across what was
// written to its temporary file and what is still buffered; emptied; and a failure to keep a
// record reported, with nothing more taken.

#include "results/entry_store.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "results/histogram.h"

namespace {

std::vector<HistEntry> From(const EntryStore<HistEntry>& store, std::size_t first) {
  std::vector<HistEntry> read;
  EXPECT_TRUE(store.ForEach([&read](const HistEntry& e) { read.push_back(e); }, first));
  return read;
}

TEST(EntryStore, RecordsComeBackInOrderFromAnyStart) {
  EntryStore<HistEntry> store;
  const std::size_t n = 3 * kStoreBufferRecords + 7;  // three buffers in the file, 7 not yet
  for (std::size_t k = 0; k < n; ++k) store.Add({1.0 * k, 0.5 * k, 2.0 * k});
  EXPECT_EQ(store.Count(), n);
  for (const std::size_t first : {std::size_t(0), kStoreBufferRecords - 1, kStoreBufferRecords,
                                  3 * kStoreBufferRecords + 3, n}) {
    const std::vector<HistEntry> read = From(store, first);
    ASSERT_EQ(read.size(), n - first) << first;
    for (std::size_t k = 0; k < read.size(); ++k) {
      ASSERT_EQ(read[k].Depth, 1.0 * (first + k)) << first;
      ASSERT_EQ(read[k].Weight, 0.5 * (first + k)) << first;
      ASSERT_EQ(read[k].Distance, 2.0 * (first + k)) << first;
    }
  }
  EXPECT_FALSE(store.Failure());

  // Emptied, it takes new records from the start.
  store.Clear();
  EXPECT_EQ(store.Count(), 0u);
  EXPECT_TRUE(From(store, 0).empty());
  store.Add({7.0, 1.0, 7.0});
  ASSERT_EQ(From(store, 0).size(), 1u);
  EXPECT_EQ(From(store, 0)[0].Depth, 7.0);
}

TEST(EntryStore, ARecordThatCannotBeKeptIsAFailure) {
  EntryStore<HistEntry> store(2);  // as a disk that takes two records
  store.Add({1.0, 1.0, 1.0});
  store.Add({2.0, 1.0, 2.0});
  EXPECT_FALSE(store.Failure());
  store.Add({3.0, 1.0, 3.0});
  ASSERT_TRUE(store.Failure());
  EXPECT_EQ(store.Failure()->Status, 301);
  EXPECT_EQ(store.Failure()->Message,
            "# Error: EntryStore, the ion copies of the simulation cannot be written in a "
            "temporary file: File too large\n");
  EXPECT_FALSE(store.ForEach([](const HistEntry&) {}));
}

}  // namespace
