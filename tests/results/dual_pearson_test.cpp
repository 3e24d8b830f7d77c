// Dual Pearson: the Pearson IV density against independent quadratures (normalisation, moments,
// the type IV boundary), and the fit recovering the parameters of profiles made from a known
// dual Pearson, exactly when noiseless and within the statistics when sampled ion by ion.

#include "results/dual_pearson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "scratch_dir.h"

namespace {

// Integral of f over [a, b] by the midpoint rule with n steps.
template <class F>
double Integral(F f, double a, double b, int n = 200000) {
  const double h = (b - a) / n;
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += f(a + (i + 0.5) * h);
  return s * h;
}

TEST(PearsonIVMinKurtosis, SeparatesTypeIVFromTheOtherTypes) {
  for (double gamma : {0.0, 0.3, -0.7, 1.5, 2.5}) {
    const double beta = PearsonIVMinKurtosis(gamma);
    for (double offset : {-1e-3, 1e-3}) {
      PearsonMoments m;
      m.m2 = 10.0;
      m.m3 = gamma;
      m.m4 = beta + offset;
      SetPearsonCoefficients(m);
      EXPECT_EQ(m.TypeIV, offset > 0.0) << "gamma " << gamma << " beta " << m.m4;
    }
  }
  EXPECT_DOUBLE_EQ(PearsonIVMinKurtosis(0.0), 3.0);
}

// Far from the surface the density integrates to one and has the moments it was made from
// (the Pearson coefficients turn moments into a shape; this checks them the other way round).
TEST(PearsonIVDensity, IsNormalisedAndHasItsMoments) {
  const PearsonShape shapes[] = {
      {100.0, 10.0, 0.0, 3.5}, {200.0, 15.0, -0.6, 4.2}, {300.0, 20.0, 1.0, 6.0}};
  for (const PearsonShape& s : shapes) {
    const PearsonIVDensity f(s);
    const double a = 0.0, b = s.Rp + 60 * s.DRp;
    const double norm = Integral([&](double x) { return f(x); }, a, b);
    const double mean = Integral([&](double x) { return x * f(x); }, a, b);
    auto central = [&](int k) {
      return Integral([&](double x) { return std::pow(x - mean, k) * f(x); }, a, b);
    };
    const double var = central(2);
    EXPECT_NEAR(norm, 1.0, 1e-5) << s.Rp;
    EXPECT_NEAR(mean, s.Rp, 1e-3 * s.DRp) << s.Rp;
    EXPECT_NEAR(std::sqrt(var), s.DRp, 2e-3 * s.DRp) << s.Rp;
    EXPECT_NEAR(central(3) / std::pow(var, 1.5), s.Gamma, 0.01) << s.Rp;
    // The fourth moment converges slowly in the power-law tails (|x - Rp|^-(1/|b2|)).
    EXPECT_NEAR(central(4) / (var * var), s.Beta, 0.03 * s.Beta) << s.Rp;
    // Its peak is the largest density.
    double top = 0.0;
    for (double x = a; x <= b; x += 1e-3 * s.DRp) top = std::max(top, f(x));
    EXPECT_NEAR(f.Peak(), top, 1e-6 * top) << s.Rp;
  }
}

TEST(PearsonIVDensity, NormalisedOnTheTargetWhenTheSurfaceCutsIt) {
  const PearsonShape s{5.0, 8.0, 0.5, 4.5};
  const PearsonIVDensity f(s);
  EXPECT_EQ(f(-1.0), 0.0);
  EXPECT_NEAR(Integral([&](double x) { return f(x); }, 0.0, 500.0), 1.0, 1e-5);
  // Outside the type IV region there is no density.
  const PearsonIVDensity gaussianLimit({50.0, 5.0, 0.0, 3.0});
  EXPECT_EQ(gaussianLimit(50.0), 0.0);
}

// A boron-like profile: a main peak and a deep channeling tail holding 12 % of the dose.
DualPearson KnownDualPearson() {
  DualPearson d;
  d.Valid = true;
  d.Dose = 1e14;
  d.TailShare = 0.12;
  d.Main = {35.0, 15.0, -0.3, 3.8};
  d.Tail = {90.0, 35.0, 0.2, 3.5};
  return d;
}

// Largest deviations allowed from the known parameters.
struct Tolerance {
  double Share, Rp, DRp, Gamma, Beta;  // R; Rp, dRp [nm]; gamma; beta
};

void ExpectRecovered(const DualPearson& fit, const DualPearson& known, const Tolerance& main,
                     const Tolerance& tail) {
  ASSERT_TRUE(fit.Valid);
  EXPECT_NEAR(fit.TailShare, known.TailShare, tail.Share);
  const std::tuple<const char*, const PearsonShape*, const PearsonShape*, const Tolerance*>
      components[] = {{"main", &fit.Main, &known.Main, &main},
                      {"tail", &fit.Tail, &known.Tail, &tail}};
  for (const auto& [which, got, want, tolerance] : components) {
    EXPECT_NEAR(got->Rp, want->Rp, tolerance->Rp) << which;
    EXPECT_NEAR(got->DRp, want->DRp, tolerance->DRp) << which;
    EXPECT_NEAR(got->Gamma, want->Gamma, tolerance->Gamma) << which;
    EXPECT_NEAR(got->Beta, want->Beta, tolerance->Beta) << which;
  }
}

// Largest deviation [decades] of the fitted curve from the known one over 0 to `end` nm, where
// the known one is above 1e-4 of its peak.
double CurveDeviation(const DualPearson& fit, const DualPearson& known, double end) {
  std::vector<double> x;
  for (double d = 0.0; d <= end; d += 0.5) x.push_back(d);
  const std::vector<double> a = DualPearsonConcentration(known, x);
  const std::vector<double> b = DualPearsonConcentration(fit, x);
  const double peak = *std::max_element(a.begin(), a.end());
  double deviation = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (a[i] > 1e-4 * peak) deviation = std::max(deviation, std::fabs(std::log10(b[i] / a[i])));
  }
  return deviation;
}

