// Collision step and free flight of the transport engine: the fold, flight times and lateral
// distances, partner selection, energy balance, recoils, the swept region, stops and exits.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>

#include "common/said.h"
#include "support/physical_constants.h"
#include "damage/damage3d.h"
#include "physics/stopping.h"
#include "physics/stopping_models.h"
#include "transport/target.h"
#include "transport_fixture.h"

namespace {

using transport_test::MovingParticle;
using transport_test::SetConstantTable;

constexpr double kL = 5.431;

TEST(Fold, MapsOnePeriodEitherSideOntoTheHalfCell) {
  struct Case {
    double in, out;  // in units of the period
  };
  // Inside (-L, L) the result lies in [-L/2, L/2]; from L on, trunc(x / (L/2)) periods are taken
  // away, more than needed.
  for (const Case c : {Case{0.3, 0.3}, Case{0.6, -0.4}, Case{-0.6, 0.4}, Case{0.999, -0.001},
                       Case{1.2, -0.8}, Case{2.4, -1.6}}) {
    EXPECT_NEAR(Target::FoldCoordinate(c.in * kL, kL, 0.5 * kL), c.out * kL, 1e-12) << c.in;
  }
  Target t;
  t.SetCell({4.0, 5.0, 6.0});
  const Vector3D f = t.Fold({2.5, -3.0, 1.0});
  EXPECT_DOUBLE_EQ(f.x, -1.5);
  EXPECT_DOUBLE_EQ(f.y, 2.0);
  EXPECT_DOUBLE_EQ(f.z, 1.0);
}

TEST(FlightTime, IsTheDistanceOverTheClassicalSpeed) {
  // v = sqrt(2 E / m) with E in J and m in kg; the program's constant is within 0.5 percent.
  const double eV = 1.602176634e-19, amu = 1.66053906660e-27;
  for (double E : {10.0, 1000.0, 40000.0}) {
    const double v = std::sqrt(2.0 * E * eV / (11.009 * amu));  // [m/s]
    EXPECT_NEAR(Target::FlightTime(3.0, E, 11.009), 3.0e-10 / v, 5e-3 * 3.0e-10 / v) << E;
  }
  EXPECT_EQ(Target::FlightTime(3.0, 0.0, 11.0), 0.0);
  EXPECT_EQ(Target::FlightTime(3.0, -5.0, 11.0), 0.0);
}

TEST(Lateral, MeanIsTheTimeWeightedAverageOfWeightTimesDistance) {
  Target t;
  t.BeamDir = Vector3D(1, 1, 0).Normalized();
  Particle q = MovingParticle(1, {0, 0, 0}, t.BeamDir, 100.0);
  q.Weight = 0.5;
  q.Time = q.TimeRef = 2e-15;
  EXPECT_DOUBLE_EQ(t.LateralDistance(q), 0.0);

  // Three moves ending at known distances from the beam line through Org.
  const Vector3D side(0, 0, 1);
  const double r[3] = {1.0, 3.0, 2.0}, dt[3] = {1e-15, 3e-15, 2e-15};
  double sum = 0.0, duration = 0.0;
  for (int i = 0; i < 3; ++i) {
    q.Abs = t.BeamDir * (i + 1.0) + side * r[i];
    q.Time += dt[i];
    t.UpdateLateral(q, dt[i]);
    sum += 0.5 * r[i] * dt[i];
    duration += dt[i];
    EXPECT_NEAR(t.LateralDistance(q), r[i], 1e-12);
  }
  EXPECT_NEAR(q.MeanLateral, sum / duration, 1e-12);
  EXPECT_DOUBLE_EQ(q.MaxLateral, 3.0);
}

class TargetStep : public ::testing::Test {
 protected:
  void SetUp() override {
    transport_test::UseBuildTables();
    const List<Atom> atoms = transport_test::StandardAtoms();
    BuildCrystalFrame(target.CrystalFrame, {1, 0, 0}, {0, 1, 0}, 0.0, 0.0, nullptr);
    target.Initialize(atoms, {kL, kL, kL}, 2.7155, 0.1 + phys::kRoundOff, 10.0, 0.25, 300.0);
    target.BeamDir = Vector3D(1, 0, 0);
    target.Messages = &said.streams;
    collision.Species.Fill(atoms);
    // B on Si: turning point 0.2 A before the partner, recoil cosine 0.5, 5 % transferred.
    SetConstantTable(collision.Tables, 1, 2, -0.2, 0.1, 0.5, 900.0, 50.0);
    density.Create(kL, kL, kL, 2, 2, 2);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k) density.Set(i, j, k, 0.2);
    // No non-local stopping: the local loss alone.
    target.StoppingTables.Models.StoppingModelIndex = 0;

