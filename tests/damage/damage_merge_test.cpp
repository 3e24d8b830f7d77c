// Damage build-up in a parallel run: the per-ion maps that workers record and the master
// applies must give the grid that one process gets by making the same deposits in the same
// order, whatever stale copy each worker transported its ion with.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>
#include <set>
#include <vector>

#include "damage/damage3d.h"
#include "damage/defects_log.h"

namespace {

struct Deposit {
  Vector3D Position;  // sample frame [Angstrom]
  double Weight = 1.0;
};
using Ion = std::vector<Deposit>;

constexpr double kArea = 4.0;       // [Angstrom^2]: lateral cells of 2 Angstrom
constexpr double kAmorph = 4.99e-3;  // [1/Angstrom^3]

// Level 2: every deposit stands for one displacement per real ion, k / A = 0.12 per unit weight
// in a 40 Angstrom^3 cell, so cells saturate within a few ions.
void Configure(Damage3D& d) {
  d.Initialize(kArea, 2, 0.06, 0.8, kAmorph, 0.15, 15.0, 5.431, 5.431, 0, "", std::cout);
}

void Apply(Damage3D& d, const Ion& ion) {
  for (const Deposit& s : ion) d.AddDamage(s.Position, 0.0, 'B', s.Weight);
}

// Ions whose deposits crowd into a few lateral columns of the first 30 depth cells.
std::vector<Ion> MakeIons(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> depth(0.0, 300.0), lateral(-5.0, 5.0), weight(0.5, 2.0);
  std::vector<Ion> ions(count);
  for (Ion& ion : ions) {
    for (int k = 0; k < 40; ++k) {
      ion.push_back({Vector3D(depth(rng), lateral(rng), lateral(rng)), weight(rng)});
    }
  }
  return ions;
}

// Same depth range and the same cell values, bit for bit.
bool Identical(const Grid3D& a, const Grid3D& b) {
  return a.ZMin == b.ZMin && a.ZMax == b.ZMax && a.DZ == b.DZ &&
         std::memcmp(a.Data.data(), b.Data.data(), kDamageCells * sizeof(float)) == 0;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void ExpectSameGrid(const Grid3D& a, const Grid3D& b) {
  ASSERT_EQ(a.DZ, b.DZ);
  ASSERT_EQ(a.ZMax, b.ZMax);
  for (std::size_t i = 0; i < kDamageCells; ++i) {
    ASSERT_NEAR(a.Data[i], b.Data[i], 2e-5 * kAmorph) << "cell " << i;
  }
}

// Two workers transport ions with copies of the master grid that lag behind; the master merges
// the ions in the order their results arrive. One process making the same deposits in that order
// is the reference.
TEST(DamageMergeTest, WorkerMapsGiveTheSingleProcessGridInArrivalOrder) {
  const std::vector<Ion> ions = MakeIons(24, 11);
  Damage3D master, reference;
  Damage3D workers[2];
  for (Damage3D* d : {&master, &reference, &workers[0], &workers[1]}) Configure(*d);
  for (Damage3D& w : workers) w.Worker = true;

  // Both workers start from the initial grid; worker 1 reports first, then worker 0, and so
  // on alternately, each getting the master's grid back with its reply.
  int next = 0;
  const Ion* inFlight[2] = {&ions[next++], &ions[next++]};
  for (int round = 0; next <= static_cast<int>(ions.size()); ++round) {
    const int w = (round % 2 == 0) ? 1 : 0;
    Apply(workers[w], *inFlight[w]);
    Apply(reference, *inFlight[w]);

    const Grid3D before = master.Defects;
    master.IonDefects = 0.0;
    master.Factor = workers[w].Factor;
    master.Increment = workers[w].Increment;
    master.MergeWorkerDamage();
    // The master reports the defects the ion added to its grid.
    const double added = (master.Defects.Sum() - before.Sum()) * kArea * master.Defects.DZ;
    EXPECT_NEAR(master.IonDefects, added, 1e-6 * std::fabs(added) + 1e-12);
    for (float f : master.Factor.Data) ASSERT_EQ(f, 1.0f);
    for (float v : master.Increment.Data) ASSERT_EQ(v, 0.0f);

    // Reply: the worker continues from the master's grid with fresh maps.
    workers[w].Defects = master.Defects;
    workers[w].ResetIonMaps();
    if (next == static_cast<int>(ions.size())) break;
    inFlight[w] = &ions[next++];
  }
  ExpectSameGrid(master.Defects, reference.Defects);
  // The workers' stale copies saturate differently: adding their increments would overshoot.
  double largest = 0.0;
  for (float v : master.Defects.Data) largest = std::max(largest, double(v));
  EXPECT_GT(largest, 0.5 * kAmorph);
  EXPECT_LE(largest, kAmorph * (1.0 + 1e-5));
}

// A worker whose ion goes deeper than the grid grows its copy; the master grows its own grid to
// the same range before applying the maps. Growth at the ion's first deposit keeps the result
// exact; the worker's copy may be older than the master's grid.
TEST(DamageMergeTest, DepthGrowthInAWorkerGrowsTheMasterGrid) {
  std::vector<Ion> ions = MakeIons(3, 5);
  ions[1].insert(ions[1].begin(), Deposit{Vector3D(1504.0, 0.5, -0.5), 1.0});
  Damage3D master, reference, worker;
  for (Damage3D* d : {&master, &reference, &worker}) Configure(*d);
  worker.Worker = true;

  Apply(reference, ions[0]);
  Apply(master, ions[0]);  // the master's grid already holds an earlier ion
  master.Factor.Fill(1.0f);
  master.Increment.Fill(0.0f);

  Apply(worker, ions[1]);  // on the initial grid: its copy lags behind the master
  Apply(reference, ions[1]);
  EXPECT_EQ(worker.Defects.ZMax, worker.Increment.ZMax);
  master.Factor = worker.Factor;
  master.Increment = worker.Increment;
  master.MergeWorkerDamage();
  EXPECT_FLOAT_EQ(master.Defects.ZMax, 1510.0f);  // the end of the old 10 A cell at 1504 A
  ExpectSameGrid(master.Defects, reference.Defects);

  // The next worker ion, on the grown grid, still matches.
  worker.Defects = master.Defects;
  worker.ResetIonMaps();
  Apply(worker, ions[2]);
  Apply(reference, ions[2]);
  master.Factor = worker.Factor;
  master.Increment = worker.Increment;
  master.MergeWorkerDamage();
  ExpectSameGrid(master.Defects, reference.Defects);
}

// In one process that both transports and collects, the deposits are already in the grid: taking
// the recorded increase out before the merge leaves the grid as the deposits made it, and the
// merge reports the ion's defects once. The merge of the touched cells equals the full-grid
// merge bit for bit, also when an ion grows the grid.
TEST(DamageMergeTest, SingleProcessCollectorCountsTheDepositsOnce) {
  std::vector<Ion> ions = MakeIons(3, 3);
  ions[1].push_back(Deposit{Vector3D(1203.0, 0.5, -0.5), 1.0});
  Damage3D local, full, reference;
  for (Damage3D* d : {&local, &full, &reference}) Configure(*d);
  for (const Ion& ion : ions) {
    Apply(reference, ion);
    for (Damage3D* d : {&local, &full}) {
      d->IonDefects = 0.0;
      Apply(*d, ion);
      const double created = d->IonDefects;
      for (std::size_t i = 0; i < kDamageCells; ++i) d->Defects.Data[i] -= d->Increment.Data[i];
      d->IonDefects = 0.0;
      if (d == &local) {
        d->MergeIonMaps();
      } else {
        d->MergeWorkerDamage();
      }
      EXPECT_NEAR(d->IonDefects, created, 1e-5 * created);
    }
    EXPECT_TRUE(Identical(local.Defects, full.Defects));
    EXPECT_TRUE(SameBits(local.IonDefects, full.IonDefects));
  }
  ExpectSameGrid(local.Defects, reference.Defects);
}

// The exchange as the parallel run makes it, for two workers that report alternately with lagging
// copies: each worker sends its ion's maps as the sparse record of its touched cells and restores
// its copy; the master merges the record at the cost of those cells and answers with the cells
// that changed since the worker last heard (the whole grid after a regrid). A second master
// merges the same maps as whole grids. One ion grows the depth range in its worker, so that the
// merge of that ion regrids the master's grid and the other worker's next ion arrives on the
// older range. At every step: the two masters' grids and defect counts are identical bit for
// bit, the merge names every cell it changed, and a worker's copy after the reply is the
// master's grid.
TEST(DamageMergeTest, SparseExchangeGivesTheFullGridMergeBitForBit) {
  std::vector<Ion> ions = MakeIons(30, 17);
  ions[9].insert(ions[9].begin() + 20, Deposit{Vector3D(1377.0, 1.5, 0.5), 1.0});
  Damage3D sparse, full;
  Damage3D workers[2];
  for (Damage3D* d : {&sparse, &full, &workers[0], &workers[1]}) Configure(*d);
  for (Damage3D& w : workers) w.Worker = true;
  Grid3D heard[2] = {sparse.Defects, sparse.Defects};
  DefectsLog log;
  std::vector<std::int32_t> cells;
  for (int w = 0; w < 2; ++w) {
    ASSERT_EQ(log.AddReader(), w);
    EXPECT_FALSE(log.Since(w, &cells));  // the start: the whole grid, as `heard` holds
  }
  int regrids = 0, stale = 0;
  DamageMaps maps;
  for (std::size_t k = 0; k < ions.size(); ++k) {
    const int w = (k % 3 == 2) ? 0 : 1;  // worker 1 reports twice as often
    Damage3D& worker = workers[w];
    Apply(worker, ions[k]);
    const Grid3D factor = worker.Factor, increment = worker.Increment;
    worker.TakeWorkerMaps(heard[w], &maps);
    ASSERT_TRUE(Identical(worker.Defects, heard[w])) << "ion " << k;
    for (std::size_t i = 1; i < maps.Cells.size(); ++i) ASSERT_LT(maps.Cells[i - 1], maps.Cells[i]);
    stale += maps.DZ < sparse.Defects.DZ;

    full.Factor = factor;
    full.Increment = increment;
    full.IonDefects = 0.0;
    full.MergeWorkerDamage();
    const Grid3D before = sparse.Defects;
    sparse.IonDefects = 0.0;
    sparse.LoadWorkerMaps(maps);
    sparse.MergeIonMaps();
    ASSERT_TRUE(Identical(sparse.Defects, full.Defects)) << "ion " << k;
    ASSERT_TRUE(SameBits(sparse.IonDefects, full.IonDefects)) << "ion " << k;

    if (sparse.MergeKeptDepthRange()) {
      const std::set<std::int32_t> named(sparse.MergedCells().begin(), sparse.MergedCells().end());
      for (std::size_t i = 0; i < kDamageCells; ++i) {
        if (sparse.Defects.Data[i] != before.Data[i]) {
          ASSERT_TRUE(named.count(static_cast<std::int32_t>(i))) << "ion " << k << " cell " << i;
        }
      }
      log.Changed(sparse.MergedCells());
    } else {
      ++regrids;
      log.ChangedAll();
    }

    // The reply.
    if (log.Since(w, &cells)) {
      for (std::int32_t c : cells) {
        heard[w].Data[c] = sparse.Defects.Data[c];
        worker.Defects.Data[c] = sparse.Defects.Data[c];
      }
    } else {
      heard[w] = sparse.Defects;
      worker.Defects = heard[w];
      worker.ResetIonMaps();
    }
    ASSERT_TRUE(Identical(heard[w], sparse.Defects)) << "ion " << k;
    ASSERT_TRUE(Identical(worker.Defects, sparse.Defects)) << "ion " << k;
  }
  EXPECT_EQ(regrids, 1);
  EXPECT_GE(stale, 1);
  EXPECT_GT(sparse.Defects.ZMax, 1377.0f);
}

}  // namespace
