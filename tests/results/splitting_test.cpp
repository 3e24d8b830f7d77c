// Rare-event splitting: the splitting rule applied along a trajectory, the path-length and
// energy criteria, the relearned split depths and the split-depth history file.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "results/gnuplot.h"
#include "results/histogram.h"
#include "scratch_dir.h"
#include "support/vector3d.h"

namespace {

// Target axes along the crystal axes: a particle's depth is its x.
const Matrix3 kTargetAxes = Matrix3::Identity();

class SplittingTest : public ScratchDirTest {
 protected:
  static Particle Ion(double weight) {
    Particle p;
    p.Species = 1;
    p.Status = kProjectile;
    p.Weight = weight;
    p.Energy = 1000.0;
    return p;
  }

  // A straight trajectory along the depth axis in 1 A steps until `end`: the loop applies the
  // splitting rule to the head copy at every step as the ion loop does, and finishes copies
  // beyond `end`.
  static List<Particle> Follow(const Hist& h, Particle ion, double end, int reType,
                               double pathPerStep) {
    List<Particle> active, finished;
    active.InsertAt(1, ion);
    while (!active.Empty()) {
      Particle p = active.Front();
      h.Split(p, active, kTargetAxes, 0.0, 1000.0, 0.0, reType);
      p.Abs.x += 1.0;
      p.PathLength += pathPerStep;
      active.Front() = p;
      if (p.Abs.x > end) {
        finished.Add(p);
        active.Delete(1);
      }
    }
    return finished;
  }
};

TEST_F(SplittingTest, RareEventOneGivesEightCopiesOfAnEighth) {
  Hist h;
  EXPECT_FALSE(h.Initialize(1, 30.0, 1e13));  // three split depths: 10, 20, 30 A
  ASSERT_EQ(h.Zones, 3);
  const double w = 0.004;
  const List<Particle> finished = Follow(h, Ion(w), 40.0, 0, 1.0);
  ASSERT_EQ(finished.Count(), 8);
  double total = 0.0;
  for (const Particle& p : finished) {
    EXPECT_DOUBLE_EQ(p.Weight, w / 8);
    EXPECT_EQ(p.DepthSplits, 3);
    EXPECT_EQ(p.EnergySplits, 0);
    total += p.Weight;
  }
  EXPECT_DOUBLE_EQ(total, w);

  // Stopping between the second and third depth: four copies of a quarter.
  EXPECT_EQ(Follow(h, Ion(w), 25.0, 0, 1.0).Count(), 4);
  // RareEvent 0: never split.
  Hist none;
  EXPECT_FALSE(none.Initialize(0, 30.0, 1e13));
  EXPECT_EQ(Follow(none, Ion(w), 40.0, 0, 1.0).Count(), 1);
}

TEST_F(SplittingTest, PathLengthCriterion) {
  Hist h;
  EXPECT_FALSE(h.Initialize(1, 30.0, 1e13));
  // Three times as much path as depth: with REType the path passes all three depths by a
  // depth of 11 A; by depth alone only the first two are passed before 25 A.
  EXPECT_EQ(Follow(h, Ion(1.0), 12.0, 1, 3.0).Count(), 8);
  EXPECT_EQ(Follow(h, Ion(1.0), 12.0, 0, 3.0).Count(), 2);
}

TEST_F(SplittingTest, EnergyCriterionAndBothInOneStep) {
  Hist h;
  EXPECT_FALSE(h.Initialize(1, 30.0, 1e13));
  h.DepthMin = 0.0;
  h.DepthMax = 100.0;
  List<Particle> active;
  Particle p = Ion(1.0);
  p.Energy = 40.0;  // below pE * ENERGY = 0.05 * 1000
  p.Abs.x = 12.0;   // past the first split depth, inside pX of the range (0.2 * 100)
  active.InsertAt(1, p);
  // With room for one copy (the ion near its cap) only the energy criterion splits; with none,
  // nothing.
  for (int room : {0, 1}) {
    Particle capped = p;
    List<Particle> list;
    list.InsertAt(1, capped);
    EXPECT_EQ(h.Split(capped, list, kTargetAxes, 0.05, 1000.0, 0.2, 0, room), room);
    EXPECT_EQ(list.Count(), 1 + room);
    EXPECT_EQ(capped.Weight, room == 0 ? 1.0 : 0.5);
    EXPECT_EQ(capped.DepthSplits, 0);
  }
  EXPECT_EQ(h.Split(p, active, kTargetAxes, 0.05, 1000.0, 0.2, 0), 2);
  EXPECT_EQ(p.Weight, 0.25);
  EXPECT_EQ(p.EnergySplits, -1);
  EXPECT_EQ(p.DepthSplits, 1);
  ASSERT_EQ(active.Count(), 3);
  EXPECT_EQ(active.At(1).Weight, 0.25);
  EXPECT_EQ(active.At(2).Weight, 0.25);
  EXPECT_EQ(active.At(3).Weight, 0.5);
  EXPECT_EQ(active.At(3).EnergySplits, -1);
  EXPECT_EQ(active.At(3).DepthSplits, 0);

  // The energy criterion stops after Zones splits, and not beyond pX of the range.
  Particle q = Ion(1.0);
  q.Energy = 10.0;
  q.Abs.x = 5.0;
  List<Particle> list;
  list.InsertAt(1, q);
  for (int step = 0; step < 6; ++step) h.Split(q, list, kTargetAxes, 0.05, 1000.0, 0.2, 0);
  EXPECT_EQ(q.EnergySplits, -3);
  EXPECT_EQ(list.Count(), 4);
  Particle deep = Ion(1.0);
  deep.Energy = 10.0;
  deep.Abs.x = 25.0;
  deep.DepthSplits = 3;
  List<Particle> other;
  other.InsertAt(1, deep);
  EXPECT_EQ(h.Split(deep, other, kTargetAxes, 0.05, 1000.0, 0.2, 0), 0);
  // Depth is along the first row of the frame: in a target whose depth axis is crystal y the
  // same ion is at the surface and splits by energy.
  Matrix3 depthAlongY;
  depthAlongY.SetRow(0, {0, 1, 0});
  depthAlongY.SetRow(1, {1, 0, 0});
  depthAlongY.SetRow(2, {0, 0, -1});
  EXPECT_EQ(h.Split(deep, other, depthAlongY, 0.05, 1000.0, 0.2, 0), 1);
  EXPECT_EQ(other.Count(), 2);
  // A recoil never splits.
  Particle recoil = Ion(1.0);
  recoil.Status = kSecondaryProjectile;
  recoil.Energy = 10.0;
  recoil.Abs.x = 15.0;
  List<Particle> recoils;
  recoils.InsertAt(1, recoil);
  EXPECT_EQ(h.Split(recoil, recoils, kTargetAxes, 0.05, 1000.0, 0.2, 0), 0);
  EXPECT_EQ(recoils.Count(), 1);
  // A fast ion does not split by energy.
  Particle fast = Ion(1.0);
  fast.Abs.x = 5.0;
  List<Particle> one;
  one.InsertAt(1, fast);
  EXPECT_EQ(h.Split(fast, one, kTargetAxes, 0.05, 1000.0, 0.2, 0), 0);
}

TEST_F(SplittingTest, RelearnedSplitDepths) {
  Hist h;
  EXPECT_FALSE(h.Initialize(2, 1e10, 1e13));  // six split depths
  ASSERT_EQ(h.Zones, 6);
  h.DepthMax = 400.0;
  // Bin b holds 2^-(b+1) of the weight: 1/2, 3/4, 7/8 ... of it has stopped after bin k, so
  // the running sum first exceeds 1 - 2^-(k+1) at bin k + 1 and the depth is k bins deep.
  h.RealIons = 1.0;
  for (int b = 0; b <= 100; ++b) h.ConcR[b] = b < 30 ? std::ldexp(1.0, -(b + 1)) : 0.0;
  h.MakeSplitDepths();
  for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(h.SplitDepth[k], k * 4.0) << k;

  // Half the weight in bin 0: the first depth is one bin above the surface. Weight that
  // never stopped in bins 0..99 (backscattered) leaves the depth at bin 99.
  for (double& c : h.ConcR) c = 0.0;
  h.ConcR[0] = 0.6;
  h.ConcR[10] = 0.2;
  h.RealIons = 1.0;  // 0.2 of it above the surface
  h.MakeSplitDepths();
  EXPECT_DOUBLE_EQ(h.SplitDepth[0], -4.0);
  EXPECT_DOUBLE_EQ(h.SplitDepth[1], 9 * 4.0);
  EXPECT_DOUBLE_EQ(h.SplitDepth[2], 99 * 4.0);
}

TEST_F(SplittingTest, SplitDepthHistoryFile) {
  Hist h;
  EXPECT_FALSE(h.Initialize(1, 30.0, 1e13));
  GnuplotPipe noWindow;
  ShowSplitDepths(OutDir(), h, 2, 100, noWindow);
  h.SplitDepth[0] = 12.5;
  ShowSplitDepths(OutDir(), h, 2, 200, noWindow);
  EXPECT_EQ(ReadFile(Out("RE_Depths.02")), "100\t1\t2\t3\t\n200\t1.25\t2\t3\t\n");
  const MaybeError error = ShowSplitDepths(root_ + "/none", h, 2, 300, noWindow);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Status, 301);
  EXPECT_EQ(error->Message, "# ERROR, I can not write in " + root_ +
                                "/none/RE_Depths.02: No such file or directory\n");
}

}  // namespace
