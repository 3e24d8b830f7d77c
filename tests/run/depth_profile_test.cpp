// Depth profiles of in-process runs and the statistics that compare two of them.

#include "run/depth_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/test_files.h"

namespace {

// A profile of n depths drawn from a normal distribution (fixed seed).
DepthProfile NormalSample(double mean, double sigma, int n, unsigned seed) {
  std::mt19937 engine(seed);
  std::normal_distribution<double> normal(mean, sigma);
  DepthProfile p;
  p.Ions = n;
  for (int i = 0; i < n; ++i) p.Add(normal(engine));
  return p;
}

TEST(DepthProfile, FileKeepsBinsAndCounts) {
  testfs::TempDir dir;
  DepthProfile p;
  p.Ions = 7;
  p.Backscattered = 2;
  p.InterstitialSum = 12.0;
  p.InterstitialSum2 = 40.0;
  for (double d : {-0.5, 3.2, 3.9, 10.0}) p.Add(d);  // bins -1, 3, 3, 10; the rest empty
  ASSERT_TRUE(p.Write(dir / "p.profile", "test"));

  DepthProfile q;
  ASSERT_TRUE(q.Read(dir / "p.profile"));
  EXPECT_EQ(q.Ions, 7);
  EXPECT_EQ(q.Backscattered, 2);
  EXPECT_EQ(q.InterstitialSum, 12.0);
  EXPECT_EQ(q.InterstitialSum2, 40.0);
  EXPECT_EQ(q.FirstBin, -1);
  EXPECT_EQ(q.Counts, (std::vector<long>{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 1}));

  dir.Write("bad.profile", "ions 3\nbackscattered 0\ninterstitials 0 0\n4 x\n");
  EXPECT_FALSE(q.Read(dir / "bad.profile"));
  dir.Write("short.profile", "ions 3\n4 1\n");
  EXPECT_FALSE(q.Read(dir / "short.profile"));
  EXPECT_FALSE(q.Read(dir / "missing.profile"));
}

TEST(DepthProfile, StatisticsAndBootstrapErrorsOfANormalSample) {
  const double mean = 400.0, sigma = 100.0;
  const int n = 20000;
  const DepthProfile p = NormalSample(mean, sigma, n, 1);
  const ProfileStatistics s = StatisticsOf(p);
  const double se = sigma / std::sqrt(n);
  EXPECT_NEAR(s.Rp, mean, 4.0 * se);
  EXPECT_NEAR(s.DRp, sigma, 4.0 * se);
  EXPECT_NEAR(s.Skewness, 0.0, 4.0 * std::sqrt(6.0 / n));
  EXPECT_NEAR(s.D90, mean + 1.2815516 * sigma, 3.0);
  EXPECT_NEAR(s.D99, mean + 2.3263479 * sigma, 8.0);

  // Standard errors of the mean, the deviation and the skewness of a normal sample:
  // sigma / sqrt(n), sigma / sqrt(2n), sqrt(6 / n).
  const ProfileStatistics e = BootstrapErrors(p, 200);
  EXPECT_NEAR(e.Rp / se, 1.0, 0.2);
  EXPECT_NEAR(e.DRp / (sigma / std::sqrt(2.0 * n)), 1.0, 0.2);
  EXPECT_NEAR(e.Skewness / std::sqrt(6.0 / n), 1.0, 0.25);
  EXPECT_GT(e.D99, e.D90);
  // A fixed sequence of draws.
  EXPECT_EQ(BootstrapErrors(p, 200).D99, e.D99);
}

TEST(DepthProfile, KolmogorovSmirnovTellsAShiftFromTheSameDistribution) {
  const DepthProfile a = NormalSample(400.0, 100.0, 20000, 1);
  const DepthProfile same = NormalSample(400.0, 100.0, 2000, 2);
  const DepthProfile shifted = NormalSample(420.0, 100.0, 2000, 2);

  const KolmogorovSmirnov self = KolmogorovSmirnovTest(a, a);
  EXPECT_EQ(self.Distance, 0.0);
  EXPECT_EQ(self.Probability, 1.0);
  EXPECT_GT(KolmogorovSmirnovTest(a, same).Probability, 0.01);
  // A shift of 0.2 sigma moves the distribution functions apart by about 0.08.
  const KolmogorovSmirnov apart = KolmogorovSmirnovTest(a, shifted);
  EXPECT_NEAR(apart.Distance, 0.08, 0.02);
  EXPECT_LT(apart.Probability, 1e-6);

  // Distance 0.5 between two samples of 10 ions: lambda = (sqrt(5) + 0.12 + 0.11 / sqrt(5)) 0.5
  // = 1.2026, where the Kolmogorov distribution leaves 0.1108 above.
  DepthProfile left, right;
  left.Ions = right.Ions = 10;
  for (int i = 0; i < 10; ++i) {
    left.Add(i);
    right.Add(i + 5);
  }
  const KolmogorovSmirnov half = KolmogorovSmirnovTest(left, right);
  EXPECT_DOUBLE_EQ(half.Distance, 0.5);
  EXPECT_NEAR(half.Probability, 0.1108, 1e-4);
}

}  // namespace
