#include "target/crystal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

#include "input/target_description.h"
#include "support/random.h"
#include "target/temp_dir.h"

namespace {

constexpr double kSi = 5.431;       // Angstrom
constexpr double kRadius = 2.7155;  // default InteractionRadius [Angstrom]
const double kPi = std::acos(-1.0);

struct Basis {
  double x, y, z;
  int type;
  int species = 1;
};

// Construction, MakeIt1 per basis atom, MakeCell, MakeNeighbors per basis atom, Configure.
Crystal BuildCrystal(const std::vector<Basis>& basis, double radius = kRadius) {
  const Vector3D cell(kSi, kSi, kSi);
  Crystal c(1.5, radius, cell, 0.1, 0.5);
  for (const Basis& b : basis) c.MakeIt1(b.x, b.y, b.z, b.type, b.species, b.species, 1.0);
  c.MakeCell(cell.x, cell.y, cell.z, 90, 90, 90);
  for (const Basis& b : basis) c.MakeNeighbors(b.x, b.y, b.z);
  c.Configure(1.5, radius, cell.x, cell.y, cell.z, 0.1, 0.5);
  return c;
}

const std::vector<Basis> kDiamond = {{0, 0, 0, kFaceCentered}, {0.25, 0.25, 0.25, kFaceCentered}};

std::vector<Vector3D> Positions(const List<LatticeSite>& sites) {
  std::vector<Vector3D> out;
  for (const LatticeSite& s : sites) out.push_back(s.R);
  return out;
}

// Distance from p to the central cell [-a/2, a/2] x [-b/2, b/2] x [-c/2, c/2].
double DistanceToCentralCell(const Vector3D& p, const Vector3D& cell) {
  const double dx = std::max(std::fabs(p.x) - 0.5 * cell.x, 0.0);
  const double dy = std::max(std::fabs(p.y) - 0.5 * cell.y, 0.0);
  const double dz = std::max(std::fabs(p.z) - 0.5 * cell.z, 0.0);
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

std::tuple<long, long, long> Key(const Vector3D& v) {
  return {std::lround(v.x * 1e6), std::lround(v.y * 1e6), std::lround(v.z * 1e6)};
}

}  // namespace

TEST(CrystalConstruction, SettingsAndDefaultCell) {
  Crystal c(1.5, 2.0, Vector3D(0, 0, 0), 0.25, 0.75);
  EXPECT_EQ(c.Cell, Vector3D(kSi, kSi, kSi));
  EXPECT_EQ(c.Radius, 2.0);
  EXPECT_EQ(c.Radius2, 4.0);
  EXPECT_EQ(c.Radius2b, 4.0);
  EXPECT_EQ(c.DefaultFlight, 0.25);
  EXPECT_EQ(c.Window, 0.75);
  EXPECT_EQ(c.SublatticeCount, -1);
  EXPECT_EQ(c.Sites().Count(), 0);
  EXPECT_EQ(c.Nearest.Species, 0);
  EXPECT_EQ(c.Nearest.R, kZeroVector);
  EXPECT_EQ(c.Nearest.Fraction1, 1.0);

  c.Configure(0.5, 3.0, 4.0, 5.0, 6.0, 0.5, 0.25);
  EXPECT_EQ(c.Cell, Vector3D(4.0, 5.0, 6.0));
  EXPECT_EQ(c.BlockSize, 0.5);
  EXPECT_EQ(c.Radius2, 9.0);
  EXPECT_EQ(c.Radius2b, 9.0);
  EXPECT_EQ(c.DefaultFlight, 0.5);
  EXPECT_EQ(c.Window, 0.25);
}

TEST(CrystalBlock, DiamondCellCountsVolumeAndDensity) {
  Crystal c(1.5, kRadius, Vector3D(kSi, kSi, kSi), 0.1, 0.5);
  EXPECT_EQ(c.MakeIt1(0, 0, 0, kFaceCentered, 1, 1, 1.0).Value(), 2 * 216 * 4 / 2);
  EXPECT_EQ(c.MakeIt1(0.25, 0.25, 0.25, kFaceCentered, 1, 1, 1.0).Value(), 2 * 216 * 4);
  EXPECT_EQ(c.Extent[0], 3);
  EXPECT_EQ(c.Extent[1], 3);
  EXPECT_EQ(c.Extent[2], 3);
  EXPECT_EQ(c.MakeCell(kSi, kSi, kSi, 90, 90, 90), 1728);
  EXPECT_EQ(c.SublatticeCount, -1);

  const double volume = kSi * kSi * kSi;
  EXPECT_NEAR(c.Volume, volume, 1e-12 * volume);
  EXPECT_NEAR(c.Density, 8.0 / volume * 1e24, 1e-12 * c.Density);
  EXPECT_NEAR(c.Density, 4.99e22, 0.01e22);
  // Sphere of the mean atomic volume: 4/3 pi r^3 = V / 8.
  const double r = std::cbrt(3.0 * volume / (4.0 * kPi * 8.0));
  EXPECT_NEAR(c.MeanRadius2, r * r, 1e-12);
}

TEST(CrystalBlock, SitesPerLatticeType) {
  // Block size N gives t = trunc(2N + 3) / 2 and (2t)^3 cells; each cell holds the primitive site
  // and the centred ones of the lattice type.
  struct Case {
    int type;
    double blockSize;
    int sitesPerCell;
  } cases[] = {{kPrimitive, 1.5, 1},
               {kBodyCentered, 1.5, 2},
               {kAEndCentered, 0.5, 2},
               {kBEndCentered, 1.5, 2},
               {kCEndCentered, 1.5, 2},
               {kFaceCentered, 0.5, 4},
               {7, 1.5, 1},
               {kFaceCentered, 2.0, 4}};
  for (const Case& k : cases) {
    Crystal c(k.blockSize, kRadius, Vector3D(kSi, kSi, kSi), 0.1, 0.5);
    const int t = static_cast<int>(std::trunc(2 * k.blockSize + 3)) / 2;
    EXPECT_EQ(c.MakeIt1(0, 0, 0, k.type, 1, 1, 1.0).Value(), 8 * t * t * t * k.sitesPerCell)
        << "type " << k.type << " block " << k.blockSize;
  }
}

TEST(CrystalBlock, SiteOrderFollowsTheBlockLoops) {
  // i (third axis, outer), j, k (first axis, inner) from -3; primitive site (x+k, y+j, z-i), then
  // the three face centres.
  Crystal c(1.5, kRadius, Vector3D(kSi, kSi, kSi), 0.1, 0.5);
  c.MakeIt1(0, 0, 0, kFaceCentered, 1, 1, 1.0);
  c.MakeIt1(0.25, 0.25, 0.25, kFaceCentered, 2, 3, 0.75);
  const Vector3D expected[] = {
      {-3, -3, 3}, {-2.5, -2.5, 3}, {-3, -2.5, 2.5}, {-2.5, -3, 2.5}, {-2, -3, 3}};
  for (int n = 0; n < 5; ++n) EXPECT_EQ(c.Sites().At(n + 1).R, expected[n]) << "site " << n + 1;
  const LatticeSite& second = c.Sites().At(865);  // first site of the second basis atom
  EXPECT_EQ(second.R, Vector3D(-2.75, -2.75, 2.75));
  EXPECT_EQ(second.Sublattice, 1);
  EXPECT_EQ(second.Species, 2);
  EXPECT_EQ(second.Species1, 2);
  EXPECT_EQ(second.Species2, 3);
  EXPECT_EQ(second.Fraction1, 0.75);
  EXPECT_EQ(c.Sites().At(864).Sublattice, 0);
}

TEST(CrystalBlock, CentredSitesSitAtTheLatticeOffsets) {
  using Offset = std::tuple<double, double, double>;
  struct Case {
    int type;
    std::set<Offset> offsets;  // fractional positions modulo one cell
  } cases[] = {
      {kPrimitive, {{0, 0, 0}}},
      {kBodyCentered, {{0, 0, 0}, {0.5, 0.5, 0.5}}},
      {kAEndCentered, {{0, 0, 0}, {0.5, 0.5, 0}}},
      {kBEndCentered, {{0, 0, 0}, {0, 0.5, 0.5}}},
      {kCEndCentered, {{0, 0, 0}, {0.5, 0, 0.5}}},
      {kFaceCentered, {{0, 0, 0}, {0.5, 0.5, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}}},
  };
  for (const Case& k : cases) {
    Crystal c(1.5, kRadius, Vector3D(kSi, kSi, kSi), 0.1, 0.5);
    c.MakeIt1(0, 0, 0, k.type, 1, 1, 1.0);
    std::set<Offset> found;
    for (const LatticeSite& s : c.Sites()) {
      found.insert(
          {s.R.x - std::floor(s.R.x), s.R.y - std::floor(s.R.y), s.R.z - std::floor(s.R.z)});
    }
    EXPECT_EQ(found, k.offsets) << "type " << k.type;
  }
}

TEST(CrystalBlock, BasisPositionsWrapIntoTheOriginCell) {
  // Fractions of 0.5 and more wrap to the negative side; the third coordinate changes sign.
  struct Case {
    Vector3D given, generated;
  } cases[] = {{{0.5, 0.75, 0.25}, {-0.5, -0.25, -0.25}},
               {{0.25, 0.5, 0.75}, {0.25, -0.5, 0.25}},
               {{0.49, 0.0, 0.5}, {0.49, 0.0, 0.5}},
               {{-0.75, 0.6, -0.5}, {0.25, -0.4, -0.5}}};
  for (const Case& k : cases) {
    Crystal c(1.5, kRadius, Vector3D(kSi, kSi, kSi), 0.1, 0.5);
    c.MakeIt1(k.given.x, k.given.y, k.given.z, kPrimitive, 1, 1, 1.0);
    // Cell i = j = k = 0 of the 6 x 6 x 6 block: (0 + 3) * 36 + (0 + 3) * 6 + (0 + 3) + 1.
    const Vector3D r = c.Sites().At(130).R;
    EXPECT_NEAR(r.x, k.generated.x, 1e-15);
    EXPECT_NEAR(r.y, k.generated.y, 1e-15);
    EXPECT_NEAR(r.z, k.generated.z, 1e-15);
  }
}

TEST(CrystalCell, RightAnglesGiveExactOrthogonalCoordinates) {
  const double a = 5.431, b = 6.02, c = 7.5;
  Crystal crystal(1.5, kRadius, Vector3D(a, b, c), 0.1, 0.5);
  for (const Basis& e : kDiamond) crystal.MakeIt1(e.x, e.y, e.z, e.type, 1, 1, 1.0);
  const std::vector<Vector3D> fractional = Positions(crystal.Sites());
  crystal.MakeCell(a, b, c, 90, 90, 90);
  const std::vector<Vector3D> cartesian = Positions(crystal.Sites());
  ASSERT_EQ(cartesian.size(), fractional.size());
  for (std::size_t n = 0; n < cartesian.size(); ++n) {
    // cos(90 degrees) is 6e-17, not 0: the clean-up must leave no residue at all.
    ASSERT_EQ(cartesian[n].x, a * fractional[n].x) << n;
    ASSERT_EQ(cartesian[n].y, b * fractional[n].y) << n;
    ASSERT_EQ(cartesian[n].z, c * fractional[n].z) << n;
  }
  EXPECT_NEAR(crystal.Volume, a * b * c, 1e-12 * a * b * c);
}

TEST(CrystalCell, ObliqueCellsKeepTheMetric) {
  struct Case {
    Vector3D cell, angles;
  } cases[] = {{{3.2, 3.2, 5.2}, {90, 90, 120}}, {{4.1, 5.3, 6.7}, {80, 95, 110}}};
  for (const Case& k : cases) {
    Crystal crystal(0.5, kRadius, k.cell, 0.1, 0.5);
    crystal.MakeIt1(0.1, 0.2, 0.3, kBodyCentered, 1, 1, 1.0);
    const std::vector<Vector3D> f = Positions(crystal.Sites());
    crystal.MakeCell(k.cell.x, k.cell.y, k.cell.z, k.angles.x, k.angles.y, k.angles.z);
    const std::vector<Vector3D> r = Positions(crystal.Sites());

    // Metric tensor G_ij = a_i a_j cos(angle between axes i and j).
    const double L[3] = {k.cell.x, k.cell.y, k.cell.z};
    const double ca = std::cos(k.angles.x * kPi / 180), cb = std::cos(k.angles.y * kPi / 180),
                 cg = std::cos(k.angles.z * kPi / 180);
    const double cosine[3][3] = {{1, cg, cb}, {cg, 1, ca}, {cb, ca, 1}};
    double G[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) G[i][j] = L[i] * L[j] * cosine[i][j];

    for (std::size_t n = 1; n < f.size(); n += 7) {
      const double d[3] = {f[n].x - f[0].x, f[n].y - f[0].y, f[n].z - f[0].z};
      double expected = 0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) expected += d[i] * G[i][j] * d[j];
      EXPECT_NEAR((r[n] - r[0]).Norm2(), expected, 1e-9 * expected) << n;
    }
    // Volume = sqrt(det G).
    const double det = G[0][0] * (G[1][1] * G[2][2] - G[1][2] * G[2][1]) -
                       G[0][1] * (G[1][0] * G[2][2] - G[1][2] * G[2][0]) +
                       G[0][2] * (G[1][0] * G[2][1] - G[1][1] * G[2][0]);
    EXPECT_NEAR(crystal.Volume, std::sqrt(det), 1e-9 * crystal.Volume);
  }
}

