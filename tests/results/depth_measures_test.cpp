// Depth measures against profiles whose answers are known in closed form: exponential and
// Gaussian profiles, binned or given as points, and the cases where a measure has no value.

#include "results/depth_measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// C(x) = c0 exp(-x / length) at the centres of `bins` bins of `width` nm.
ConcentrationProfile Exponential(double c0, double length, double width, int bins) {
  std::vector<double> conc;
  for (int k = 0; k < bins; ++k) conc.push_back(c0 * std::exp(-(k + 0.5) * width / length));
  return BinnedProfile(width, conc);
}

TEST(DepthMeasures, CellsOfBinsAndOfPoints) {
  const ConcentrationProfile bins = BinnedProfile(2.0, {1.0, 2.0, 3.0});
  EXPECT_EQ(bins.Depth, (std::vector<double>{1.0, 3.0, 5.0}));
  EXPECT_EQ(bins.Edge, (std::vector<double>{0.0, 2.0, 4.0, 6.0}));
  // Points: halfway between neighbours, and never above the surface.
  const ConcentrationProfile points = PointProfile({1.0, 2.0, 4.0}, {1.0, 1.0, 1.0});
  EXPECT_EQ(points.Edge, (std::vector<double>{0.5, 1.5, 3.0, 5.0}));
  EXPECT_EQ(PointProfile({0.2, 2.0}, {1.0, 1.0}).Edge, (std::vector<double>{0.0, 1.1, 2.9}));
  EXPECT_TRUE(PointProfile({}, {}).Edge.empty());
}

TEST(DepthMeasures, DoseAndCutsKeepTheAmount) {
  // 1e18 cm^-3 over 100 nm = 1e13 cm^-2.
  const ConcentrationProfile flat = BinnedProfile(10.0, std::vector<double>(10, 1e18));
  EXPECT_NEAR(ProfileDose(flat), 1e13, 1e-3);
  const ConcentrationProfile a = CutProfile(flat, 0.0, 37.0), b = CutProfile(flat, 37.0, 1e9);
  EXPECT_NEAR(ProfileDose(a), 3.7e12, 1e-3);
  EXPECT_NEAR(ProfileDose(a) + ProfileDose(b), ProfileDose(flat), 1e-3);
  EXPECT_DOUBLE_EQ(a.Edge.back(), 37.0);
  EXPECT_DOUBLE_EQ(b.Edge.front(), 37.0);
  EXPECT_TRUE(CutProfile(flat, 200.0, 300.0).Depth.empty());
}

TEST(DepthMeasures, DoseDepthsOfAFlatAndOfAnExponentialProfile) {
  // Flat over 100 nm: the share times 100 nm, exactly (constant inside each bin).
  const ConcentrationProfile flat = BinnedProfile(10.0, std::vector<double>(10, 1e18));
  for (double share : kDoseShares) EXPECT_NEAR(*DoseDepth(flat, share), 100.0 * share, 1e-9);
  // Exponential, decay length 10 nm over 40 lengths: -10 ln(1 - share), to a fraction of the
  // 0.5 nm bin.
  const ConcentrationProfile e = Exponential(1e20, 10.0, 0.5, 800);
  for (double share : kDoseShares) {
    EXPECT_NEAR(*DoseDepth(e, share), -10.0 * std::log(1.0 - share), 0.05) << share;
  }
  EXPECT_FALSE(DoseDepth(BinnedProfile(1.0, {0.0, 0.0}), 0.5));
  EXPECT_FALSE(DoseDepth(ConcentrationProfile{}, 0.5));
}

TEST(DepthMeasures, FallDepthsOfAnExponentialProfile) {
  // Linear in the logarithm between values: exact for an exponential, x = L ln(c0 / level).
  const ConcentrationProfile e = Exponential(1e20, 10.0, 2.0, 100);
  for (double level : kFallLevels) {
    EXPECT_NEAR(*FallDepth(e, level), 10.0 * std::log(1e20 / level), 1e-9) << level;
  }
  // The same on measured points at uneven depths.
  const std::vector<double> x = {3.0, 10.0, 12.5, 40.0, 41.0, 70.0, 90.0};
  std::vector<double> c;
  for (double d : x) c.push_back(1e20 * std::exp(-d / 10.0));
  EXPECT_NEAR(*FallDepth(PointProfile(x, c), 1e18), 10.0 * std::log(100.0), 1e-9);
}

TEST(DepthMeasures, FallDepthIsTheDeepestCrossingOrNone) {
  struct Case {
    std::vector<double> conc;  // bins of 1 nm
    double level;
    std::optional<double> depth;  // [nm]
  };
  const Case cases[] = {
      // A noisy tail: above the level again after a gap; the deepest crossing counts.
      {{1e19, 1e17, 1e19, 1e17, 1e19, 1e17}, 1e18, 4.5 + std::log(10.0) / std::log(100.0)},
      // Empty bins are passed over: towards the next positive value.
      {{1e19, 1e19, 0.0, 1e17}, 1e18, 1.5 + 0.5 * 2.0},
      // Empty bins only after it: the fall is not resolved.
      {{1e19, 5e18, 0.0, 0.0}, 1e18, std::nullopt},
      // Exactly at the level counts as reaching it.
      {{1e19, 1e18, 1e17}, 1e18, 1.5},
      // Never reaches the level.
      {{1e17, 5e17, 1e17}, 1e18, std::nullopt},
      // Still above the level at its last value.
      {{1e20, 1e19, 2e18}, 1e18, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<double> got = FallDepth(BinnedProfile(1.0, c.conc), c.level);
    ASSERT_EQ(got.has_value(), c.depth.has_value()) << c.conc.front();
    if (got) {
      EXPECT_NEAR(*got, *c.depth, 1e-9);
    }
  }
}

TEST(DepthMeasures, MomentsOfABinnedGaussian) {
  // Gaussian Rp = 50 nm, dRp = 8 nm in 1 nm bins: the moments of the centres come back within
  // the binning (Sheppard: variance + width^2 / 12 for bin averages, nothing for centre values).
  std::vector<double> conc;
  for (int k = 0; k < 150; ++k) {
    const double d = (k + 0.5 - 50.0) / 8.0;
    conc.push_back(1e19 * std::exp(-0.5 * d * d));
  }
  const DepthMeasures m = MeasureProfile(BinnedProfile(1.0, conc));
  EXPECT_NEAR(m.Moments.Mean, 50.0, 1e-6);
  EXPECT_NEAR(m.Moments.Sigma, 8.0, 1e-3);
  EXPECT_NEAR(m.Moments.Skewness, 0.0, 1e-6);
  EXPECT_NEAR(m.Moments.Kurtosis, 3.0, 1e-3);
  EXPECT_NEAR(m.Dose, 1e19 * 8.0 * std::sqrt(2.0 * M_PI) * 1e-7, 1e9);
  // Half the dose above the mean; the 1e18 crossing at 50 + 8 sqrt(2 ln 10) nm (between centres
  // linear in log C, which for a Gaussian is a chord: within 0.05 nm).
  EXPECT_NEAR(*m.DoseDepths[0], 50.0, 1e-6);
  EXPECT_NEAR(*m.FallDepths[0], 50.0 + 8.0 * std::sqrt(2.0 * std::log(10.0)), 0.05);
}

}  // namespace
