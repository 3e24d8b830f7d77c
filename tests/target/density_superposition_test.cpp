#include "target/density_superposition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "input/target_description.h"
#include "target/crystal.h"
#include "target/temp_dir.h"

namespace {

constexpr double kSi = 5.431;    // Angstrom
constexpr double kGaAs = 5.653;  // Angstrom
constexpr int kN = kIADSPoints;

// Radial tables by species number 0..10 (species 0 and unread slots stay empty).
using RadialSet = std::vector<EDT1D>;

std::unique_ptr<RadialSet> ReadShipped(const std::vector<std::pair<int, const char*>>& files) {
  ScopedEdtDir edt(ShippedDensityDir());
  auto set = std::make_unique<RadialSet>(11);
  for (const auto& [species, file] : files) (*set)[species].ReadTable(file);
  return set;
}

struct Entry {
  double x, y, z;
  int species1, species2;
  double fraction1;
};

Crystal BuildCrystal(Vector3D cell, const std::vector<Entry>& basis, int type = kFaceCentered) {
  Crystal c(1.5, 2.7155, cell, 0.1, 0.5);
  for (const Entry& e : basis) c.MakeIt1(e.x, e.y, e.z, type, e.species1, e.species2, e.fraction1);
  c.MakeCell(cell.x, cell.y, cell.z, 90, 90, 90);
  for (const Entry& e : basis) c.MakeNeighbors(e.x, e.y, e.z);
  c.Configure(1.5, 2.7155, cell.x, cell.y, cell.z, 0.1, 0.5);
  return c;
}

// Reference: the superposition summed directly with EDT1D::Density over the crystal's sites. On
// a nucleus (r = 0) the site adds its density's limit r -> 0+.
double DirectSum(const Crystal& c, const RadialSet& radial, const Vector3D& p) {
  double sum = 0.0;
  for (const LatticeSite& s : c.Sites()) {
    const double r = std::max((p - s.R).Norm(), 1e-300);
    if (s.Fraction1 == 1.0) {
      sum += radial[s.Species].Density(r);
    } else {
      sum += s.Fraction1 * radial[s.Species1].Density(r) +
             (1.0 - s.Fraction1) * radial[s.Species2].Density(r);
    }
  }
  return sum;
}

Vector3D Node(const EDT& t, int i, int j, int k) {
  return {-0.5 * t.Lx + i * t.Lx / t.Nx, -0.5 * t.Ly + j * t.Ly / t.Ny,
          -0.5 * t.Lz + k * t.Lz / t.Nz};
}

class Superposition : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    si_ = ReadShipped({{1, "N14.den"}}).release();
    siCrystal_ = new Crystal(
        BuildCrystal({kSi, kSi, kSi}, {{0, 0, 0, 1, 1, 1.0}, {0.25, 0.25, 0.25, 1, 1, 1.0}}));
    FillIADS(*siCrystal_, si_->data(), nullptr);

    // Zincblende GaAs with a mixed second sublattice: 70 % As, 30 % Ga.
    gaAs_ = ReadShipped({{1, "N31.den"}, {2, "N33.den"}}).release();
    gaAsCrystal_ = new Crystal(
        BuildCrystal({kGaAs, kGaAs, kGaAs}, {{0, 0, 0, 1, 1, 1.0}, {0.25, 0.25, 0.25, 2, 1, 0.7}}));
    FillIADS(*gaAsCrystal_, gaAs_->data(), nullptr);
  }
  static void TearDownTestSuite() {
    delete si_;
    delete siCrystal_;
    delete gaAs_;
    delete gaAsCrystal_;
  }

  static RadialSet* si_;
  static Crystal* siCrystal_;
  static RadialSet* gaAs_;
  static Crystal* gaAsCrystal_;
};
RadialSet* Superposition::si_ = nullptr;
Crystal* Superposition::siCrystal_ = nullptr;
RadialSet* Superposition::gaAs_ = nullptr;
Crystal* Superposition::gaAsCrystal_ = nullptr;

}  // namespace