// Noiseless: 100 bins of the exact concentration at their centres, a million ions in each, so
// every point weighs as a 5 % measurement (the floor of the fit's weights). Against 100 such
// points the weak priors on the shapes still shift the soft directions of the tail a little
// (by about 0.5 nm in Rp2, 0.3 nm in dRp2, 0.02 in gamma2, 0.001 in R); the tolerances are twice
// that, and the curve itself comes back to a few thousandths of a decade.
TEST(FitDualPearson, RecoversANoiselessDualPearson) {
  const DualPearson known = KnownDualPearson();
  const double width = 3.0;  // [nm], 0 to 300 nm
  std::vector<double> centres;
  for (int k = 0; k < 100; ++k) centres.push_back((k + 0.5) * width);
  const std::vector<double> conc = DualPearsonConcentration(known, centres);
  const ConcentrationProfile profile = BinnedProfile(width, conc);
  const DualPearson fit = FitDualPearson(profile, std::vector<double>(100, 1e6));
  EXPECT_EQ(fit.Points, 100);
  EXPECT_NEAR(fit.Dose, known.Dose, 1e-3 * known.Dose);  // the profile's own integral
  ExpectRecovered(fit, known, {0, 0.02, 0.06, 0.01, 0.06}, {0.003, 1.0, 0.6, 0.04, 0.06});
  EXPECT_LT(fit.RmsDecades, 2e-3);
  EXPECT_LT(CurveDeviation(fit, known, 300.0), 5e-3);
}

// Ions sampled from a dual Pearson (inverse transform on a fine grid) and binned as the program
// bins them: 100 bins up to the deepest ion, or bins of `fixedBin` nm from the surface to the
// deepest ion (the profile the summary fits).
struct SampledProfile {
  ConcentrationProfile Profile;
  std::vector<double> Counts;  // ions per bin
  double Deepest = 0.0;        // [nm]
};