    // Layer with a pure first sublattice (Ed 15 eV) and a mixed second one (As 20 eV / F 25 eV).
    XTalEntry e;
    e.Species1 = e.Species2 = 2;
    e.Ed1 = e.Ed2 = 15.0;
    layer.XTal.Add(e);
    e.Species1 = 3;
    e.Species2 = 4;
    e.Fraction1 = 0.5;
    e.Ed1 = 20.0;
    e.Ed2 = 25.0;
    layer.XTal.Add(e);
  }

  // A lattice atom candidate at block position r (no thermal displacement).
  Particle Candidate(const Vector3D& r, int species = 2, int sublattice = 0) {
    Particle c;
    c.Species = c.Species1 = static_cast<std::uint8_t>(species);
    c.Species2 = c.Species1;
    c.Sublattice = static_cast<std::uint8_t>(sublattice);
    c.R = c.Org = r;
    c.Ghi = 0.1;
    c.Status = kLatticeAtom;
    return c;
  }

  // Projectile at the origin of the cell, 10 A deep, along x.
  Particle Projectile(double energy = 1000.0) {
    Particle p = MovingParticle(1, {0, 0, 0}, {1, 0, 0}, energy);
    p.Abs = Vector3D(10, 0, 0);
    p.Org = Vector3D(-1, 0, 0);
    p.Ghi = 0.1;
    p.Weight = 0.25;
    p.Time = p.TimeRef = 1e-14;
    return p;
  }

  transport_test::ScratchDirectory scratch;  // working directory of the step
  Said said;  // where the engine reports a particle of a wrong status
  Target target;
  Collision collision;
  EDT density;
  Layer layer;
  Damage3D damage;
  List<Particle> finished, active;
};

TEST_F(TargetStep, TwoPartnersAtTheSameDistanceAreStruckTogether) {
  target.Current = Projectile();
  target.Candidates.Add(Candidate({1.0, 0.5, 0.0}));
  target.Candidates.Add(Candidate({1.0, -0.5, 0.0}));
  ASSERT_EQ(target.Phase1(collision), 2);

  // Each recoil takes sqrt(M2 f / M1) of the projectile momentum at 60 degrees on its side: the
  // side components cancel and the projectile keeps its direction.
  const double p = std::sqrt(28.086 * 0.05 / 11.009);
  EXPECT_NEAR(target.NewDir.x, 1.0, 1e-12);
  EXPECT_EQ(target.NewDir.y, 0.0);
  EXPECT_NEAR(target.Ratio2, (1.0 - p) * (1.0 - p), 1e-12);
  EXPECT_DOUBLE_EQ(target.SumT, 0.1);
  EXPECT_DOUBLE_EQ(target.Disp.x, 0.8);
  // Absolute equilibrium positions of both partners are remembered for the next step.
  ASSERT_EQ(target.Visited.Count(), 2);
  EXPECT_EQ(target.Visited.At(1), Vector3D(11.0, 0.5, 0.0));
  EXPECT_EQ(target.Visited.At(2), Vector3D(11.0, -0.5, 0.0));
}

TEST_F(TargetStep, APartnerBeyondTheCollisionWindowIsLeftOut) {
  target.Current = Projectile();
  target.Candidates.Add(Candidate({1.0, 0.5, 0.0}));
  target.Candidates.Add(Candidate({1.3, 0.0, 0.5}));  // collision distance 0.3 A farther
  ASSERT_EQ(target.Phase1(collision), 1);
  EXPECT_EQ(target.Collided.At(1).Species, 2);
  EXPECT_EQ(target.Collided.At(2).Species, 0);
  ASSERT_EQ(target.Visited.Count(), 1);
  EXPECT_EQ(target.Visited.At(1), Vector3D(11.0, 0.5, 0.0));
  // Only the first recoil's momentum turns the projectile away from its side.
  const double p = std::sqrt(28.086 * 0.05 / 11.009);
  EXPECT_NEAR(target.Ratio2, (1.0 - 0.5 * p) * (1.0 - 0.5 * p) + 0.75 * p * p, 1e-12);
  EXPECT_NEAR(target.NewDir.y, -std::sqrt(0.75) * p / std::sqrt(target.Ratio2), 1e-12);
  EXPECT_DOUBLE_EQ(target.Disp.x, 0.8);
}