TEST(CrystalNeighbours, ListZeroIsTheSortedNeighbourhoodOfTheFirstAtom) {
  Crystal c(1.5, kRadius, Vector3D(kSi, kSi, kSi), 0.1, 0.5);
  for (const Basis& e : kDiamond) c.MakeIt1(e.x, e.y, e.z, e.type, 1, 1, 1.0);
  c.MakeCell(kSi, kSi, kSi, 90, 90, 90);
  const std::vector<Vector3D> block = Positions(c.Sites());
  for (const Basis& e : kDiamond) c.MakeNeighbors(e.x, e.y, e.z);
  c.Configure(1.5, kRadius, kSi, kSi, kSi, 0.1, 0.5);

  const std::vector<Vector3D> list0 = Positions(c.Neighbours(0));
  EXPECT_EQ(Positions(c.Sites()), list0);
  ASSERT_FALSE(list0.empty());
  EXPECT_EQ(list0.front(), kZeroVector);
  // Diamond: 4 nearest neighbours at a sqrt(3)/4.
  for (int n = 1; n <= 4; ++n) EXPECT_NEAR(list0[n].Norm(), kSi * std::sqrt(3.0) / 4, 1e-12);
  EXPECT_GT(list0[5].Norm(), kSi * std::sqrt(3.0) / 4 + 0.1);

  const double reach = kSi * std::sqrt(3.0) / 2 + kRadius;
  std::set<std::tuple<long, long, long>> inList;
  for (std::size_t n = 0; n < list0.size(); ++n) {
    EXPECT_LT(list0[n].Norm(), reach);
    if (n > 0) {
      EXPECT_LE(list0[n - 1].Norm2(), list0[n].Norm2());
    }
    inList.insert(Key(list0[n]));
  }
  // Every site of the block within Radius of some point of the central cell is in the list.
  int near = 0;
  for (const Vector3D& s : block) {
    if (DistanceToCentralCell(s, c.Cell) <= kRadius) {
      ++near;
      EXPECT_EQ(inList.count(Key(s)), 1u) << s;
    }
  }
  EXPECT_GT(near, 8);
  for (int k = 1; k < kMaxBasisAtoms; ++k) EXPECT_EQ(c.Neighbours(k).Count(), 0);
}

