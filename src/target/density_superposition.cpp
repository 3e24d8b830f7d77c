#include "target/density_superposition.h"

#include <chrono>
#include <iomanip>
#include <ostream>
#include <limits>

#include "physics/table_files.h"
#include "target/crystal.h"

namespace {
constexpr int kLookupBins = 16384;  // uniform bins between r = 0 and the last-but-one table row
constexpr int kRadialTables = 11;   // species numbers 0..10

// Interval end row of EDT1D::Density at distance r: the same bisection over rows 1..last.
int BisectRow(const EDT1D& t, double r) {
  int lo = t.Last, hi = 1;
  while (lo - hi > 1) {
    const int mid = (lo + hi) / 2;
    if (r >= t.Radius[mid]) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return lo > t.Last ? t.Last : lo;
}
}  // namespace

RadialDensityLookup::RadialDensityLookup(const EDT1D& table) {
  last_ = table.Last;
  if (last_ < 2 || last_ >= EDT1D::kMaxRows) return;  // not read: EDT1D::Density gives 0
  const int firstEnd = 2;  // rows 1 and 2 serve below Radius[2]; row 0 is never used
  radius_.assign(table.Radius, table.Radius + last_ + 1);
  logRho_.assign(table.LogRho, table.LogRho + last_ + 1);
  slope_.assign(last_ + 1, 0.0);
  for (int lo = firstEnd; lo <= last_; ++lo) {
    const double dr = radius_[lo] - radius_[lo - 1];
    if (!(dr > 0.0)) return;  // radii must ascend
    slope_[lo] = (logRho_[lo] - logRho_[lo - 1]) / dr;
  }
  usable_ = true;
  // Beyond the last-but-one row the last interval is extrapolated: no row ends it.
  radius_[last_] = std::numeric_limits<double>::infinity();
  centre_ = std::exp(logRho_[firstEnd - 1] - radius_[firstEnd - 1] * slope_[firstEnd]);

  const double span = radius_[last_ - 1];
  if (span > 0.0) {
    bins_ = kLookupBins;
    inverseBin_ = bins_ / span;
    binStart_.resize(bins_);
    for (int b = 0; b < bins_; ++b) {
      // One row below the bisection result at the bin's lower edge, so that rounding of
      // r * inverseBin_ can never start the forward walk past the right row.
      const int lo = BisectRow(table, b / inverseBin_);
      binStart_[b] = lo > firstEnd ? lo - 1 : firstEnd;
    }
  }
}

namespace {
// Radial density lookups of the species present, by species number, built on first use.
// Species 0 (an empty second species) and numbers without a table add nothing.
class SpeciesLookups {
 public:
  explicit SpeciesLookups(const EDT1D radial[])
      : radial_(radial), lookup_(kRadialTables), built_(kRadialTables, false) {}

  const RadialDensityLookup* For(int species) {
    if (species < 1 || species >= kRadialTables) return &none_;
    if (!built_[species]) {
      lookup_[species] = RadialDensityLookup(radial_[species]);
      built_[species] = true;
    }
    return &lookup_[species];
  }

