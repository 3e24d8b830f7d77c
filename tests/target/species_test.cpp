#include "target/species.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "support/physical_constants.h"

TEST(Particle, TextFormAndStatusNames) {
  Particle p;
  p.Species = 1;
  p.Energy = 1000;
  p.Status = kImplantedIon;
  std::ostringstream os;
  os << p;
  EXPECT_EQ(os.str(),
            "[1]\tR   (         0,         0,         0 )\nEnergy: 1000 (eV)\n"
            "Dir (         1,         0,         0 )\nAbs (         0,         0,         0 )\n"
            "Org (         0,         0,         0 )\n Ghi = 0\nIMPLANTED ION\n\n\n");
  EXPECT_STREQ(StatusName(kBackScattered), "BACK SCATTERED");
  EXPECT_STREQ(StatusName(kPhononExcited), "PHONON EXCITED");
}

TEST(GaussTable, QuantilesOfTheNormalTail) {
  const double* gauss = GaussTable();
  EXPECT_EQ(gauss[0], 0.0);
  // Entry k is the upper-tail quantile of p = 0.5 - k * 0.5/2048.5; A&S 26.2.23 is good to 4.5e-4.
  for (int k : {1, 512, 1024, 2047}) {
    const double p = 0.5 - k * (0.5 / 2048.5);
    // Check through the normal tail: 0.5 erfc(q / sqrt 2) = p.
    EXPECT_NEAR(0.5 * std::erfc(gauss[k] / std::sqrt(2.0)), p, 2e-4) << k;
  }
  EXPECT_GT(gauss[2047], 3.2);
  EXPECT_LT(gauss[2047], 3.4);
  for (int k = 1; k < kGaussTableSize; ++k) ASSERT_GT(gauss[k], gauss[k - 1]);
}

TEST(DebyeAmplitude, BranchesTemperaturesAndSpecies) {
  // The two branches evaluate the same function: they agree across x = 2.16.
  const double W = 28.086, TD = 519.0;
  const double below = DebyeAmplitude(TD, W, TD / (2.16 - 1e-9));
  const double above = DebyeAmplitude(TD, W, TD / (2.16 + 1e-9));
  EXPECT_NEAR(below / above, 1.0, 5e-6);
  EXPECT_DOUBLE_EQ(DebyeAmplitude(TD, W, 0.0), phys::kDebyeAmplitude * std::sqrt(0.25 / (TD * W)));
  EXPECT_EQ(DebyeAmplitude(TD, W, -1.0), 0.0);
  // Against the Debye integral phi(x)/x = x^-2 int_0^x t/(e^t - 1) dt by Simpson's rule,
  // u = sqrt(3 hbar^2 / (M k TD) * B) with 3 hbar^2/(amu k) = 145.53 Angstrom^2 K.
  for (double T : {20.0, 150.0, 300.0, 1200.0}) {
    const double x = TD / T;
    const int n = 2000;
    double sum = 0.0;
    for (int i = 0; i <= n; ++i) {
      const double t = x * i / n;
      const double f = (i == 0) ? 1.0 : t / std::expm1(t);
      sum += f * ((i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2));
    }
    const double B = sum * (x / n) / 3.0 / (x * x) + 0.25;
    EXPECT_NEAR(DebyeAmplitude(TD, W, T), std::sqrt(145.5287 * B / (TD * W)), 1e-4) << T;
  }

  List<Atom> atoms;
  atoms.Add(Atom("B", 11.0, 5, 519.0));
  atoms.Add(Atom("X", 10.0, 1, 0.0));
  VibrationAmplitudes amplitudes = {};
  InitThermalVibrations(atoms, 300.0, amplitudes);
  EXPECT_GT(atoms.Get(1)->data.TAmp, 0.0);
  EXPECT_EQ(amplitudes[1], atoms.Get(1)->data.TAmp);
  EXPECT_EQ(atoms.Get(2)->data.TAmp, 0.0);
  EXPECT_EQ(amplitudes[2], 0.0);
}