TEST(CrystalNeighbours, FirstAtomAtHalfCellKeepsTheWholeNeighbourhood) {
  // A simple cubic lattice looks the same from every site: the neighbourhood of a first basis atom
  // given at (0.5, 0.5, 0.5) must equal that of one at the origin. With a radius of 7 A the reach
  // (a sqrt(3)/2 + 7 = 2.16 a) takes in the lattice points two cells away, which the 6-cell block
  // holds on both sides only around the wrapped position (-0.5, -0.5, 0.5) of that atom.
  const double radius = 7.0;
  const Crystal atOrigin = BuildCrystal({{0, 0, 0, kPrimitive}}, radius);
  const Crystal atHalf = BuildCrystal({{0.5, 0.5, 0.5, kPrimitive}}, radius);
  std::set<std::tuple<long, long, long>> origin, half;
  for (const LatticeSite& s : atOrigin.Sites()) origin.insert(Key(s.R));
  for (const LatticeSite& s : atHalf.Sites()) half.insert(Key(s.R));
  EXPECT_EQ(half, origin);

  // Lattice vectors n a with |n a| < reach: |n|^2 <= 4 gives 1 + 6 + 12 + 8 + 6 points.
  const double reach = kSi * std::sqrt(3.0) / 2 + radius;
  int expected = 0;
  for (int i = -3; i <= 3; ++i) {
    for (int j = -3; j <= 3; ++j) {
      for (int k = -3; k <= 3; ++k) {
        const Vector3D p(i * kSi, j * kSi, k * kSi);
        if (p.Norm() >= reach) continue;
        ++expected;
        EXPECT_EQ(half.count(Key(p)), 1u) << p;
      }
    }
  }
  EXPECT_EQ(expected, 33);
  EXPECT_EQ(atHalf.Sites().Count(), expected);
}