TEST_F(TargetStep, AnEmptySiteIsNeverStruck) {
  // A mixed site whose second species is "none" (0) may come out empty.
  target.Current = Projectile();
  Particle empty = Candidate({1.0, 0.5, 0.0});
  empty.Species = 0;
  target.Candidates.Add(empty);
  target.Candidates.Add(Candidate({1.1, 0.0, 0.5}));
  ASSERT_EQ(target.Phase1(collision), 1);
  EXPECT_EQ(target.Collided.At(1).Species, 0);
  EXPECT_EQ(target.Collided.At(2).Species, 2);
  EXPECT_EQ(target.Visited.Count(), 1);
  EXPECT_NEAR(target.Disp.x, 0.9, 1e-12);
}

TEST_F(TargetStep, AtomsStruckInThePreviousStepAreNotStruckAgain) {
  target.Current = Projectile();
  target.Visited.Add(Vector3D(11.0, 0.5, 0.0));
  target.Candidates.Add(Candidate({1.0, 0.5, 0.0}));
  target.Candidates.Add(Candidate({1.2, 0.0, -0.5}));
  ASSERT_EQ(target.Phase1(collision), 1);
  EXPECT_EQ(target.Partners.Repeated, 1);
  EXPECT_EQ(target.Candidates.Count(), 1);
  EXPECT_EQ(target.Visited.At(1), Vector3D(11.2, 0.0, -0.5));

  // Positions formed anew from another shift differ in their last bits, and still name the same
  // atom; an atom a tenth of an Angstrom away is another one.
  target.Visited.Clear();
  target.Visited.Add(Vector3D(11.0 + 1e-12, 0.5 - 1e-13, 0.0));
  target.Visited.Add(Vector3D(11.3, 0.0, -0.5));
  target.Candidates.Clear();
  target.Candidates.Add(Candidate({1.0, 0.5, 0.0}));
  target.Candidates.Add(Candidate({1.2, 0.0, -0.5}));
  ASSERT_EQ(target.Phase1(collision), 1);
  EXPECT_EQ(target.Partners.Repeated, 2);
  EXPECT_EQ(target.Visited.At(1), Vector3D(11.2, 0.0, -0.5));

  // When every candidate was struck before, the collision step gives way to a free flight.
  active.Add(Projectile());
  target.Visited.Clear();
  target.Visited.Add(Vector3D(11.0, 0.5, 0.0));
  target.Candidates.Clear();
  target.Candidates.Add(Candidate({1.0, 0.5, 0.0}));
  EXPECT_EQ(target.CollisionStep(finished, active, collision, density, layer, damage), -1);
  EXPECT_EQ(target.Partners.Repeated, 3);
  EXPECT_TRUE(target.Collided.Empty());
  EXPECT_EQ(active.Count(), 1);
}