TEST(RadialDensityLookup, MatchesTheTableInterpolation) {
  std::unique_ptr<RadialSet> set = ReadShipped({{1, "N14.den"}, {2, "N79.den"}});
  std::mt19937_64 engine(7);
  for (int species : {1, 2}) {
    const EDT1D& t = (*set)[species];
    const RadialDensityLookup lookup(t);
    std::vector<double> radii = {1e-12,       0.5 * t.Radius[1],      t.Radius[1],
                                 t.Radius[2], 1.5 * t.Radius[t.Last], t.Radius[t.Last - 1]};
    for (int row = 1; row <= t.Last; ++row) {  // on every row and between rows
      radii.push_back(t.Radius[row]);
      if (row < t.Last) radii.push_back(0.5 * (t.Radius[row] + t.Radius[row + 1]));
    }
    std::uniform_real_distribution<double> logR(std::log(1e-6), std::log(30.0));
    for (int n = 0; n < 20000; ++n) radii.push_back(std::exp(logR(engine)));
    for (double r : radii) {
      const double want = t.Density(r);
      ASSERT_GT(want, 0.0);
      ASSERT_NEAR(lookup.Density(r), want, 1e-12 * want) << "species " << species << " r " << r;
    }
    // On the nucleus: the limit r -> 0+, not the 0 that EDT1D::Density gives for r <= 0.
    EXPECT_EQ(t.Density(0.0), 0.0);
    EXPECT_NEAR(lookup.Density(0.0), t.Density(1e-300), 1e-12 * t.Density(1e-300));
  }
  EXPECT_EQ(RadialDensityLookup(EDT1D()).Density(1.0), 0.0);  // a table never read
}

TEST_F(Superposition, TableEqualsTheDirectSumOverTheSites) {
  // A body-centred cell with three different sides, so that no axis can stand in for another.
  Crystal oblong = BuildCrystal({4.0, 4.6, 5.2}, {{0.1, 0.2, 0.3, 1, 1, 1.0}}, kBodyCentered);
  FillIADS(oblong, si_->data(), nullptr);

  // Every 5th node along each axis, offset so that the sample holds the nucleus node (56, 56, 56).
  for (const auto& [crystal, radial] :
       {std::pair{siCrystal_, si_}, std::pair{gaAsCrystal_, gaAs_}, std::pair{&oblong, si_}}) {
    const EDT& t = *crystal->Density3D;
    ASSERT_EQ(t.Nx, kN);
    ASSERT_EQ(t.Ny, kN);
    ASSERT_EQ(t.Nz, kN);
    EXPECT_EQ(t.Lx, crystal->Cell.x);
    EXPECT_EQ(t.Ly, crystal->Cell.y);
    EXPECT_EQ(t.Lz, crystal->Cell.z);
    double worst = 0.0;
    for (int i = 1; i < kN; i += 5) {
      for (int j = 1; j < kN; j += 5) {
        for (int k = 1; k < kN; k += 5) {
          const double want = DirectSum(*crystal, *radial, Node(t, i, j, k));
          worst = std::max(worst, std::fabs(t.At(i, j, k) - want) / want);
        }
      }
    }
    EXPECT_LT(worst, 1e-10);
  }
}

TEST_F(Superposition, FaceCentredCellsAreFoldedOthersKeptWhole) {
  // Diamond and zincblende repeat under the face-centred translations, so their single-precision
  // copy is folded to a quarter; a body-centred cubic cell, an fcc cell with different sides and
  // a diamond grid with one node changed by 2 % are copied whole. Whole, the radius at a point is
  // that of the density interpolated in the double-precision grid to float rounding; folded, to
  // the grid's own difference between images (its sum over a finite neighbourhood of the cell
  // misses a little more of the far atoms' density at the cell's corners: at most 0.4 %).
  Crystal bcc = BuildCrystal({kSi, kSi, kSi}, {{0.1, 0.2, 0.3, 1, 1, 1.0}}, kBodyCentered);
  FillIADS(bcc, si_->data(), nullptr);
  Crystal oblong = BuildCrystal({4.0, 4.6, 5.2}, {{0, 0, 0, 1, 1, 1.0}});
  FillIADS(oblong, si_->data(), nullptr);
  EDT broken = *siCrystal_->Density3D;
  broken.Set(3, 70, 101, broken.At(3, 70, 101) * 1.02);

  const struct {
    const char* name;
    const EDT& grid;
    bool folded;
    double agreement;  // relative, of the radius
  } cases[] = {{"Si", *siCrystal_->Density3D, true, 0.004 / 3},
               {"GaAs", *gaAsCrystal_->Density3D, true, 0.004 / 3},
               {"bcc", *bcc.Density3D, false, 3e-7},
               {"oblong fcc", *oblong.Density3D, false, 3e-7},
               {"Si with one node changed", broken, false, 3e-7}};
  const auto rs = [](double n) {
    return std::cbrt(3.0 / (4.0 * 3.14159265358979323846 * n)) / 0.529177210903;
  };
  std::mt19937_64 engine(12);
  for (const auto& c : cases) {
    const EDT& t = c.grid;
    EXPECT_EQ(t.CopyIsFolded(), c.folded) << c.name;
    std::uniform_real_distribution<double> x(-2.5 * t.Lx, 2.5 * t.Lx), y(-2.5 * t.Ly, 2.5 * t.Ly),
        z(-2.5 * t.Lz, 2.5 * t.Lz);
    double worst = 0.0;
    for (int n = 0; n < 20000; ++n) {
      const Vector3D p(x(engine), y(engine), z(engine));
      const double want = rs(t.Density(p.x, p.y, p.z));
      worst = std::max(worst, std::fabs(t.OneElectronRadius(p.x, p.y, p.z) - want) / want);
    }
    EXPECT_LT(worst, c.agreement) << c.name;
  }
}

