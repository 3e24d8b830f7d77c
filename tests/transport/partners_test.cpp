// Partner search: candidates within the interaction radius ahead of the particle, the flight
// length when there is none, the simultaneous-partner filter, nearby atoms, the draws per site
// and the thermal displacements, and a site list that follows rotations of the crystal.

#include "transport/partners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/physical_constants.h"
#include "support/random.h"
#include "target/crystal.h"
#include "transport/target.h"
#include "transport/thermal_signs.h"
#include "transport_fixture.h"

namespace {

constexpr double kL = 5.431;
constexpr double kRadius = 2.7155;
constexpr double kGhiLimit = 0.1 + phys::kRoundOff;

class FindPartnersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitThermalVibrations(atoms, -1.0, target.VibrationAmplitude);  // atoms on their sites
    BuildCrystalFrame(target.CrystalFrame, {1, 0, 0}, {0, 1, 0}, 0.0, 0.0, nullptr);
    target.Initialize(atoms, {kL, kL, kL}, kRadius, kGhiLimit, 10.0, 0.25, 300.0);
    q = transport_test::MovingParticle(1, {0, 0, 0}, {1, 0, 0}, 1000.0);
    q.Abs = Vector3D(50, 0, 0);
    q.Ghi = 0.1;
  }

  void AddSite(const Vector3D& r, int species = 2, int species2 = 2, double fraction = 1.0,
               int sublattice = 0) {
    crystal.Sites().Add(LatticeSite(species, sublattice, r.x, r.y, r.z, species2, fraction));
  }
  int Search(double front = 0.0, double back = 1e9) {
    return FindPartners(crystal, target, q, &nearestP2, generator, front, back);
  }

  List<Atom> atoms = transport_test::StandardAtoms();
  Crystal crystal{1.5, kRadius, {kL, kL, kL}, kGhiLimit, 0.5};
  Target target;
  Particle q;
  RandomGenerator generator{1234, 5678};
  double nearestP2 = 1e10;
};

TEST_F(FindPartnersTest, ChannelWithoutPartnerFliesAbreastOfTheSiteNearestThePath) {
  AddSite({1.0, 0.0, 3.2});   // ahead, outside the radius
  AddSite({2.0, 3.0, 0.0});   // ahead, nearer to the path
  AddSite({-1.0, 0.0, 2.9});  // nearer still, but behind
  EXPECT_EQ(Search(), 0);
  EXPECT_TRUE(target.Candidates.Empty());
  EXPECT_DOUBLE_EQ(q.Ghi, 2.0);
  EXPECT_DOUBLE_EQ(nearestP2, 9.0);
  EXPECT_EQ(crystal.Nearest.R, Vector3D(2.0, 3.0, 0.0));
  EXPECT_EQ(crystal.Nearest.Species, 2);
}

TEST_F(FindPartnersTest, NothingAheadFliesTheDefaultFlight) {
  AddSite({-1.0, 0.5, 0.0});
  AddSite({0.05, 0.5, 0.0});  // within the distance already swept
  EXPECT_EQ(Search(), 0);
  EXPECT_DOUBLE_EQ(q.Ghi, kGhiLimit);
  EXPECT_DOUBLE_EQ(nearestP2, 4096.0);
  EXPECT_EQ(crystal.Nearest.Species, 0);
  EXPECT_EQ(crystal.Nearest.R, Vector3D(0, 0, 0));
}

TEST_F(FindPartnersTest, SitesAtTheSameDistanceAreBothCandidates) {
  AddSite({1.0, 0.5, 0.0});
  AddSite({1.0, -0.7, 0.0});
  ASSERT_EQ(Search(), 2);
  EXPECT_DOUBLE_EQ(nearestP2, 0.25);
  EXPECT_EQ(crystal.Nearest.R, Vector3D(1.0, 0.5, 0.0));
  const Particle& c = target.Candidates.At(2);
  EXPECT_EQ(c.R, Vector3D(1.0, -0.7, 0.0));
  EXPECT_EQ(c.Org, Vector3D(1.0, -0.7, 0.0));
  EXPECT_EQ(c.Status, kLatticeAtom);
  EXPECT_EQ(c.Weight, 1.0);
  EXPECT_EQ(c.Energy, 0.0);
  EXPECT_EQ(c.Ghi, 0.1);
  EXPECT_EQ(c.Abs, Vector3D(0, 0, 0));
  EXPECT_EQ(c.Dir, Vector3D(1, 0, 0));
}

