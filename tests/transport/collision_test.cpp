// Binary collision step: geometry of the impact parameter and turning point, recoil direction
// and momentum, and the outcome from a real scattering table checked against conservation laws.

#include <gtest/gtest.h>

#include <cmath>

#include "support/physical_constants.h"
#include "physics/collision.h"
#include "transport_fixture.h"

namespace {

using transport_test::MovingParticle;
using transport_test::SetConstantTable;

class CollideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    collision.Species.Fill(transport_test::StandardAtoms());
    // B on Si: shifts -0.3 and 0.2 A, recoil cosine 0.6, 700 eV left, 300 eV transferred.
    SetConstantTable(collision.Tables, 1, 2, -0.3, 0.2, 0.6, 700.0, 300.0);
  }

  Particle Target(const Vector3D& r) {
    Particle t;
    t.Species = t.Species1 = 2;
    t.R = r;
    return t;
  }

  Collision collision;
  const double M1 = 11.009, M2 = 28.086;
};

TEST_F(CollideTest, TargetAheadTurnsTheRecoilTowardsItsSide) {
  Particle ion = MovingParticle(1, {0, 0, 0}, {1, 0, 0}, 1000.0);
  Particle t = Target({2.0, 0.5, 0.0});
  double minShift = 1e10, s5 = 0.0, s6 = 0.0;
  collision.Collide(ion, t, &minShift, &s5, &s6);

  // Distance along the line 2, impact parameter 0.5, turning point at 2 - 0.3.
  EXPECT_DOUBLE_EQ(t.ImpactParameter, 0.5);
  EXPECT_DOUBLE_EQ(ion.ImpactParameter, 0.5);
  EXPECT_DOUBLE_EQ(t.Ghi, 1.7);
  EXPECT_DOUBLE_EQ(minShift, 1.7);
  EXPECT_DOUBLE_EQ(ion.R.x, 1.7);
  EXPECT_EQ(ion.Energy, 700.0);
  EXPECT_DOUBLE_EQ(t.Energy, 0.3);  // a fraction of the projectile energy
  EXPECT_DOUBLE_EQ(t.R.x, 2.2);     // recoil starts 0.2 A further along the line
  EXPECT_DOUBLE_EQ(t.R.y, 0.5);

  // Recoil momentum: at cos 0.6 to the beam on the target's side, magnitude sqrt(M2 f / M1).
  const double p = std::sqrt(M2 * 0.3 / M1);
  EXPECT_NEAR(t.Dir.x, 0.6 * p, 1e-12);
  EXPECT_NEAR(t.Dir.y, 0.8 * p, 1e-12);
  EXPECT_EQ(t.Dir.z, 0.0);
  EXPECT_EQ(s5, 0.0);
  EXPECT_EQ(s6, 0.0);

  // A farther collision does not raise the smallest turning distance.
  Particle ion2 = MovingParticle(1, {0, 0, 0}, {1, 0, 0}, 1000.0);
  Particle far = Target({3.0, 0.0, 0.5});
  collision.Collide(ion2, far, &minShift, &s5, &s6);
  EXPECT_DOUBLE_EQ(far.Ghi, 2.7);
  EXPECT_DOUBLE_EQ(minShift, 1.7);
}

TEST_F(CollideTest, TargetBehindKeepsItsImpactParameterAndATinyDistance) {
  Particle ion = MovingParticle(1, {0, 0, 0}, {1, 0, 0}, 1000.0);
  Particle t = Target({-1.0, 0.0, 0.75});
  double minShift = 1e10, s5 = 0.0, s6 = 0.0;
  collision.Collide(ion, t, &minShift, &s5, &s6);

  EXPECT_DOUBLE_EQ(t.ImpactParameter, 0.75);  // from the true distance along the line
  EXPECT_DOUBLE_EQ(t.Ghi, -0.3 + 1e-5);
  // The side vector is formed with the corrected distance: (d - A u) / p.
  const Vector3D side = (Vector3D(-1.0, 0.0, 0.75) - Vector3D(1e-5, 0, 0)) / 0.75;
  const Vector3D w = Vector3D(0.6, 0, 0) + side * 0.8;
  const double p = std::sqrt(M2 * 0.3 / M1);
  EXPECT_NEAR(t.Dir.x, w.x * p, 1e-12);
  EXPECT_NEAR(t.Dir.z, w.z * p, 1e-12);
}

TEST_F(CollideTest, HeadOnRecoilMovesAlongTheProjectile) {
  const Vector3D u = Vector3D(1, 1, 0).Normalized();
  Particle ion = MovingParticle(1, {0, 0, 0}, u, 1000.0);
  Particle t = Target(u * 1.5);
  double minShift = 1e10, s5 = 0.0, s6 = 0.0;
  collision.Collide(ion, t, &minShift, &s5, &s6);
  EXPECT_NEAR(t.ImpactParameter, 0.0, 1e-7);
  const double p = std::sqrt(M2 * 0.3 / M1);
  EXPECT_NEAR(t.Dir.x, u.x * p, 1e-12);
  EXPECT_NEAR(t.Dir.y, u.y * p, 1e-12);
  EXPECT_EQ(t.Dir.z, 0.0);
}