SampledProfile Sample(const DualPearson& d, int ions, double end, unsigned seed,
                      double fixedBin = 0.0) {
  const int n = 40000;
  std::vector<double> x, cdf{0.0};
  for (int i = 0; i <= n; ++i) x.push_back(end * i / n);
  const std::vector<double> c = DualPearsonConcentration(d, x);
  for (int i = 1; i <= n; ++i) cdf.push_back(cdf.back() + 0.5 * (c[i] + c[i - 1]));
  for (double& v : cdf) v /= cdf.back();
  std::mt19937_64 random(seed);
  std::vector<double> depths;
  for (int k = 0; k < ions; ++k) {
    const double u = (random() >> 11) * 0x1.0p-53;
    const std::size_t i = std::clamp<std::size_t>(
        std::upper_bound(cdf.begin(), cdf.end(), u) - cdf.begin(), 1, cdf.size() - 1);
    depths.push_back(x[i - 1] + (u - cdf[i - 1]) / (cdf[i] - cdf[i - 1]) * (x[i] - x[i - 1]));
  }
  SampledProfile s;
  s.Deepest = *std::max_element(depths.begin(), depths.end());
  const double width = fixedBin > 0.0 ? fixedBin : s.Deepest / 100;
  const int bins = fixedBin > 0.0 ? static_cast<int>(s.Deepest / width) + 1 : 100;
  s.Counts.assign(bins, 0.0);
  for (double depth : depths) {
    s.Counts[std::min(bins - 1, static_cast<int>(depth / width))] += 1.0;
  }
  std::vector<double> conc;
  for (double count : s.Counts) conc.push_back(d.Dose * count / ions / (width * 1e-7));
  s.Profile = BinnedProfile(width, conc);
  return s;
}

// Sampled: 200000 ions. Over 20 independent samples like this one the fitted parameters scatter
// with standard deviations of 0.010 for R; 0.09 nm, 0.17 nm, 0.03 and 0.12 for Rp, dRp, gamma
// and beta of the main component; 5 nm, 3.4 nm, 0.25 and 0.37 for those of the tail (its inner
// part is hidden under the main peak, so its shape is the least determined). The tolerances are
// four standard deviations. The fitted curve stayed within 0.15 decades of the known one down to
// 1e-4 of the peak, where the sample thins out to a few ions per bin.
TEST(FitDualPearson, RecoversASampledDualPearsonWithinItsStatistics) {
  const DualPearson known = KnownDualPearson();
  const SampledProfile s = Sample(known, 200000, 600.0, 20240601);
  const DualPearson fit = FitDualPearson(s.Profile, s.Counts);
  // Sparse tail bins were merged into points of at least 10 ions.
  EXPECT_LT(fit.Points, 100);
  ExpectRecovered(fit, known, {0, 0.36, 0.7, 0.12, 0.5}, {0.04, 20.0, 14.0, 1.0, 1.5});
  EXPECT_LT(CurveDeviation(fit, known, s.Deepest), 0.2);
  // The fit follows the profile to its statistical noise (points of >= 10 ions: < 0.14 decades).
  EXPECT_LT(fit.RmsDecades, 0.1);
}

// A single Pearson IV: the tail does not pay for its five parameters, and the main component
// alone comes back. Over 12 samples of 200000 ions its parameters scattered by 0.04 nm, 0.06 nm,
// 0.012 and 0.045; the tolerances are four of those.
TEST(FitDualPearson, ASinglePearsonHasNoTail) {
  DualPearson known;
  known.Dose = 1e14;
  known.Main = known.Tail = {50.0, 20.0, 0.5, 4.0};
  const SampledProfile s = Sample(known, 200000, 600.0, 7);
  const DualPearson fit = FitDualPearson(s.Profile, s.Counts);
  ASSERT_TRUE(fit.Valid);
  EXPECT_EQ(fit.TailShare, 0.0);
  ExpectRecovered(fit, known, {0, 0.2, 0.25, 0.05, 0.2}, {0, 0.2, 0.25, 0.05, 0.2});
}

// Boron-like profiles from 5 to 80 keV with a channeling tail holding 15 % of the dose, twice as
// broad as the main component: Rp and dRp grow as powers of the energy.
DualPearson BoronLikeAt(double energyKeV) {
  DualPearson d;
  d.Valid = true;
  d.Dose = 1e14;
  d.TailShare = 0.15;
  const double rp = 8.0 * std::pow(energyKeV, 0.8), drp = 6.0 * std::pow(energyKeV, 0.55);
  d.Main = {rp, drp, 0.4, 3.8};
  d.Tail = {rp + 2.0 * drp, 2.0 * drp, 0.0, 3.5};
  return d;
}