TEST_F(FindPartnersTest, OnlyCandidatesCloseEnoughToTheNearestAreKept) {
  AddSite({1.7, 0.3, 0.0});   // found first, then beyond the window of the nearest
  AddSite({1.0, 0.5, 0.0});   // the nearest
  AddSite({1.3, 0.0, 2.5});   // inside the shrinking lateral limit
  AddSite({1.45, 2.68, 0.0}); // inside the radius, outside the limit Radius^2 - (d - dNear)^2
  ASSERT_EQ(Search(), 2);
  EXPECT_EQ(target.Candidates.At(1).R, Vector3D(1.0, 0.5, 0.0));
  EXPECT_EQ(target.Candidates.At(2).R, Vector3D(1.3, 0.0, 2.5));
  EXPECT_DOUBLE_EQ(nearestP2, 0.25);
}

TEST_F(FindPartnersTest, SitesOutsideTheTargetAreNotCandidates) {
  q.Abs = Vector3D(98.0, 0, 0);  // shift (98, 0, 0)
  AddSite({2.0, 0.3, 0.0});      // depth 100: beyond the back surface
  AddSite({1.0, 0.0, 0.4});      // depth 99
  ASSERT_EQ(Search(0.0, 99.5), 1);
  EXPECT_EQ(target.Candidates.At(1).R, Vector3D(1.0, 0.0, 0.4));
  // Outside the target and behind the nearest: neither a candidate nor the site nearest the path.
  target.Candidates.Clear();
  crystal.Sites().Clear();
  AddSite({2.0, 0.3, 0.0});
  EXPECT_EQ(Search(0.0, 99.5), 0);
  EXPECT_DOUBLE_EQ(q.Ghi, kGhiLimit);
}

TEST_F(FindPartnersTest, NearbyAtomsAreAbsolutePositionsWithinThreeAngstrom) {
  AddSite({-3.0, 0.0, 0.0});     // exactly 3 A behind
  AddSite({0.0, 2.0, 2.25});     // just beyond 3 A
  AddSite({1.0, 1.0, 1.0});
  Search();
  ASSERT_EQ(target.NearbyAtoms.Count(), 2);
  EXPECT_EQ(target.NearbyAtoms.At(1), Vector3D(47.0, 0.0, 0.0));
  EXPECT_EQ(target.NearbyAtoms.At(2), Vector3D(51.0, 1.0, 1.0));
}

TEST_F(FindPartnersTest, DisplacementsAreDrawnOnlyForSitesThatCanTakePart) {
  // The particle at the origin moves along +x (swept to 0.1 A). A site is drawn (three uniform
  // draws and one sign triplet for a pure site) when its displacement, at most
  // sqrt(3) x the largest table deviate x its amplitude, could bring it within 3 A, into the
  // partners' cylinder no farther than the window beyond a sure partner, or nearest to the path
  // when no partner is sure. Each pair of cases puts one site 0.05 A inside and outside a bound.
  InitThermalVibrations(atoms, 300.0, target.VibrationAmplitude);
  target.VibrationAmplitude[2] = 0.1;
  const double slack = std::sqrt(3.0) * GaussTable()[kGaussTableSize - 1] * 0.1;
  const double window = 0.5;
  const struct {
    const char* what;
    std::vector<Vector3D> sites;
    int drawn;
  } cases[] = {
      {"within reach of 3 A behind", {{-3.0 - slack + 0.05, 0.0, 0.0}}, 1},
      {"beyond reach of 3 A behind", {{-3.0 - slack - 0.05, 0.0, 0.0}}, 0},
      // A sure partner at forward distance 1; the second site, off the 3 A sphere, could be a
      // partner laterally but not within the window of the nearest one.
      {"within the window of a sure partner",
       {{1.0, 0.3, 0.0}, {1.0 + 2 * slack + window - 0.05, 2.5, 0.0}}, 2},
      {"beyond the window of a sure partner",
       {{1.0, 0.3, 0.0}, {1.0 + 2 * slack + window + 0.05, 2.5, 0.0}}, 1},
      // No sure partner: a site sure to be off the cylinder bounds the nearest lateral distance.
      {"may be nearer the path", {{2.0, 3.4, 0.0}, {2.0, 0.0, 3.4 + 2 * slack - 0.05}}, 2},
      {"cannot be nearer the path", {{2.0, 3.4, 0.0}, {2.0, 0.0, 3.4 + 2 * slack + 0.05}}, 1},
  };
  for (const auto& c : cases) {
    crystal.Sites().Clear();
    for (const Vector3D& r : c.sites) AddSite(r);
    q.Ghi = 0.1;  // a search without partner sets the next flight
    RandomGenerator expected = generator;
    ThermalSigns signs = target.Signs;
    Search();
    for (int i = 0; i < 3 * c.drawn; ++i) expected.Uniform();
    for (int i = 0; i < c.drawn; ++i) signs.NextTriplet();
    EXPECT_EQ(generator.Uniform(), expected.Uniform()) << c.what;
    EXPECT_EQ(target.Signs.NextTriplet(), signs.NextTriplet()) << c.what;
    target.Candidates.Clear();
  }
}

