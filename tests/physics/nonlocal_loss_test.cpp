// Non-local electronic loss along a segment, sampled over a 3D electron density.

#include "physics/nonlocal_loss.h"

#include <gtest/gtest.h>

#include <cmath>

#include "input/target_description.h"
#include "physics/electron_density.h"
#include "physics/screening.h"
#include "physics/stopping.h"
#include "physics/stopping_models.h"
#include "physics/table_dir.h"
#include "support/physical_constants.h"

namespace {

constexpr double kBohr = 0.529177210903;  // [Angstrom]
constexpr double kZ1 = 5.0, kM1 = 11.009;

// A layer of uniform electron density n [1/Angstrom^3], the default models, a fresh cache.
class NonLocal : public testing::Test {
 protected:
  void SetUp() override {
    density_.Create(5.431, 5.431, 5.431, 4, 4, 4);
    for (double& v : density_.Grid) v = kN;
    tables_.Stopping(1.0, kZ1, 2.0, layer_);  // build the table once
  }
  double Loss(double E0, double E1, double L, double Z2 = 0.0) {
    return density_.NonLocalLoss(kZ1, kM1, 0.3, -0.2, 0.1, 0.6, 0.8, 0.0, E0, E1, L, Z2, nearby_,
                                 layer_, tables_);
  }
  // Wigner-Seitz radius of the uniform density [bohr] and the ion's speed [a.u.] at E [eV].
  static double Rs() { return std::cbrt(3.0 / (4.0 * phys::kPi * kN)) / kBohr; }
  static double Speed(double E) { return std::sqrt(2.0 * E * 1.602176634e-19 / (kM1 * 1.66053907e-27)) / 2.18769126e6; }

