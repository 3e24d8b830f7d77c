// The derived factors written out in physical_constants.h agree with the CODATA values they are
// formed from, and have the magnitudes of their textbook values.

#include "support/physical_constants.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(PhysicalConstants, DerivedFactorsFollowFromTheCodataValues) {
  using namespace phys;
  EXPECT_NEAR(kFlightTimeFactor,
              std::sqrt(kAtomicMassUnit / (2.0 * kElementaryCharge)) * 1e-10,
              1e-15 * kFlightTimeFactor);
  EXPECT_NEAR(kDebyeAmplitude,
              std::sqrt(3.0 * kReducedPlanck * kReducedPlanck / (kAtomicMassUnit * kBoltzmann)) *
                  1e10,
              1e-15 * kDebyeAmplitude);
  // e^2 / (4 pi eps0), Hartree per bohr, and the speed of 1 eV/amu in atomic units.
  EXPECT_NEAR(kCoulombEVAngstrom, 14.399645, 1e-6);
  EXPECT_NEAR(kHartreePerBohr, 51.422067, 1e-6);
  EXPECT_NEAR(kSpeedSquaredPerEVPerAmu, 4.031988e-5, 1e-11);
  // The Bohr velocity is the fine-structure constant times the speed of light.
  EXPECT_NEAR(kBohrVelocity, 7.2973525693e-3 * 299792458.0, 1e-3);
}

}  // namespace