// The fitted profile's components at its peak: the main one holds it.
bool MainHoldsThePeak(const DualPearson& fit, double end) {
  double peak = 0.0, best = 0.0;
  for (double x = 0.0; x <= end; x += 0.25) {
    const double c = DualPearsonConcentration(fit, {x})[0];
    if (c > best) {
      best = c;
      peak = x;
    }
  }
  return (1.0 - fit.TailShare) * PearsonIVDensity(fit.Main)(peak) >
         fit.TailShare * PearsonIVDensity(fit.Tail)(peak);
}

// A sweep's table from 5 to 80 keV, 20000 ions a point in 1 nm bins, for two families: a tail
// with 15 % of the dose two straggles deeper (a tilted implant's channeling tail), and a broad
// tail with half of it 1.5 straggles deeper (a beam through a screen oxide, or a channel the
// damage dechannels: a random and a channeled part of like shares). The tail is found at every
// energy with its share, and the main component follows the energy as the profiles do, so that
// the table's parameters vary smoothly (no tail share jumping to 0 and back, no main component
// swapping places with the tail). Over three samples per energy R came out 0.12 to 0.22 and
// 0.39 to 0.57, the main Rp within 2 % and 5 %, its straggle within 5 % and 11 % of the known
// ones; the tolerances are about one and a half times that.
TEST(FitDualPearson, ParametersOfAProfileFamilyVarySmoothlyWithEnergy) {
  const struct {
    double Share, TailDepth;  // R; Rp2 - Rp1 [main straggles]
    double LowestShare, HighestShare, RpTolerance, DRpTolerance;  // relative tolerances
  } families[] = {{0.15, 2.0, 0.10, 0.25, 0.03, 0.08}, {0.5, 1.5, 0.30, 0.70, 0.07, 0.16}};
  const double energies[] = {5.0, 10.0, 20.0, 40.0, 80.0};
  for (const auto& family : families) {
    std::vector<DualPearson> fits;
    for (double e : energies) {
      DualPearson known = BoronLikeAt(e);
      known.TailShare = family.Share;
      known.Tail.Rp = known.Main.Rp + family.TailDepth * known.Main.DRp;
      const SampledProfile s = Sample(known, 20000, known.Tail.Rp + 12 * known.Tail.DRp,
                                      100 + static_cast<unsigned>(e), 1.0);
      const DualPearson fit = FitDualPearson(s.Profile, s.Counts);
      const std::string point = std::to_string(e) + " keV, R " + std::to_string(family.Share);
      ASSERT_TRUE(fit.Valid) << point;
      EXPECT_GT(fit.TailShare, family.LowestShare) << point;
      EXPECT_LT(fit.TailShare, family.HighestShare) << point;
      EXPECT_NEAR(fit.Main.Rp, known.Main.Rp, family.RpTolerance * known.Main.Rp) << point;
      EXPECT_NEAR(fit.Main.DRp, known.Main.DRp, family.DRpTolerance * known.Main.DRp) << point;
      EXPECT_GT(fit.Tail.Rp, fit.Main.Rp) << point;
      EXPECT_GE(fit.Tail.DRp, 1.2 * fit.Main.DRp) << point;
      EXPECT_TRUE(MainHoldsThePeak(fit, s.Deepest)) << point;
      fits.push_back(fit);
    }
    // From one energy to the next the main range grows as the known one does.
    for (std::size_t k = 1; k < fits.size(); ++k) {
      const double known =
          BoronLikeAt(energies[k]).Main.Rp / BoronLikeAt(energies[k - 1]).Main.Rp;
      EXPECT_NEAR(fits[k].Main.Rp / fits[k - 1].Main.Rp, known,
                  2.0 * family.RpTolerance * known)
          << energies[k];
    }
  }
}

