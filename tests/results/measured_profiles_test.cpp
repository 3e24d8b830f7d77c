// Measured profiles: Pearson densities of every type from their moments, the dual-Pearson rows
// and the random share against dose of the calibration set, and the profile rebuilt from them.

#include "results/measured_profiles.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/test_files.h"

namespace {

// Moments of a density on a grid [0, end].
void Moments(const std::vector<double>& x, const std::vector<double>& p, double* m, double* s,
             double* g, double* b) {
  double n = 0, m1 = 0;
  for (std::size_t i = 0; i < x.size(); ++i) n += p[i], m1 += p[i] * x[i];
  m1 /= n;
  double m2 = 0, m3 = 0, m4 = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double d = x[i] - m1;
    m2 += p[i] * d * d, m3 += p[i] * d * d * d, m4 += p[i] * d * d * d * d;
  }
  m2 /= n, m3 /= n, m4 /= n;
  *m = m1, *s = std::sqrt(m2), *g = m3 / std::pow(m2, 1.5), *b = m4 / (m2 * m2);
}

TEST(PearsonDensity, EveryTypeHasTheMomentsItWasMadeWith) {
  // Rows of the calibration set's kinds: type VI (skewed, beta 3.5), type IV (beta large),
  // type II (symmetric, beta below 3, bounded), type VII (symmetric, beta above 3), and the
  // normal distribution.
  const struct {
    double Rp, dRp, gamma, beta;
  } cases[] = {{650, 150, 0.55, 3.5}, {5000, 500, -0.45, 3.5}, {200, 40, 0.7, 6.0},
               {1150, 580, 0.0, 2.8}, {2000, 60, 0.0, 4.2},   {1000, 100, 0.0, 3.0}};
  for (const auto& c : cases) {
    const double end = c.Rp + 30 * c.dRp;
    std::vector<double> x;
    for (int i = 0; i <= 60000; ++i) x.push_back(end * i / 60000);
    const std::vector<double> p = PearsonDensity(c.Rp, c.dRp, c.gamma, c.beta, x);
    ASSERT_EQ(p.size(), x.size());
    double integral = 0.0;
    for (double v : p) integral += v * end / 60000;
    EXPECT_NEAR(integral, 1.0, 1e-3) << c.Rp;
    // Where the distribution reaches below the surface, the moments are those of the part below
    // it; check only those that lie well inside.
    if (c.Rp - 4 * c.dRp < 0) continue;
    double m, s, g, b;
    Moments(x, p, &m, &s, &g, &b);
    EXPECT_NEAR(m, c.Rp, 1e-3 * c.dRp) << c.Rp;
    EXPECT_NEAR(s, c.dRp, 2e-3 * c.dRp) << c.Rp;
    EXPECT_NEAR(g, c.gamma, 0.01) << c.Rp;
    EXPECT_NEAR(b, c.beta, 0.03 * c.beta) << c.Rp;
  }
  // The normal distribution itself.
  const std::vector<double> x = {1000.0, 1100.0, 1250.0};
  const std::vector<double> p = PearsonDensity(1000.0, 100.0, 0.0, 3.0, x);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double z = (x[i] - 1000.0) / 100.0;
    EXPECT_NEAR(p[i], std::exp(-0.5 * z * z) / (100.0 * std::sqrt(2 * M_PI)), 1e-8) << x[i];
  }
  // Moments that no distribution has.
  EXPECT_TRUE(PearsonDensity(100, 10, 2.0, 4.0, x).empty());
}

TEST(MeasuredProfiles, DualPearsonRowsAndTheRandomShareAgainstDose) {
  testfs::TempDir dir;
  dir.Write("rows.csv",
            "# comment\nion,energy_keV,R1_A,dRp1_A,S1,K1,R2_A,dRp2_A,S2,K2\n"
            "B,15,650,300,0.55,3.5,1150,580,0,2.8\nBF2,80,654,311,-0.2,3.5,1040,650,0,3.3\n");
  dir.Write("share.csv",
            "# comment\ndose_cm2,E15keV,E25keV,E80keV\n1e14,0.8,0.9,0.95\n1e15,0.9,0.94,\n"
            "1e16,,0.98,\n");
  std::vector<DualPearsonRow> rows;
  ASSERT_TRUE(ReadDualPearsonRows(dir / "rows.csv", &rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].Ion, "BF2");
  EXPECT_EQ(rows[1].EnergyKeV, 80.0);
  EXPECT_EQ(rows[1].S1, -0.2);
  EXPECT_EQ(rows[1].K2, 3.3);
  RandomFractionTable t;
  ASSERT_TRUE(ReadRandomFractions(dir / "share.csv", &t));
  EXPECT_DOUBLE_EQ(t.At(1e14, 25), 0.9);
  EXPECT_NEAR(t.At(std::sqrt(1e14 * 1e15), 15), 0.85, 1e-12);  // halfway in log(dose)
  EXPECT_NEAR(t.At(1e14, 20), 0.85, 1e-12);                      // halfway in energy
  EXPECT_NEAR(t.At(1e16, 80), 0.95, 1e-12);  // an empty column end takes its last value
  EXPECT_NEAR(t.At(1e16, 15), 0.9, 1e-12);
  EXPECT_FALSE(ReadRandomFractions(dir / "missing.csv", &t));

  // The rebuilt profile holds the dose, split between the components by the share.
  const ConcentrationProfile p = DualPearsonProfile(rows[0], 1e14, 0.85, 800.0, 4000);
  EXPECT_NEAR(ProfileDose(p), 1e14, 1e-3 * 1e14);
  const ConcentrationProfile mainOnly = DualPearsonProfile(rows[0], 1e14, 1.0, 800.0, 4000);
  EXPECT_LT(*DoseDepth(mainOnly, 0.99), *DoseDepth(p, 0.99));
}

}  // namespace