 private:
  const EDT1D* radial_;
  const RadialDensityLookup none_;
  std::vector<RadialDensityLookup> lookup_;
  std::vector<bool> built_;
};

// Sites of one species (Fraction1 = 1), positions as flat arrays, with the squared distances of
// the current node plane (x) and node row (x, y) kept per site.
struct PureSites {
  std::vector<double> x, y, z;
  std::vector<const RadialDensityLookup*> rho;
  std::vector<double> dx2, dxy2;
};

// Sites shared by two species (fraction f of the first), laid out as PureSites.
struct MixedSites {
  std::vector<double> x, y, z, f;
  std::vector<const RadialDensityLookup*> rho1, rho2;
  std::vector<double> dx2, dxy2;
};

// Splits the crystal's sites into pure and mixed ones.
void SplitSites(const Crystal& crystal, SpeciesLookups& lookups, PureSites& pure,
                MixedSites& mixed) {
  for (const LatticeSite& s : crystal.Sites()) {
    if (s.Fraction1 == 1.0) {
      pure.x.push_back(s.R.x);
      pure.y.push_back(s.R.y);
      pure.z.push_back(s.R.z);
      pure.rho.push_back(lookups.For(s.Species));
    } else {
      mixed.x.push_back(s.R.x);
      mixed.y.push_back(s.R.y);
      mixed.z.push_back(s.R.z);
      mixed.f.push_back(s.Fraction1);
      mixed.rho1.push_back(lookups.For(s.Species1));
      mixed.rho2.push_back(lookups.For(s.Species2));
    }
  }
  pure.dx2.resize(pure.x.size());
  pure.dxy2.resize(pure.x.size());
  mixed.dx2.resize(mixed.x.size());
  mixed.dxy2.resize(mixed.x.size());
}

// The squared x distances of every site from the node plane at x.
template <class Sites>
void SetPlane(Sites& sites, double x) {
  for (std::size_t s = 0; s < sites.x.size(); ++s) {
    sites.dx2[s] = (x - sites.x[s]) * (x - sites.x[s]);
  }
}

// The squared distances in (x, y) of every site from the node row at y of the current plane.
template <class Sites>
void SetRow(Sites& sites, double y) {
  for (std::size_t s = 0; s < sites.x.size(); ++s) {
    sites.dxy2[s] = sites.dx2[s] + (y - sites.y[s]) * (y - sites.y[s]);
  }
}

// Superposed density [electrons/Angstrom^3] at the node z of the current row: the sum over the
// pure sites, then over the mixed sites weighted by their fractions.
double NodeDensity(const PureSites& pure, const MixedSites& mixed, double z) {
  double sum = 0.0;
  for (std::size_t s = 0; s < pure.x.size(); ++s) {
    const double dz = z - pure.z[s];
    sum += pure.rho[s]->Density(std::sqrt(pure.dxy2[s] + dz * dz));
  }
  for (std::size_t s = 0; s < mixed.x.size(); ++s) {
    const double dz = z - mixed.z[s];
    const double r = std::sqrt(mixed.dxy2[s] + dz * dz);
    const double f = mixed.f[s];
    sum += f * mixed.rho1[s]->Density(r) + (1.0 - f) * mixed.rho2[s]->Density(r);
  }
  return sum;
}
}  // namespace

MaybeError FillIADS(Crystal& crystal, const EDT1D radial[], std::ostream* progress) {
  const int n = kIADSPoints;
  const Vector3D cell = crystal.Cell;
  EDT& table = *crystal.Density3D;
  if (MaybeError error = table.Create(cell.x, cell.y, cell.z, n, n, n)) return error;

  SpeciesLookups lookups(radial);
  PureSites pure;
  MixedSites mixed;
  SplitSites(crystal, lookups, pure, mixed);

  // Node (i, j, k) at -L/2 + i L/n per axis, written as (i - n/2) L/n so that the centre node
  // lies exactly on the first basis atom.
  const double hx = cell.x / n, hy = cell.y / n, hz = cell.z / n;
  const double half = 0.5 * n;
  for (int i = 0; i < n; ++i) {
    const double x = (i - half) * hx;
    SetPlane(pure, x);
    SetPlane(mixed, x);
    for (int j = 0; j < n; ++j) {
      const double y = (j - half) * hy;
      SetRow(pure, y);
      SetRow(mixed, y);
      for (int k = 0; k < n; ++k) table.Set(i, j, k, NodeDensity(pure, mixed, (k - half) * hz));
    }
    if (progress != nullptr) {
      *progress << std::setw(8) << (n - i) << "\b\b\b\b\b\b\b\b" << std::flush;
    }
  }
  return {};
}

MaybeError MakeIADS(Crystal& crystal, const std::string& name, const EDT1D radial[],
                    const MessageStreams& messages) {
  const auto start = std::chrono::steady_clock::now();
  if (MaybeError error = FillIADS(crystal, radial, &messages.Err)) return error;
  const std::string path = DensityDirectory() + name;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  messages.Err << "# " << seconds << " seconds\n";
  return crystal.Density3D->SaveBinTable3D(path, messages.Out);
}