  static constexpr double kN = 0.175;  // about the valence electron density of silicon
  // The loss reads a single-precision copy of the density grid (relative rounding 6e-8).
  static constexpr double kSingle = 1e-6;
  TableDir dir_;
  EDT density_;
  List<Vector3D> nearby_;  // lattice atoms near the path
  const STP::StoppingLayer layer_{0, 2.0};
  STP::StoppingTables tables_;  // the default models; a table built on first use
};

TEST_F(NonLocal, FreeFlightLosesTheSumOfItsThirtySamples) {
  // E1 = E0 and no partner: sample k sees E0 less the loss of the samples before it. The loss
  // takes that in two passes, which differ from the sample-by-sample sum by about (x / 2)^2 of
  // the loss when it is a fraction x of E0 (without the second pass: x / 4).
  for (double L : {0.5, 3.0, 20.0}) {
    const double E0 = 2000.0, h = L / 30;
    const double rs = std::cbrt(0.23873241460667102 / kN) * phys::kBohrPerAngstrom;
    double S = 0;
    for (int k = 0; k < 30; ++k)
      S += tables_.Stopping(
                         std::sqrt(E0 - h * S) * std::sqrt(phys::kSpeedSquaredPerEVPerAmu / kM1),
                         kZ1, rs, layer_);
    const double x = h * S / E0;
    EXPECT_NEAR(Loss(E0, E0, L), h * S, (kSingle + x * x / 4) * h * S) << L;
  }
}

TEST_F(NonLocal, ShortSegmentsLoseTheLocalStoppingTimesTheLength) {
  // The stopping of the electron gas at the density's own rs and the ion's speed.
  const double E0 = 5000.0, L = 1.0;
  const double S = OurStopping(Speed(E0), kZ1, Rs(), layer_.RS0, ZBLIonization);
  EXPECT_NEAR(Loss(E0, E0, L), S * L, 0.01 * S * L);
  // Longer segments lose more.
  double previous = 0.0;
  for (double l : {0.5, 1.0, 2.0, 4.0, 8.0}) {
    const double loss = Loss(E0, E0, l);
    EXPECT_GT(loss, previous) << l;
    previous = loss;
  }
}

TEST_F(NonLocal, ElasticEnergyChangeIsProRatedAlongTheSegment) {
  // The ion slows from E0 towards E1 along the segment: in the velocity-proportional regime it
  // loses less than at constant E0.
  const double E0 = 2000.0, E1 = 500.0, L = 3.0, h = L / 30;
  const double rs = std::cbrt(0.23873241460667102 / kN) * phys::kBohrPerAngstrom;
  double S = 0;
  for (int k = 0; k < 30; ++k) {
    const double Ek = E0 + (E1 - E0) / L * (k * h) - h * S;
    S += tables_.Stopping(
                       std::sqrt(Ek) * std::sqrt(phys::kSpeedSquaredPerEVPerAmu / kM1), kZ1, rs,
                       layer_);
  }
  EXPECT_NEAR(Loss(E0, E1, L), h * S, kSingle * h * S);
  EXPECT_LT(Loss(E0, E1, L), Loss(E0, E0, L));
}

// Speeds beyond the table's last column (about 5.5 a.u., B above 8.2 MeV) take the stopping
// from the models: a segment whose samples are all beyond it, and one that slows across it.
TEST_F(NonLocal, SamplesBeyondTheTableTakeTheModelsStopping) {
  const double rs = std::cbrt(0.23873241460667102 / kN) * phys::kBohrPerAngstrom;
  const double f = std::sqrt(phys::kSpeedSquaredPerEVPerAmu / kM1);
  const double lastSpeed = (STP::kVelocityColumns - 1) / STP::kColumnsPerSpeed;  // [a.u.]
  ASSERT_GT(std::sqrt(9e6) * f, lastSpeed);
  ASSERT_LT(std::sqrt(7.5e6) * f, lastSpeed);
  for (const double E1 : {9e6, 7.5e6}) {
    const double E0 = 9e6, L = 3.0, h = L / 30;
    double S = 0;
    for (int k = 0; k < 30; ++k) {
      const double Ek = E0 + (E1 - E0) / L * (k * h) - h * S;
      S += tables_.Stopping(std::sqrt(Ek) * f, kZ1, rs, layer_);
    }
    EXPECT_GT(S, 0.0);
    EXPECT_NEAR(Loss(E0, E1, L), h * S, kSingle * h * S) << E1;
  }
}

TEST_F(NonLocal, EmptySegmentsAndNoStopping) {
  EXPECT_EQ(Loss(1000.0, 1000.0, 0.0), 0.0);
  EXPECT_EQ(Loss(1000.0, 1000.0, -2.0), 0.0);
  EXPECT_EQ(
      density_.NonLocalLoss(kZ1, kM1, NAN, NAN, NAN, 1, 0, 0, 1000, 1000, 0.0, 14, nearby_, layer_,
                            tables_),
      0.0);
  tables_.ReleaseTables();
  tables_.Models.StoppingModelIndex = 0;
  EXPECT_EQ(Loss(1000.0, 1000.0, 2.0), 0.0);
}

TEST_F(NonLocal, PotentialEnergyOfNearbyAtomsSlowsTheIon) {
  const double E0 = 1000.0, L = 1.0;
  const double free = Loss(E0, E0, L, 0.0);
  // Atoms beyond the potential's cut (4.99 screening lengths, about 0.6 Angstrom for B-Si)
  // change nothing.
  nearby_.Add(Vector3D{0.3, -0.2, 2.5});
  EXPECT_EQ(Loss(E0, E0, L, 14.0), free);
  // An atom 0.3 Angstrom off the path lowers the kinetic energy and so the stopping.
  nearby_.Clear();
  nearby_.Add(Vector3D{0.3 + 0.5 * 0.6, -0.2 + 0.5 * 0.8, 0.4});
  const double slowed = Loss(E0, E0, L, 14.0);
  EXPECT_LT(slowed, free);
  EXPECT_GT(slowed, 0.0);
  // An atom on the path of a very short segment: the potential exceeds E0 at every sample.
  nearby_.Clear();
  nearby_.Add(Vector3D{0.3, -0.2, 0.1});
  EXPECT_EQ(Loss(E0, E0, 0.003, 14.0), 0.0);
}

TEST(NonLocalScreeningTable, UniversalFunctionEvery200thOfAScreeningLength) {
  for (int j : {0, 1, 150, 997}) EXPECT_DOUBLE_EQ(TabulatedUniversalScreening(j / 200.0), UniversalScreening(j / 200.0).Phi);
  const double mid = 0.5 * (UniversalScreening(0.5).Phi + UniversalScreening(0.505).Phi);
  EXPECT_NEAR(TabulatedUniversalScreening(0.5025), mid, 1e-15);
  EXPECT_GT(TabulatedUniversalScreening(4.985), 0.0);
  EXPECT_EQ(TabulatedUniversalScreening(4.99), 0.0);
  EXPECT_EQ(TabulatedUniversalScreening(100.0), 0.0);
}

}  // namespace
