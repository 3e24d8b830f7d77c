// Screening functions, the per-pair code and file letter, and the SSF table of one pair.

#include "physics/screening.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "physics/table_dir.h"

namespace {

TEST(ScreeningFunctions, DerivativesMatchTheFunctions) {
  // dPhi/dx of every function against a central difference of its Phi.
  const struct {
    const char* name;
    ScreeningValue (*f)(double);
  } functions[] = {{"universal", UniversalScreening}, {"Moliere", MoliereScreening},
                   {"Lenz-Jensen", LenzJensenScreening}, {"Bohr", BohrScreening},
                   {"Thomas-Fermi", ThomasFermiScreening}};
  for (const auto& fn : functions)
    for (double x : {0.01, 0.1, 0.5, 1.0, 3.0, 10.0, 30.0}) {
      const double h = 1e-6 * x;
      const double numeric = (fn.f(x + h).Phi - fn.f(x - h).Phi) / (2 * h);
      EXPECT_NEAR(fn.f(x).DPhi, numeric, 1e-6 * std::fabs(numeric) + 1e-12) << fn.name << " " << x;
    }
}

TEST(ScreeningFunctions, ValuesAtTheOrigin) {
  // Each Phi(0) is the sum of its amplitudes as published (Lenz-Jensen's add up to 1.00008).
  EXPECT_NEAR(UniversalScreening(0).Phi, 1.0, 1e-15);
  EXPECT_NEAR(MoliereScreening(0).Phi, 1.0, 1e-15);
  EXPECT_NEAR(LenzJensenScreening(0).Phi, 1.00008, 1e-15);
  EXPECT_EQ(BohrScreening(0).Phi, 1.0);
  EXPECT_EQ(ThomasFermiScreening(0).Phi, 1.0);
  // Thomas-Fermi in Sommerfeld's form at large x: Phi -> (12^(2/3) / x)^3 (with 0.6666666).
  const double x = 1e6;
  EXPECT_NEAR(ThomasFermiScreening(x).Phi, std::pow(std::pow(12.0, 0.6666666) / x, 3.0),
              1e-3 * std::pow(std::pow(12.0, 0.6666666) / x, 3.0));
}

TEST(ScreeningFunctions, CodesLettersAndUnknownCodes) {
  const struct {
    int code;
    char letter;
  } cases[] = {{0, 'Z'}, {1, 'S'}, {2, 'T'}, {3, 'M'}, {4, 'L'},
               {5, 'B'}, {6, 'S'}, {7, 'Z'}, {255, 'Z'}};
  for (const auto& c : cases) EXPECT_EQ(PotentialLetter(c.code), c.letter) << c.code;
  for (double x : {0.0, 0.7, 4.0}) {
    EXPECT_EQ(Screening(7, x).Phi, UniversalScreening(x).Phi);
    EXPECT_EQ(Screening(0, x).DPhi, UniversalScreening(x).DPhi);
  }
}

TEST(ScreeningTable, SiliconPairWithTheUniversalFunction) {
  SSF t;
  t.Init(14, 14, 0);
  const double a = 0.4683766 / (2 * std::pow(14.0, 0.23));
  EXPECT_DOUBLE_EQ(t.ScreeningLength, a);
  EXPECT_NEAR(a, 0.12763, 1e-5);
  EXPECT_NEAR(t.Phi[0], 1.0, 1e-15);
  // dPhi/dx(0) = -(sum of amplitude times decay constant) of the ZBL fit.
  const double slope0 = 0.18179 * 3.2 + 0.50986 * 0.9423 + 0.28018 * 0.4029 + 0.02817 * 0.2016;
  EXPECT_NEAR(t.DPhi[0], -slope0 / a, 1e-9);
  EXPECT_NEAR(t.DPhi[0], -9.25, 0.01);
  // Node i holds the function at r = 0.005 i Angstrom, its derivative in 1/Angstrom.
  for (int i : {1, 200, 999}) {
    EXPECT_DOUBLE_EQ(t.Phi[i], UniversalScreening(0.005 * i / a).Phi) << i;
    EXPECT_DOUBLE_EQ(t.DPhi[i], UniversalScreening(0.005 * i / a).DPhi / a) << i;
  }
}

TEST(ScreeningTable, ComputedTypes) {
  const struct {
    int type;
    double phi0;
  } cases[] = {{2, 1.0}, {3, 1.0}, {4, 1.00008}, {5, 1.0}, {7, 1.0}};
  for (const auto& c : cases) {
    SSF t;
    t.Init(5, 14, c.type);
    EXPECT_NEAR(t.Phi[0], c.phi0, 1e-14) << c.type;
    for (int i = 0; i < SSF::kPoints; ++i) ASSERT_TRUE(std::isfinite(t.DPhi[i])) << c.type << " " << i;
  }
  // The Thomas-Fermi slope is infinite at 0: node 0 takes the slope of the first interval.
  SSF tf;
  tf.Init(5, 14, 2);
  EXPECT_DOUBLE_EQ(tf.DPhi[0], (tf.Phi[1] - tf.Phi[0]) / 0.005);
  EXPECT_DOUBLE_EQ(tf.DPhi[1], ThomasFermiScreening(0.005 / tf.ScreeningLength).DPhi / tf.ScreeningLength);
}

// Piecewise linear test function with a kink at 1 Angstrom.
double Piece(double r) { return r < 1.0 ? 1.0 - 0.4 * r : 0.6 - 0.1 * (r - 1.0); }
// Third column of type-1 files: any linear function is reproduced exactly, extrapolation included.
double Slope(double r) { return -0.3 + 0.05 * r; }

TEST(ScreeningTable, Type1FileIsInterpolatedFromRowOneOn) {
  TableDir dir;
  // Row 0 at r = 0 holds nonsense: it must never serve as an interval end. Row 1 sits at 0.1, so
  // r < 0.1 is extrapolated from rows 1 and 2; beyond the last row (4 Angstrom) from the last two.
  std::ostringstream file;
  file << "0 55 55\n";
  for (double r : {0.1, 0.5, 1.0, 2.0, 4.0}) file << r << " " << Piece(r) << " " << Slope(r) << "\n";
  dir.Write("ssf0514.dat", file.str());
  SSF t;
  t.Init(5, 14, 1);
  EXPECT_DOUBLE_EQ(t.ScreeningLength, 0.4683766 / (std::pow(5.0, 0.23) + std::pow(14.0, 0.23)));
  for (int i : {0, 10, 20, 100, 150, 200, 800, 999}) {
    const double r = 0.005 * i;
    EXPECT_NEAR(t.Phi[i], Piece(r), 1e-12) << i;
    EXPECT_NEAR(t.DPhi[i], Slope(r), 1e-12) << i;
  }
}

TEST(ScreeningTable, Type6FileGetsBackwardDifferencesAndAWFile) {
  TableDir dir;
  std::ostringstream file;
  for (double r : {0.0, 0.1, 0.5, 1.0, 2.0, 5.0}) file << r << " " << Piece(r) << "\n";
  dir.Write("ssf1405.wopd", file.str());
  SSF t;
  t.Init(14, 5, 6);
  EXPECT_NEAR(t.Phi[0], 1.0, 1e-12);  // extrapolated from rows 1 and 2
  EXPECT_NEAR(t.DPhi[0], (t.Phi[0] - 1.0) * 200.0, 1e-12);
  for (int i : {1, 150, 500, 999}) EXPECT_DOUBLE_EQ(t.DPhi[i], (t.Phi[i] - t.Phi[i - 1]) * 200.0);
  EXPECT_NEAR(t.DPhi[100], -0.4, 1e-9);
  EXPECT_NEAR(t.DPhi[400], -0.1, 1e-9);

  // ssf1405.w: 1000 lines "r Phi dPhi/dr" with six significant digits.
  std::istringstream w(dir.Read("ssf1405.w"));
  std::string line;
  int lines = 0;
  while (std::getline(w, line)) {
    std::istringstream fields(line);
    double r, phi, dphi;
    ASSERT_TRUE(fields >> r >> phi >> dphi) << line;
    EXPECT_NEAR(r, 0.005 * lines, 1e-12);
    EXPECT_NEAR(phi, t.Phi[lines], 1e-6 * std::fabs(t.Phi[lines]));
    EXPECT_NEAR(dphi, t.DPhi[lines], 1e-5 * std::fabs(t.DPhi[lines]) + 1e-12);
    ++lines;
  }
  EXPECT_EQ(lines, 1000);
  EXPECT_EQ(dir.Read("ssf1405.w").substr(0, 23), "0 1 0\n0.005 0.998 -0.4\n");  // default format
}

TEST(ScreeningTable, MissingAndUnusableFilesAreReturnedAsErrors) {
  TableDir dir;
  std::string many;
  for (int i = 0; i < 1057; ++i) many += std::to_string(0.005 * i) + " 1 0\n";
  dir.Write("ssf0101.dat", "0.1 1 0\n0.2 0.9 0\n");
  dir.Write("ssf0202.dat", many);
  dir.Write("ssf0404.dat", "0 1 0\n0.1 1 0\n0.3 1 0\n0.3 1 0\n");
  const struct {
    int Z1, Z2, type;
    std::string message;
  } cases[] = {
      {5, 14, 1, "# Error: SSF::Init, I can't read the specific screening function " + dir.Path() +
                 "ssf0514.dat\n"},
      {5, 14, 6, "# Error, SSF::Init, I can't read the specific screening function " + dir.Path() +
                 "ssf0514.wopd\n"},
      {1, 1, 1, "# Error: SSF::Init, 2 rows (at least 3 needed) in the specific screening function " +
                 dir.Path() + "ssf0101.dat\n"},
      {2, 2, 1, "# Error: SSF::Init, more than 1056 rows in the specific screening function " +
                 dir.Path() + "ssf0202.dat\n"},
      {4, 4, 1, "# Error: SSF::Init, radii do not rise at row 3 of the specific screening function " +
                 dir.Path() + "ssf0404.dat\n"},
  };
  SSF t;
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    const MaybeError error = t.Init(c.Z1, c.Z2, c.type);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the run layer prints it
    ASSERT_TRUE(error) << c.message;
    EXPECT_EQ(error->Status, 300);
    EXPECT_EQ(error->Message, c.message);
  }
  ::unsetenv("TABLES3DDIR");
  const MaybeError here = t.Init(5, 14, 1);
  ASSERT_TRUE(here);
  EXPECT_EQ(here->Message,
            "# Error: SSF::Init, I can't read the specific screening function ./ssf0514.dat\n");

  many.resize(many.size() - std::string("5.28 1 0\n").size());  // exactly 1056 rows: accepted
  dir.Write("ssf0303.dat", many);
  ::setenv("TABLES3DDIR", dir.Path().c_str(), 1);
  EXPECT_FALSE(t.Init(3, 3, 1));
  EXPECT_EQ(t.Phi[500], 1.0);
  EXPECT_FALSE(t.Init(14, 14, 0));  // the built-in functions never fail
}

}  // namespace