// Profiles without a tail, skewed and cut by the surface at the lowest energies (where a free
// second component once took the peak: R = 0.81 with the "tail" at the peak): one Pearson IV at
// every energy, R = 0. Over three samples the main Rp stayed within 2 % and the straggle within
// 3 % of the known ones.
TEST(FitDualPearson, ProfilesWithoutATailGetNoTailAtAnyEnergy) {
  for (double e : {1.0, 2.0, 5.0, 10.0, 20.0, 40.0, 80.0}) {
    DualPearson known = BoronLikeAt(e);
    known.TailShare = 0.0;
    known.Main.Gamma = 1.0;
    known.Main.Beta = 5.5;
    known.Tail = known.Main;
    const SampledProfile s = Sample(known, 20000, known.Main.Rp + 25 * known.Main.DRp,
                                    200 + static_cast<unsigned>(e), 1.0);
    const DualPearson fit = FitDualPearson(s.Profile, s.Counts);
    ASSERT_TRUE(fit.Valid) << e;
    EXPECT_EQ(fit.TailShare, 0.0) << e << " keV";
    EXPECT_NEAR(fit.Main.Rp, known.Main.Rp, 0.03 * known.Main.Rp) << e << " keV";
    EXPECT_NEAR(fit.Main.DRp, known.Main.DRp, 0.05 * known.Main.DRp) << e << " keV";
  }
}

// A bump as narrow as the main peak, 1.5 straggles deeper with a tenth of the dose, is no
// channeling tail (the fit would pin the tail's straggle to the main one's): no tail reported.
TEST(FitDualPearson, ABumpAsNarrowAsTheMainPeakIsNoTail) {
  for (double e : {5.0, 20.0, 80.0}) {
    DualPearson known = BoronLikeAt(e);
    known.TailShare = 0.1;
    known.Tail = known.Main;
    known.Tail.Rp = known.Main.Rp + 1.5 * known.Main.DRp;
    const SampledProfile s = Sample(known, 20000, known.Tail.Rp + 25 * known.Main.DRp,
                                    300 + static_cast<unsigned>(e), 1.0);
    const DualPearson fit = FitDualPearson(s.Profile, s.Counts);
    ASSERT_TRUE(fit.Valid) << e;
    EXPECT_EQ(fit.TailShare, 0.0) << e << " keV";
  }
}

TEST(FitDualPearson, NeedsMorePointsThanParameters) {
  // Five bins with plenty of ions, or many bins with fewer than ten ions in all.
  const ConcentrationProfile few = BinnedProfile(1.0, {1e18, 5e18, 8e18, 3e18, 1e17});
  EXPECT_FALSE(FitDualPearson(few, std::vector<double>(5, 1000.0)).Valid);
  const ConcentrationProfile sparse = BinnedProfile(1.0, std::vector<double>(50, 1e17));
  EXPECT_FALSE(FitDualPearson(sparse, std::vector<double>(50, 0.1)).Valid);
  EXPECT_FALSE(
      FitDualPearson(BinnedProfile(1.0, std::vector<double>(50, 0.0)), std::vector<double>(50, 0.0))
          .Valid);
}

using DualPearsonCsvTest = ScratchDirTest;

TEST_F(DualPearsonCsvTest, OneRowPerComponentWithTheShareOfTheDose) {
  const DualPearson known = KnownDualPearson();
  WriteDualPearsonCsv(Out("fit.csv"), known);
  EXPECT_EQ(ReadFile(Out("fit.csv")),
            "component,share,dose_cm2,Rp_nm,dRp_nm,skewness,kurtosis\n"
            "main,0.88,8.8e+13,35,15,-0.3,3.8\n"
            "tail,0.12,1.2e+13,90,35,0.2,3.5\n");
  WriteDualPearsonCsv(Out("none.csv"), DualPearson{});
  EXPECT_EQ(ReadFile(Out("none.csv")), "component,share,dose_cm2,Rp_nm,dRp_nm,skewness,kurtosis\n");
  const MaybeError error = WriteDualPearsonCsv(Out("missing/fit.csv"), known);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Status, 301);
  EXPECT_EQ(error->Message, "# Error: WriteDualPearsonCsv, Can't create " + Out("missing/fit.csv") +
                                ": No such file or directory\n");
}

}  // namespace