TEST(CrystalRotation, RotateAndRestoreWorkFromTheReferenceList) {
  Crystal c = BuildCrystal(kDiamond);
  const std::vector<Vector3D> reference = Positions(c.Neighbours(0));
  const int count = c.Sites().Count();

  EXPECT_EQ(c.Rotate(Matrix3::Identity()), count);
  EXPECT_EQ(Positions(c.Sites()), reference);

  RandomGenerator generator;
  const Matrix3 M = RandomRotation(generator);
  Crystal copy = c;  // the engine's current crystal shares the sites of the stored one
  for (int pass = 0; pass < 2; ++pass) {  // a second rotation starts again from the reference
    EXPECT_EQ(c.Rotate(M), count);
    const std::vector<Vector3D> rotated = Positions(copy.Sites());
    for (int n = 0; n < count; ++n) {
      const Vector3D want = M * reference[n];
      ASSERT_NEAR(rotated[n].x, want.x, 1e-12);
      ASSERT_NEAR(rotated[n].y, want.y, 1e-12);
      ASSERT_NEAR(rotated[n].z, want.z, 1e-12);
      ASSERT_NEAR(rotated[n].Norm(), reference[n].Norm(), 1e-12);
    }
  }
  EXPECT_EQ(Positions(c.Neighbours(0)), reference);
  EXPECT_EQ(copy.Restore(), count);
  EXPECT_EQ(Positions(c.Sites()), reference);
}