TEST_F(TargetStep, CollisionStepSharesTheEnergyAndEmitsRecoils) {
  active.Add(Projectile());
  target.Candidates.Add(Candidate({1.0, 0.5, 0.0}));
  target.Candidates.Add(Candidate({1.0, -0.5, 0.0}));
  ASSERT_EQ(target.CollisionStep(finished, active, collision, density, layer, damage), 2);
  EXPECT_EQ(target.Partners.Total, 2.0L);
  EXPECT_FALSE(target.LastFinished);
  ASSERT_EQ(active.Count(), 3);

  // Energy: what the projectile keeps, what the recoils carry (with their binding energies)
  // and the electronic loss add up to the energy it had; the loss is that of the local model.
  const Particle& ion = active.At(1);
  double recoils = 0.0;
  for (int i = 2; i <= 3; ++i) {
    const Particle& r = active.At(i);
    EXPECT_EQ(r.Status, kSecondaryProjectile);
    EXPECT_EQ(r.Weight, 0.25);
    EXPECT_EQ(r.Ghi, target.MinFlight);
    EXPECT_EQ(r.Time, 1e-14);
    EXPECT_EQ(r.TimeRef, 1e-14);
    EXPECT_NEAR(r.Dir.Norm(), 1.0, 1e-12);
    recoils += r.Energy + 15.0;
  }
  // f * loss: the electronic loss as the balance scaled it.
  const double scaledLoss = 1000.0 - ion.Energy - recoils;
  EXPECT_GT(scaledLoss, 0.0);
  EXPECT_LT(scaledLoss, 0.1 * 1000.0);
  // The recoils carry f * 0.1 * E0 with 1 / f = loss / E0 + ratio2 + 0.1, each recoil having
  // taken sqrt(M2 f / M1) of the momentum at 60 degrees on its side.
  const double f = recoils / 100.0;
  const double p = std::sqrt(28.086 * 0.05 / 11.009);
  EXPECT_NEAR(1.0 / f, scaledLoss / f / 1000.0 + (1.0 - p) * (1.0 - p) + 0.1, 1e-9);

  // The projectile moved 0.8 A along x to the turning point, keeps its direction and has swept
  // up to the partners' plane (0.2 A ahead, not less than the smallest flight).
  EXPECT_DOUBLE_EQ(ion.Abs.x, 10.8);
  EXPECT_DOUBLE_EQ(ion.R.x, 0.8);
  EXPECT_NEAR(ion.Dir.x, 1.0, 1e-12);
  EXPECT_NEAR(ion.Ghi, 0.2, 1e-12);
  EXPECT_EQ(ion.Collisions, 1u);
  EXPECT_EQ(ion.FreeFlights, 0u);
  EXPECT_DOUBLE_EQ(ion.PathLength, 0.8);
  EXPECT_NEAR(ion.Time - 1e-14, Target::FlightTime(0.8, 1000.0, 11.009), 1e-25);
  EXPECT_TRUE(target.Collided.Empty());
  EXPECT_EQ(damage.Deposits, 2);  // one deposit per struck atom
}

TEST_F(TargetStep, EnergyBalanceConservesEnergyOrStopsTheProjectile) {
  target.Current = Projectile(1000.0);
  // Elastic share 0.9 + 0.1 with a 10 eV loss: everything is scaled by f so that the sum holds.
  double f = target.BalanceEnergy(0.9, 0.1, 10.0);
  EXPECT_DOUBLE_EQ(f, 1.0 / 1.01);
  EXPECT_NEAR(target.Result.Energy + f * 0.1 * 1000.0 + f * 10.0, 1000.0, 1e-9);
  // More to give away than there is: the projectile stops and the shares are scaled to E0.
  f = target.BalanceEnergy(0.0, 0.95, 200.0);
  EXPECT_EQ(target.Result.Energy, 0.0);
  EXPECT_NEAR(f * 0.95 * 1000.0 + f * 200.0, 1000.0, 1e-9);
  // A projectile without energy shares nothing.
  target.Current.Energy = 0.0;
  EXPECT_EQ(target.BalanceEnergy(0.5, 0.5, 0.0), 0.0);
  EXPECT_EQ(target.Result.Energy, 0.0);
}

