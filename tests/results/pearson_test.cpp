// Pearson IV moments: a known Pearson IV profile binned into a histogram gives back its moments
// and its shape; the degenerate profiles write only the header.

#include "results/pearson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "results/histogram.h"
#include "scratch_dir.h"

namespace {

using PearsonTest = ScratchDirTest;

// Pearson system for given straggle, skewness and kurtosis (Pearson 1895; e.g. Hobler, Nucl.
// Instrum. Meth. B 1986): dp/dd = (d - b1) p / (b0 + b1 d + b2 d^2), d measured from the mean.
struct Coefficients {
  double b0, b1, b2;
};
Coefficients PearsonCoefficients(double sigma, double gamma, double beta) {
  const double A = 10 * beta - 12 * gamma * gamma - 18;
  return {-sigma * sigma * (4 * beta - 3 * gamma * gamma) / A, -gamma * sigma * (beta + 3) / A,
          -(2 * beta - 3 * gamma * gamma - 6) / A};
}

// ln p(d) - ln p(0) by fourth-order Runge-Kutta integration of the Pearson equation.
double LogDensityRK4(const Coefficients& c, double d) {
  auto f = [&c](double x) { return (x - c.b1) / (c.b0 + c.b1 * x + c.b2 * x * x); };
  const int n = 4000;
  const double h = d / n;
  double y = 0.0, x = 0.0;
  for (int i = 0; i < n; ++i) {
    y += h / 6 * (f(x) + 4 * f(x + h / 2) + f(x + h));  // the slope depends on x only
    x += h;
  }
  return y;
}

struct PearsonFile {
  std::vector<std::string> header;
  double m[5] = {};
  std::vector<std::vector<double>> rows;
};

PearsonFile ReadPearson(const std::string& text) {
  PearsonFile f;
  std::istringstream in(text);
  std::string line;
  int k = 1;
  while (std::getline(in, line)) {
    if (line[0] == '#') {
      f.header.push_back(line);
      const std::size_t eq = line.find("= ");
      if (eq != std::string::npos && k <= 4) f.m[k++] = std::stod(line.substr(eq + 2));
      continue;
    }
    std::istringstream ls(line);
    std::vector<double> r(3);
    ls >> r[0] >> r[1] >> r[2];
    f.rows.push_back(r);
  }
  return f;
}

// Histogram of the given weights per bin on [0, depthMax): one entry at each bin centre, and a
// weightless entry at depthMax that fixes the depth range.
void Fill(Hist& h, double depthMax, const std::vector<double>& weights) {
  EXPECT_FALSE(h.Initialize(0, 1e10, 1e15));
  for (std::size_t i = 0; i < weights.size(); ++i) {
    if (weights[i] > 0.0) h.Add((i + 0.5) * depthMax / 100, weights[i], 0.0);
  }
  h.Add(depthMax, 0.0, 0.0);
  h.MakeHisto();
}

TEST_F(PearsonTest, KnownPearsonIVProfileGivesItsMoments) {
  const double m1 = 400.0, sigma = 80.0, gamma = 0.5, beta = 4.0;
  const Coefficients c = PearsonCoefficients(sigma, gamma, beta);
  ASSERT_LT(c.b1 * c.b1 - 4 * c.b0 * c.b2, 0.0);  // type IV
  const double depthMax = 1600.0;
  std::vector<double> weights(100);
  for (int i = 0; i < 100; ++i) weights[i] = std::exp(LogDensityRK4(c, i * 16.0 - m1));
  Hist h;
  Fill(h, depthMax, weights);

  const PearsonMoments m = ComputePearsonMoments(h);
  ASSERT_TRUE(m.Valid);
  EXPECT_NEAR(m.m1, m1, 1e-3);
  EXPECT_NEAR(m.m2, sigma, 1e-3);
  EXPECT_NEAR(m.m3, gamma, 1e-4);
  EXPECT_NEAR(m.m4, beta, 1e-3);
  EXPECT_TRUE(m.TypeIV);

  h.PearsonIV(OutDir(), 1);
  const PearsonFile f = ReadPearson(ReadFile(Out("PearsonIV_01.dat")));
  ASSERT_EQ(f.header.size(), 5u);
  EXPECT_EQ(f.header[0], "#  Pearson IV moments:");
  EXPECT_EQ(f.header[1].rfind("# Mean range m1 = ", 0), 0u);
  EXPECT_EQ(f.header[4].rfind("# Kurtosis   m4 = ", 0), 0u);
  EXPECT_NEAR(f.m[1], m1, 1e-2);
  ASSERT_EQ(f.rows.size(), 100u);
  // Both columns integrate to the dose; the Pearson column has the shape of the known profile.
  const double step = depthMax / 100 * 1e-8;  // [cm]
  double sumG = 0.0, sumP = 0.0, sumW = 0.0, peak = 0.0;
  for (double w : weights) {
    sumW += w;
    peak = std::max(peak, w);
  }
  for (int i = 0; i < 100; ++i) {
    EXPECT_NEAR(f.rows[i][0], i * 1.6, 1e-9);
    sumG += f.rows[i][1] * step;
    sumP += f.rows[i][2] * step;
    const double expected = 1e15 * weights[i] / (sumW * step);
    EXPECT_NEAR(f.rows[i][2], expected, 2e-3 * 1e15 * peak / (sumW * step)) << i;
    // The Gaussian column relative to its value at the mean range.
    const double d = i * 16.0 - m.m1;
    const double g = std::exp(-0.5 * d * d / (m.m2 * m.m2));
    EXPECT_NEAR(
        f.rows[i][1] / f.rows[25][1] * std::exp(-0.5 * std::pow(400.0 - m.m1, 2) / (m.m2 * m.m2)),
        g, 1e-4);
  }
  EXPECT_NEAR(sumG, 1e15, 1e15 * 1e-5);
  EXPECT_NEAR(sumP, 1e15, 1e15 * 1e-5);
}

TEST_F(PearsonTest, SymmetricHeavyTailsGiveTypeVII) {
  std::vector<double> weights(100);
  for (int i = 1; i < 100; ++i) weights[i] = std::exp(-std::fabs(i - 50.0) / 5.0);
  Hist h;
  Fill(h, 1000.0, weights);
  const PearsonMoments m = ComputePearsonMoments(h);
  EXPECT_NEAR(m.m3, 0.0, 1e-9);
  EXPECT_GT(m.m4, 3.0);
  EXPECT_TRUE(m.TypeIV);
  h.PearsonIV(OutDir(), 2);
  const PearsonFile f = ReadPearson(ReadFile(Out("PearsonIV_02.dat")));
  ASSERT_EQ(f.rows.size(), 100u);
  for (int j = 1; j < 40; ++j) {
    EXPECT_NEAR(f.rows[50 - j][2], f.rows[50 + j][2], 1e-5 * f.rows[50][2]) << j;
  }
}

TEST_F(PearsonTest, DegenerateProfilesWriteOnlyTheHeader) {
  // All weight in one bin: no straggle, A = -18, no Pearson IV.
  Hist one;
  std::vector<double> w(100, 0.0);
  w[5] = 3.0;
  Fill(one, 1000.0, w);
  one.PearsonIV(OutDir(), 1);
  EXPECT_EQ(ReadFile(Out("PearsonIV_01.dat")),
            "#  Pearson IV moments:\n# Mean range m1 = 50\n# Straggle   m2 = 0\n"
            "# Skewness   m3 = 0\n# Kurtosis   m4 = 0\n# Cannot generate a Pearson IV\n");

  // A flat profile (kurtosis 1.8) has no Pearson IV either; its moments are finite.
  Hist flat;
  Fill(flat, 1000.0, std::vector<double>(100, 1.0));
  flat.PearsonIV(OutDir(), 2);
  const PearsonFile f = ReadPearson(ReadFile(Out("PearsonIV_02.dat")));
  EXPECT_TRUE(f.rows.empty());
  EXPECT_EQ(f.header.back(), "# Cannot generate a Pearson IV");
  EXPECT_NEAR(f.m[4], 1.8, 1e-3);

  // No entries: no moments at all.
  Hist empty;
  EXPECT_FALSE(empty.Initialize(0, 1e10, 1e15));
  empty.MakeHisto();
  empty.PearsonIV(OutDir(), 3);
  EXPECT_EQ(ReadFile(Out("PearsonIV_03.dat")),
            "#  Pearson IV moments:\n# Cannot generate a Pearson IV\n");
}

}  // namespace