TEST(CrystalLimits, ThirtyBasisAtomsAndNoMore) {
  Crystal c(0.0, kRadius, Vector3D(kSi, kSi, kSi), 0.1, 0.5);  // t = 1: 8 sites per atom
  for (int n = 0; n < kMaxBasisAtoms; ++n) c.MakeIt1(0.01 * n, 0, 0, kPrimitive, 1, 1, 1.0);
  EXPECT_EQ(c.Sites().Count(), 8 * kMaxBasisAtoms);
  EXPECT_EQ(c.Sites().At(8 * kMaxBasisAtoms).Sublattice, kMaxBasisAtoms - 1);
  const Result<int> extra = c.MakeIt1(0.5, 0, 0, kPrimitive, 1, 1, 1.0);
  ASSERT_FALSE(extra.Ok());
  EXPECT_EQ(extra.Failure().Status, 401);
  EXPECT_EQ(extra.Failure().Message,
            "# Error: Crystal::MakeIt1, Maximum number of lattice sites reached 30 30\n");
  EXPECT_EQ(c.Sites().Count(), 8 * kMaxBasisAtoms);  // no site added

  c.MakeCell(kSi, kSi, kSi, 90, 90, 90);
  for (int n = 0; n < kMaxBasisAtoms; ++n) ASSERT_FALSE(c.MakeNeighbors(0.01 * n, 0, 0));
  const MaybeError error = c.MakeNeighbors(0.5, 0, 0);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Status, 401);
  EXPECT_EQ(error->Message,
            "# Error: Crystal::MakeNeighbors, Maximum number of lattice sites reached\n");
}