TEST_F(CollideTest, RecoilWithoutEnergyHasNoMomentum) {
  // Nothing transferred; a tabulated recoil cosine above 1 and a shift below the round-off.
  SetConstantTable(collision.Tables, 1, 2, -0.1, 0.0, 1.5, 1000.0, -2.0);
  Particle ion = MovingParticle(1, {0, 0, 0}, {1, 0, 0}, 1000.0);
  Particle t = Target({1.0, 1.0, 0.0});
  double minShift = 1e10, s5 = 0.0, s6 = 0.0;
  collision.Collide(ion, t, &minShift, &s5, &s6);
  EXPECT_EQ(t.Energy, 0.0);
  EXPECT_EQ(t.Dir, Vector3D(0, 0, 0));
  EXPECT_DOUBLE_EQ(t.R.x, 1.0 + phys::kRoundOff);
  EXPECT_EQ(ion.Energy, 1000.0);
}

TEST_F(CollideTest, ProjectileWithoutEnergyTransfersNothing) {
  Particle ion = MovingParticle(1, {0, 0, 0}, {1, 0, 0}, 0.0);
  Particle t = Target({1.0, 0.5, 0.0});
  double minShift = 1e10, s5 = 0.0, s6 = 0.0;
  collision.Collide(ion, t, &minShift, &s5, &s6);
  EXPECT_EQ(t.Energy, 0.0);
  EXPECT_EQ(t.Dir, Vector3D(0, 0, 0));
  EXPECT_EQ(ion.Energy, 0.0);
}

TEST_F(CollideTest, EnergyBeyondTheTableIsRecordedAndTransfersNothing) {
  Particle ion = MovingParticle(1, {0, 0, 0}, {1, 0, 0}, 9e6);
  Particle t = Target({1.0, 0.5, 0.0});
  double minShift = 1e10, s5 = 0.0, s6 = 0.0;
  collision.Collide(ion, t, &minShift, &s5, &s6);
  ASSERT_TRUE(collision.Tables.FirstError);
  EXPECT_EQ(collision.Tables.FirstError->Status, 407);
  EXPECT_EQ(collision.Tables.FirstError->Message.rfind(
                "# Error: Maximum energy tabulated reached\n# E= 9e+06 eV, p=0.5 angstroms\n", 0),
            0u);
  EXPECT_EQ(ion.Energy, 9e6);
  EXPECT_EQ(t.Energy, 0.0);
  EXPECT_EQ(t.Dir, Vector3D(0, 0, 0));
}

// With the real B-Si table, the projectile momentum left after subtracting the recoil momentum
// must carry the projectile's tabulated energy (|u - P2/P1|^2 = E1/E), and the transferred
// energy must follow the classical scattering angle of the universal potential, computed here
// by an independent quadrature of the scattering integral.
double UniversalPhi(double x) {
  return 0.1818 * std::exp(-3.2 * x) + 0.5099 * std::exp(-0.9423 * x) +
         0.2802 * std::exp(-0.4029 * x) + 0.02817 * std::exp(-0.2016 * x);
}

double TransferredFraction(double E, double p, double Z1, double Z2, double M1, double M2) {
  const double a = 0.4683766 / (std::pow(Z1, 0.23) + std::pow(Z2, 0.23));
  const double k = 14.39964;  // e^2 / (4 pi eps0) [eV Angstrom]
  const double Ec = E * M2 / (M1 + M2);
  auto g = [&](double r) { return 1.0 - k * Z1 * Z2 / r * UniversalPhi(r / a) / Ec - p * p / (r * r); };
  double lo = 1e-8, hi = 100.0;  // distance of closest approach
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (g(mid) > 0.0 ? hi : lo) = mid;
  }
  const double r0 = hi;
  // theta = pi - 2 int_0^1 p / (r0 sqrt(g(r0/u))) du, with u = 1 - t^2 against the edge.
  const int n = 20000;
  double integral = 0.0;
  for (int i = 0; i < n; ++i) {
    const double t = (i + 0.5) / n;
    const double v = g(r0 / (1.0 - t * t));
    if (v > 0.0) integral += p / (r0 * std::sqrt(v)) * 2.0 * t / n;
  }
  const double theta = M_PI - 2.0 * integral;
  const double gamma = 4.0 * M1 * M2 / ((M1 + M2) * (M1 + M2));
  return gamma * std::sin(theta / 2) * std::sin(theta / 2);
}

TEST(CollideWithTable, MomentumAndEnergyFollowTheClassicalCollision) {
  transport_test::UseBuildTables();
  const List<Atom> atoms = transport_test::StandardAtoms();
  Collision collision;
  ASSERT_FALSE(collision.Tables.Init(atoms));  // the table files of earlier runs, if any
  collision.Species.Fill(atoms);
  struct Case {
    double E, p;
  };
  for (const Case c : {Case{100, 1.0}, Case{1000, 0.3}, Case{1000, 1.0}, Case{10000, 0.05},
                       Case{10000, 0.3}}) {
    SCOPED_TRACE(testing::Message() << "E " << c.E << " p " << c.p);
    Particle ion = MovingParticle(1, {0, 0, 0}, {1, 0, 0}, c.E);
    Particle t;
    t.Species = t.Species1 = 2;
    t.R = Vector3D(2.0, 0.0, c.p);
    double minShift = 1e10, s5 = 0.0, s6 = 0.0;
    collision.Collide(ion, t, &minShift, &s5, &s6);
    const double ratio2 = (Vector3D(1, 0, 0) - t.Dir).Norm2();
    EXPECT_NEAR(ratio2, ion.Energy / c.E, 2e-3);
    const double expected = TransferredFraction(c.E, c.p, 5, 14, 11.009, 28.086);
    EXPECT_NEAR(t.Energy, expected, 0.02 * expected + 1e-5);
    EXPECT_GT(t.Dir.z, 0.0);  // pushed away from the projectile's path
  }
}

}  // namespace