TEST_F(TargetStep, DisplacementNeedsMoreThanBindingPlusStopEnergy) {
  target.Current = Projectile(100.0);
  target.Result = target.Current;
  target.E0 = 100.0;
  // Transferred fractions giving exactly 25 eV (15 + 10) and 25.5 eV on the first sublattice,
  // and 40 eV on the second sublattice for each of its species.
  Particle a = Candidate({1, 0, 0});
  a.Energy = 0.25;
  a.Dir = Vector3D(2, 0, 0);
  Particle b = Candidate({2, 0, 0});
  b.Energy = 0.255;
  b.Dir = Vector3D(0, 3, 0);
  Particle c = Candidate({3.0, 0, 0}, 3, 1);
  c.Energy = 0.4;
  c.Dir = Vector3D(0, 0, 1);
  Particle d = Candidate({4.0, 0, 0}, 4, 1);
  d.Species1 = 3;
  d.Species2 = 4;
  d.Energy = 0.4;
  d.Dir = Vector3D(1, 1, 0);
  // 14.9 eV, below the binding of the first sublattice: struck, but not displaced.
  Particle e = Candidate({5.0, 0, 0});
  e.Energy = 0.149;
  e.Dir = Vector3D(1, 0, 0);
  for (const Particle& p : {a, b, c, d, e}) target.Collided.Add(p);

  target.EmitRecoils(1.0, active, layer, damage);
  // Damage from the displaced atoms only: a (displaced, though too slow to be followed), b, c
  // and d, each with the energy it received (Kinchin-Pease, 0.8 T / (2 Ed) times the
  // recombination factor, per real ion, less the saturation of the cell); none from e.
  EXPECT_EQ(damage.Deposits, 4);
  const double received = (25.0 + 25.5 + 40.0 + 40.0) * target.Current.Weight;
  EXPECT_NEAR(damage.IonDefects, received * 0.8 / (2 * 15.0) * damage.Recombination,
              0.05 * damage.IonDefects);
  ASSERT_EQ(active.Count(), 3);  // a stays on its site
  EXPECT_NEAR(active.At(1).Energy, 25.5 - 15.0, 1e-12);
  EXPECT_EQ(active.At(1).Dir, Vector3D(0, 1, 0));
  EXPECT_NEAR(active.At(2).Energy, 40.0 - 20.0, 1e-12);  // As on the mixed site: Ed1
  EXPECT_NEAR(active.At(3).Energy, 40.0 - 25.0, 1e-12);  // F on the mixed site: Ed2
  EXPECT_DOUBLE_EQ(active.At(3).R.x, 4.0 - kL);          // folded into the cell
  EXPECT_NEAR(active.At(3).Dir.x, std::sqrt(0.5), 1e-12);
}

TEST_F(TargetStep, StoppedParticlesChangeStatusOrReportAWrongOne) {
  struct Case {
    int before, after;
    const char* message;
  };
  for (const Case c : {Case{kProjectile, kImplantedIon, ""},
                       Case{kSecondaryProjectile, kInterstitial, ""},
                       Case{kIonNotFollowed, kIonNotFollowed,
                            "# Error: Target::Makecollision, Wrong status ION NOT FOLLOWED 9\n"}}) {
    finished.Clear();
    active.Clear();
    target.Collided.Clear();
    Particle p = Projectile(20.0);
    p.Status = c.before;
    active.Add(p);
    target.Current = p;
    target.Result = p;
    target.Result.Energy = 10.0;  // at the stop energy
    Particle partner = Candidate({0.5, 0.2, 0});
    partner.Org = Vector3D(10.5, 0.2, 0);
    target.Collided.Add(partner);
    target.Makecollision(Vector3D(0.3, 0, 0), Vector3D(1, 0, 0), finished, active);
    EXPECT_EQ(said.Err(), c.message);
    EXPECT_TRUE(active.Empty());
    ASSERT_EQ(finished.Count(), 1);
    EXPECT_EQ(finished.At(1).Status, c.after);
    EXPECT_TRUE(target.LastFinished);
  }
}

TEST_F(TargetStep, SweptRegionCoversThePartnersAndWhatWasSweptBefore) {
  Particle p = Projectile();
  p.Ghi = 1.5;  // swept 1.5 A ahead before this step
  active.Add(p);
  target.Current = p;
  target.Result = p;
  Particle near = Candidate({0.4, 1.0, 0});
  near.Org = Vector3D(10.4, 1.0, 0);
  Particle far = Candidate({0.9, -1.0, 0});
  far.Org = Vector3D(10.9, -1.0, 0);
  Particle rejected = far;
  rejected.Org = Vector3D(12.0, 0, 0);
  rejected.Species = 0;
  for (const Particle& c : {near, far, rejected}) target.Collided.Add(c);
  const Vector3D n = Vector3D(0.8, 0.6, 0);
  target.Makecollision(Vector3D(0.5, 0, 0), n, finished, active);
  const Particle& r = active.At(1);
  // Farthest accepted partner along the new path (the rejected one does not count), plus the
  // old swept distance left over (1.5 - 0.5) projected onto the new direction.
  const Vector3D at(10.5, 0, 0);
  const double ahead = std::max((near.Org - at).Dot(n), (far.Org - at).Dot(n));
  EXPECT_NEAR(ahead, 0.52, 1e-12);
  EXPECT_NEAR(r.Ghi, ahead + 0.8 * 1.0, 1e-12);
  EXPECT_EQ(r.Dir, n);
}

