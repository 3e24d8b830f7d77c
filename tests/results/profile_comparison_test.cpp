// A simulated profile against a measured one in numbers: the rms of log10 concentration over the
// decades both cover and the depth errors at the levels and dose shares, on exponential profiles
// where they are known exactly; and the measured columns that cannot be depth and concentration.

#include "results/profile_comparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// C = top exp(-(x - shift) / 10 nm) at the given depths [nm].
std::vector<double> Exponential(const std::vector<double>& depth, double top, double shift) {
  std::vector<double> conc;
  for (double x : depth) conc.push_back(top * std::exp(-(x - shift) / 10.0));
  return conc;
}

// Measured: 1e20 exp(-x / 10 nm) at 1, 2, ... 100 nm. Simulated: the same 5 nm deeper, in 1 nm
// bins to 150 nm, with empty bins in the tail (fewer than one ion copy) that the comparison
// passes over. Every level lies 5 nm deeper, and every point 5 / 10 log10(e) = 0.217 decades
// higher.
TEST(CompareProfiles, ExponentialsFiveNanometresApart) {
  std::vector<double> depth;
  for (int i = 1; i <= 100; ++i) depth.push_back(i);
  const ConcentrationProfile measured = PointProfile(depth, Exponential(depth, 1e20, 0.0));
  std::vector<double> centres;
  for (int k = 0; k < 150; ++k) centres.push_back(k + 0.5);
  std::vector<double> conc = Exponential(centres, 1e20, 5.0);
  for (int k = 101; k < 150; k += 2) conc[k] = 0.0;
  const ConcentrationProfile simulated = BinnedProfile(1.0, conc);

  const ProfileComparison c = CompareProfiles(measured, simulated);
  ASSERT_TRUE(c.RmsDecades);
  EXPECT_NEAR(*c.RmsDecades, 0.5 * std::log10(std::exp(1.0)), 1e-9);
  // The decades both cover are the measured ones; above 5 nm the simulated profile is higher
  // than the measured one ever is, and those points are left out.
  EXPECT_DOUBLE_EQ(c.Highest, measured.Conc.front());
  EXPECT_DOUBLE_EQ(c.Lowest, measured.Conc.back());
  EXPECT_EQ(c.Points, 95);
  for (int i = 0; i < kFallLevelCount; ++i) {
    ASSERT_TRUE(c.FallDepthError[i]) << kFallLevels[i];
    EXPECT_NEAR(*c.FallDepthError[i], 5.0, 1e-6) << kFallLevels[i];
  }
  // Over the measured range the shifted exponential has the measured shape, so its dose shares
  // lie at the same depths.
  for (int i = 0; i < kDoseShareCount; ++i) {
    ASSERT_TRUE(c.DoseDepthError[i]);
    EXPECT_NEAR(*c.DoseDepthError[i], 0.0, 0.01) << kDoseShares[i];
  }

  // A measured trace that ends at its noise floor (1e17) compares only where it reaches, and
  // has no 1e16 depth, so no error there.
  std::vector<double> shallow, high;
  for (int i = 0; i < 70; ++i) {
    shallow.push_back(depth[i]);
    high.push_back(measured.Conc[i]);
  }
  const ProfileComparison floor = CompareProfiles(PointProfile(shallow, high), simulated);
  EXPECT_EQ(floor.Points, 65);
  EXPECT_FALSE(floor.FallDepthError[2]);
  EXPECT_NEAR(*floor.FallDepthError[0], 5.0, 1e-6);
  // A trace that ends at 30 nm holds 99 % of its dose above 28 nm: the simulated profile is
  // compared over the same 30 nm (over its whole range it holds it 17 nm deeper).
  shallow.resize(30);
  high.resize(30);
  const ConcentrationProfile trace = PointProfile(shallow, high);
  EXPECT_NEAR(*CompareProfiles(trace, simulated).DoseDepthError[2], 0.0, 0.05);
  EXPECT_GT(*DoseDepth(simulated, 0.99) - *DoseDepth(trace, 0.99), 10.0);
}

TEST(MeasuredProfileFault, ColumnsThatAreNotDepthAndConcentration) {
  std::vector<double> depth;
  for (int i = 1; i <= 50; ++i) depth.push_back(2.0 * i);
  const std::vector<double> conc = Exponential(depth, 1e19, 0.0);  // 1e14 cm^-2 in all
  EXPECT_FALSE(MeasuredProfileFault(depth, conc));
  // Deepest first is a depth column read backwards: fine.
  EXPECT_FALSE(MeasuredProfileFault({100, 50, 10}, {1e16, 1e18, 1e19}));

  std::vector<double> zigzag = depth;
  std::swap(zigzag[10], zigzag[11]);
  const struct {
    std::vector<double> Depth, Conc;
    const char* Reason;
  } cases[] = {
      {zigzag, conc, "its depths go up and down (point 12, 22 nm after 24 nm)"},
      {depth, std::vector<double>(50, 0.0), "no point has a concentration above 0"},
      {{1, 2, 3}, {1e18, -5, 1e17}, "point 2 has a negative concentration (-5)"},
      // The concentration column taken for a depth and the other way round, depths in um read
      // as nm, a depth column of line numbers with a dose column.
      {conc, depth, "nm, deeper than any implant (100000 nm)"},
      {{0.01, 0.02, 0.05, 0.1}, {1e19, 5e18, 1e18, 1e17}, "its depths span only 0.09 nm"},
      {{1, 2, 3, 4}, {1e14, 1e14, 1e14, 1e14}, "holds a dose of 4e+07 cm^-2"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> fault = MeasuredProfileFault(c.Depth, c.Conc);
    ASSERT_TRUE(fault) << c.Reason;
    EXPECT_NE(fault->find(c.Reason), std::string::npos) << *fault;
  }
}

TEST(NanometresPerDepthUnit, TheThreeUnits) {
  EXPECT_EQ(NanometresPerDepthUnit("nm"), 1.0);
  EXPECT_EQ(NanometresPerDepthUnit("um"), 1000.0);
  EXPECT_EQ(NanometresPerDepthUnit("\u00b5m"), 1000.0);
  EXPECT_EQ(NanometresPerDepthUnit("A"), 0.1);
  EXPECT_EQ(NanometresPerDepthUnit("\u00c5"), 0.1);
  EXPECT_FALSE(NanometresPerDepthUnit("mm"));
}

}  // namespace