TEST_F(Superposition, SiliconCellHoldsItsElectronsAndPeaksAtTheNuclei) {
  const Crystal& c = *siCrystal_;
  const EDT& t = *c.Density3D;
  const double h = kSi / kN;
  const double voxel = c.Volume / (double(kN) * kN * kN);

  // Atom nodes: the sites of the neighbourhood inside the cell [-a/2, a/2)^3 (all on nodes, since
  // the diamond positions are multiples of a/4 = 28 h).
  std::vector<std::array<int, 3>> atoms;
  for (const LatticeSite& s : c.Sites()) {
    const double f[3] = {s.R.x / h + kN / 2, s.R.y / h + kN / 2, s.R.z / h + kN / 2};
    if (std::min({f[0], f[1], f[2]}) < -1e-9 || std::max({f[0], f[1], f[2]}) > kN - 0.5) continue;
    std::array<int, 3> node;
    for (int d = 0; d < 3; ++d) {
      node[d] = static_cast<int>(std::lround(f[d]));
      ASSERT_NEAR(f[d], node[d], 1e-9);
    }
    atoms.push_back(node);
  }
  ASSERT_EQ(atoms.size(), 8u);  // 8 atoms per diamond cell

  // Each atom node is a strict local maximum over its 26 neighbours (periodic cell), and the
  // largest value of the table sits on one of them.
  auto at = [&](int i, int j, int k) { return t.At((i + kN) % kN, (j + kN) % kN, (k + kN) % kN); };
  for (const auto& a : atoms) {
    const double peak = at(a[0], a[1], a[2]);
    for (int di = -1; di <= 1; ++di) {
      for (int dj = -1; dj <= 1; ++dj) {
        for (int dk = -1; dk <= 1; ++dk) {
          if (di == 0 && dj == 0 && dk == 0) continue;
          ASSERT_LT(at(a[0] + di, a[1] + dj, a[2] + dk), peak);
        }
      }
    }
  }
  const double maximum = *std::max_element(t.Grid.begin(), t.Grid.end());
  EXPECT_EQ(maximum, t.At(kN / 2, kN / 2, kN / 2));
  // The first atom sits exactly on the centre node and receives its full central density.
  EXPECT_GT(maximum, (*si_)[1].Density(1e-300));

  // Charge: 8 atoms of 14 electrons. The superposition integrated on nodes shifted half a step
  // away from the nuclei (where the 1s cusp, narrower than a step, is not sampled) ...
  const RadialDensityLookup rho((*si_)[1]);
  std::vector<Vector3D> sites;
  for (const LatticeSite& s : c.Sites()) sites.push_back(s.R);
  double shifted = 0.0;
  for (int i = 0; i < kN; ++i)
    for (int j = 0; j < kN; ++j)
      for (int k = 0; k < kN; ++k) {
        const Vector3D p((i - kN / 2 + 0.5) * h, (j - kN / 2 + 0.5) * h, (k - kN / 2 + 0.5) * h);
        for (const Vector3D& s : sites) shifted += rho.Density((p - s).Norm());
      }
  EXPECT_NEAR(shifted * voxel, 8 * 14, 0.03 * 8 * 14);

  // ... while the table itself samples every nucleus on a node: its node sum exceeds the charge
  // by at most the central density of the 8 nuclei times the node volume.
  double sum = 0.0;
  for (double v : t.Grid) sum += v;
  const double nucleusNode = (*si_)[1].Density(1e-300) * voxel;  // about 1.5 electrons
  EXPECT_GT(sum * voxel, 0.97 * 8 * 14);
  EXPECT_LT(sum * voxel, 1.03 * 8 * 14 + 8 * nucleusNode);
}