TEST_F(FindPartnersTest, MixedSitesDrawTheirOccupantAndVibrateWithItsAmplitude) {
  InitThermalVibrations(atoms, 300.0, target.VibrationAmplitude);
  target.VibrationAmplitude[3] = 0.1;
  target.VibrationAmplitude[4] = 0.2;
  for (int i = 0; i < 40; ++i) AddSite({1.0 + 0.01 * i, 0.2, 0.1}, 3, 4, 0.3);

  // Predicted occupant and displaced position of every site, from copies of both generators.
  RandomGenerator draws = generator;
  ThermalSigns signs = target.Signs;
  int occupant[40];
  Vector3D displaced[40];
  for (int i = 0; i < 40; ++i) {
    occupant[i] = draws.Uniform() >= 0.3 ? 4 : 3;
    const double u[3] = {draws.Uniform(), draws.Uniform(), draws.Uniform()};
    const unsigned sign = signs.NextTriplet();
    double d[3];
    for (int k = 0; k < 3; ++k) {
      const double magnitude =
          GaussTable()[static_cast<int>(u[k] * 2048)] * target.VibrationAmplitude[occupant[i]];
      d[k] = (sign >> k & 1u) ? -magnitude : magnitude;
    }
    displaced[i] = Vector3D(1.0 + 0.01 * i + d[0], 0.2 + d[1], 0.1 + d[2]);
  }

  Search();
  ASSERT_GT(target.Candidates.Count(), 0);
  int seen[5] = {};
  int last = -1;
  for (const Particle& c : target.Candidates) {
    const int i = static_cast<int>(std::lround((c.Org.x - 1.0) / 0.01));
    ASSERT_TRUE(i > last && i < 40);  // candidates come in site order
    last = i;
    EXPECT_EQ(c.Org, Vector3D(1.0 + 0.01 * i, 0.2, 0.1));
    EXPECT_EQ(c.Species, occupant[i]);
    EXPECT_EQ(c.Species1, 3);
    EXPECT_EQ(c.Species2, 4);
    EXPECT_EQ(c.Fraction1, 0.3);
    EXPECT_DOUBLE_EQ(c.R.x, displaced[i].x);
    EXPECT_DOUBLE_EQ(c.R.y, displaced[i].y);
    EXPECT_DOUBLE_EQ(c.R.z, displaced[i].z);
    ++seen[occupant[i]];
  }
  // Both species occur among 40 sites with probabilities 0.3 and 0.7.
  int drawn[5] = {};
  for (int i = 0; i < 40; ++i) ++drawn[occupant[i]];
  EXPECT_GT(drawn[3], 0);
  EXPECT_GT(drawn[4], 0);
}

TEST_F(FindPartnersTest, SearchFollowsRotationsOfTheCrystal) {
  // Reference list: the origin and three sites off the path; the working list is its copy.
  crystal.Neighbours(0).Add(LatticeSite(2, 0, 0.0, 0.0, 0.0, 2, 1.0));
  crystal.Neighbours(0).Add(LatticeSite(2, 0, 0.0, 3.0, 0.3, 2, 1.0));
  crystal.Neighbours(0).Add(LatticeSite(2, 0, 0.2, 0.3, 3.5, 2, 1.0));
  crystal.Neighbours(0).Add(LatticeSite(2, 0, 0.5, -3.5, 0.2, 2, 1.0));
  crystal.Configure(1.5, kRadius, kL, kL, kL, kGhiLimit, 0.5);
  q.R = Vector3D(-4.0, 0.0, 0.0);
  q.Abs = Vector3D(46.0, 0.0, 0.0);

  ASSERT_EQ(Search(), 1);  // the site at the origin, 4 A ahead
  EXPECT_EQ(target.Candidates.At(1).R, Vector3D(0, 0, 0));

  // A quarter turn about z brings (0, 3, 0.3) to (-3, 0, 0.3), 1 A ahead: now the nearest.
  Matrix3 M;
  M.m[0][1] = -1.0;
  M.m[1][0] = 1.0;
  M.m[2][2] = 1.0;
  crystal.Rotate(M);
  target.Candidates.Clear();
  ASSERT_EQ(Search(), 1);
  EXPECT_NEAR(target.Candidates.At(1).R.x, -3.0, 1e-12);
  EXPECT_NEAR(target.Candidates.At(1).R.z, 0.3, 1e-12);

  crystal.Restore();
  target.Candidates.Clear();
  ASSERT_EQ(Search(), 1);
  EXPECT_EQ(target.Candidates.At(1).R, Vector3D(0, 0, 0));
}

}  // namespace