TEST_F(TargetStep, FreeFlightExitsThroughTheSurfaces) {
  struct Case {
    int status;
    double depth;            // depth where the flight starts
    double x;                // direction along depth
    double impact;           // impact parameter of the last collision
    int after;               // status afterwards (-1: still moving)
    const char* message;
  };
  const double front = 0.0, back = 100.0;
  for (const Case c : {
           Case{kProjectile, -2.0, -1.0, 0.3, kBackScattered, ""},
           Case{kSecondaryProjectile, -2.0, -1.0, 0.3, kSputtered, ""},
           Case{kIonNotFollowed, -2.0, -1.0, 0.3, kIonNotFollowed,
                "# Error: Target::IncrementPosition1, Wrong status ION NOT FOLLOWED 9\n"},
           Case{kProjectile, -2.0, -1.0, 0.0, -1, ""},  // never collided: not back-scattered
           Case{kProjectile, 102.5, 1.0, 0.3, kOutsideIon, ""},
           Case{kSecondaryProjectile, 102.5, 1.0, 0.3, kOutsideAtom, ""},
           Case{kNotFollowed, 102.5, 1.0, 0.3, kNotFollowed,
                "Error: Target::IncrementPosition2, Wrong status NOT FOLLOWED 10\n"},
       }) {
    SCOPED_TRACE(testing::Message() << "status " << c.status << " depth " << c.depth);
    finished.Clear();
    active.Clear();
    Particle p = Projectile(1000.0);
    p.Status = c.status;
    p.Abs = Vector3D(c.depth, 0, 0);
    p.Dir = Vector3D(c.x, 0, 0);
    p.Ghi = 1.0;
    p.ImpactParameter = c.impact;
    active.Add(p);
    target.IncrementPosition(finished, active, front, back, density);
    EXPECT_EQ(said.Err(), c.message);
    const Particle& q = c.after < 0 ? active.At(1) : finished.At(1);
    EXPECT_EQ(active.Count(), c.after < 0 ? 1 : 0);
    EXPECT_EQ(q.Status, c.after < 0 ? c.status : c.after);
    EXPECT_DOUBLE_EQ(q.Abs.x, c.depth + c.x * 1.0);
    EXPECT_EQ(q.FreeFlights, 1u);
    EXPECT_DOUBLE_EQ(q.PathLength, 1.0);
  }
}

TEST_F(TargetStep, FreeFlightInsideLosesEnergyAndMayStop) {
  // "ZBL" (BK) stopping: a loss along the flight.
  target.StoppingTables.Models.StoppingModelIndex = 1;
  Particle p = Projectile(1000.0);
  p.Ghi = 0.05;  // shorter than the smallest flight
  active.Add(p);
  target.IncrementPosition(finished, active, 0.0, 100.0, density);
  ASSERT_EQ(active.Count(), 1);
  const Particle& q = active.At(1);
  EXPECT_DOUBLE_EQ(q.PathLength, target.MinFlight);
  EXPECT_LT(q.Energy, 1000.0);
  EXPECT_GT(q.Energy, 990.0);

  // Just above the stop energy: the flight loss stops it.
  struct Case {
    int status, after;
    const char* message;
  };
  for (const Case c : {Case{kProjectile, kImplantedIon, ""},
                       Case{kSecondaryProjectile, kInterstitial, ""},
                       Case{kSputtered, kSputtered,
                            "# Error: Target::IncrementPosition, Wrong status SPUTTERED 5\n"}}) {
    finished.Clear();
    active.Clear();
    Particle s = Projectile(10.0 + 1e-9);
    s.Status = c.status;
    s.Ghi = 3.0;
    active.Add(s);
    target.IncrementPosition(finished, active, 0.0, 100.0, density);
    EXPECT_EQ(said.Err(), c.message);
    ASSERT_EQ(finished.Count(), 1);
    EXPECT_EQ(finished.At(1).Status, c.after);
    EXPECT_TRUE(target.LastFinished);
  }
}

}  // namespace