TEST(CrystalXMol, FileLayout) {
  TempDir dir;
  List<Atom> atoms;
  atoms.Add(Atom("Si", 28.086, 14, 519));
  atoms.Add(Atom("B", 11.0, 5, 0));
  // ABC (1,0,0), FLAT (0,1,0): target z runs opposite to crystal z.
  Matrix3 frame;
  BuildCrystalFrame(frame, Vector3D(1, 0, 0), Vector3D(0, 1, 0), 0, 0, nullptr);

  // t = 1, a = 2: fractional sites (k, j, -i) for i, j, k in {-1, 0}, i outermost.
  Crystal c(0.0, kRadius, Vector3D(2, 2, 2), 0.1, 0.5);
  c.MakeIt1(0, 0, 0, kPrimitive, 2, 2, 1.0);
  c.MakeCell(2, 2, 2, 90, 90, 90);
  EXPECT_EQ(c.ShowToXMol(dir / "block.xyz", atoms, frame).Value(), 8);
  EXPECT_EQ(dir.Read("block.xyz"),
            "8\n\n"
            "B   -2.00000   -2.00000   -2.00000\n"
            "B    0.00000   -2.00000   -2.00000\n"
            "B   -2.00000    0.00000   -2.00000\n"
            "B    0.00000    0.00000   -2.00000\n"
            "B   -2.00000   -2.00000    0.00000\n"
            "B    0.00000   -2.00000    0.00000\n"
            "B   -2.00000    0.00000    0.00000\n"
            "B    0.00000    0.00000    0.00000\n");

  // Six significant digits, shortest of fixed and exponent notation, point always shown.
  frame = Matrix3::Identity();
  Crystal d;
  d.Sites().Add(LatticeSite(1, 0, 123456.7, -0.000123, 1.5e-7, 0, 1.0));
  d.Sites().Add(LatticeSite(1, 0, 5.431, 1e6, -2.5e12, 0, 1.0));
  EXPECT_EQ(d.ShowToXMol(dir / "numbers.xyz", atoms, frame).Value(), 2);
  EXPECT_EQ(dir.Read("numbers.xyz"),
            "2\n\n"
            "Si    123457. -0.000123000 1.50000e-07\n"
            "Si    5.43100 1.00000e+06 -2.50000e+12\n");

  const Result<int> missing = d.ShowToXMol(dir / "missing/dir/x.xyz", atoms, frame);
  ASSERT_FALSE(missing.Ok());
  EXPECT_EQ(missing.Failure().Status, 300);
  EXPECT_EQ(missing.Failure().Message, "# Error: Crystal::ShowToXMol, Can not open the file " +
                                           dir / "missing/dir/x.xyz" +
                                           ": No such file or directory\n");
}
