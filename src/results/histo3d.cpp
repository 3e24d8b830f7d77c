#include "results/histo3d.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "results/text_format.h"
#include "support/file_output.h"

namespace {

constexpr int kImages = 21;             // window images tried along each lateral axis
constexpr double kImageOffset = 10.5;   // image a is shifted by (a - 10.5) windows
constexpr double kCellFraction = 0.02;  // one cell of the 50-cell range
constexpr double kCmPerAngstrom = 1e8;  // [Angstrom/cm]
constexpr double kCm3PerAngstrom3 = 1e-24;
constexpr double kNmPerAngstrom = 0.1;

// Cell index of a coordinate measured from the grid start; a cell size that is not positive
// (every entry on one plane) puts everything into cell 0, and the entry at the maximum counts
// in the last cell.
int CellIndex(double offset, double size) {
  if (!(size > 0.0)) return 0;
  const double q = offset / size;
  if (!(q > 0.0)) return 0;
  if (q >= kHisto3DCells - 1) return kHisto3DCells - 1;
  return static_cast<int>(q);
}

}  // namespace

void Histo3D::Clear() {
  Ions.Clear();
  extent_ = Extent3D{};
}

void Histo3D::Add(double x, double y, double z, double weight, double distance) {
  Ions.Add(Ion3DEntry{x, y, z, weight, distance});
  if (x > extent_.XMax) extent_.XMax = x;
  if (y < extent_.YMin) extent_.YMin = y;
  if (y > extent_.YMax) extent_.YMax = y;
  if (z < extent_.ZMin) extent_.ZMin = z;
  if (z > extent_.ZMax) extent_.ZMax = z;
}

void Histo3D::AddFolded(const Vector3D& position, const Vector3D& origin, double weight,
                        double distance, double winY, double winZ) {
  const double oy = origin.y;
  const double oz = origin.z;
  for (int a = 0; a < kImages; ++a) {
    const double sy = (a - kImageOffset) * winY;
    if (!(-winY / 2 - oy <= sy && sy <= winY / 2 - oy)) continue;
    for (int b = 0; b < kImages; ++b) {
      const double sz = (b - kImageOffset) * winZ;
      if (-winZ / 2 - oz <= sz && sz <= winZ / 2 - oz) {
        Add(position.x, position.y + sy, position.z + sz, weight, distance);
      }
    }
  }
}

namespace {

// The grid of the 3D histogram: from depth 0 and the smallest lateral coordinates (0 at most)
// to the largest coordinates (0 at least), 50 cells along each axis [Angstrom].
struct Grid3D {
  double XMax = 0.0, YMin = 0.0, YMax = 0.0, ZMin = 0.0, ZMax = 0.0;
  double DX = 0.0, DY = 0.0, DZ = 0.0;  // cell sizes
};

Grid3D GridOf(const Extent3D& extent) {
  Grid3D g;
  g.XMax = extent.XMax;
  g.YMin = extent.YMin;
  g.YMax = extent.YMax;
  g.ZMin = extent.ZMin;
  g.ZMax = extent.ZMax;
  g.DX = g.XMax * kCellFraction;
  g.DY = (g.YMax - g.YMin) * kCellFraction;
  g.DZ = (g.ZMax - g.ZMin) * kCellFraction;
  return g;
}

// Weights binned on the grid, cells in depth-major order: cell (i, j, k) at (i * n + j) * n + k,
// n = kHisto3DCells.
struct BinnedWeights {
  std::vector<double> Cells;
  double Total = 0.0;    // weight of every entry
  double Outside = 0.0;  // weight of the entries in front of the surface (not binned)
};

std::size_t CellOffset(int i, int j, int k) {
  return (static_cast<std::size_t>(i) * kHisto3DCells + j) * kHisto3DCells + k;
}

// The weights of the entries of `ions` on the grid; the error of the store when they cannot be
// read back.
Result<BinnedWeights> BinWeights(const EntryStore<Ion3DEntry>& ions, const Grid3D& g) {
  BinnedWeights b;
  b.Cells.assign(static_cast<std::size_t>(kHisto3DCells) * kHisto3DCells * kHisto3DCells, 0.0);
  const bool read = ions.ForEach([&](const Ion3DEntry& e) {
    b.Total += e.Weight;
    if (e.PosX < 0.0) {
      b.Outside += e.Weight;
      return;
    }
    b.Cells[CellOffset(CellIndex(e.PosX, g.DX), CellIndex(e.PosY - g.YMin, g.DY),
                       CellIndex(e.PosZ - g.ZMin, g.DZ))] += e.Weight;
  });
  if (!read) return *ions.Failure();
  return b;
}

// The text form: a header (real and virtual ions, the share outside, the cell volume V in
// Angstrom^3) and one line per cell, x y z [nm] and the concentration (weight times F) [at/cm^3],
// a blank line after each row and each plane.
std::string CellsText(const BinnedWeights& b, const Grid3D& g, int virtualIons, double V,
                      double F) {
  std::string out = StringPrintf("# Real Ions    = %.1lf\n", b.Total);
  out += StringPrintf("# Virtual Ions = %d\n", virtualIons);
  out += StringPrintf("# Real Ions outside = %4.2lf %%\n", 100 * b.Outside / b.Total);
  out += StringPrintf("# Volume cell  = %lg cm^3\n", V * kCm3PerAngstrom3);
  out += "# Format:\n";
  out += "#   X (nm)     Y (nm)     Z (nm) Conc(at/cm^3)\n";
  for (int i = 0; i < kHisto3DCells; ++i) {
    for (int j = 0; j < kHisto3DCells; ++j) {
      for (int k = 0; k < kHisto3DCells; ++k) {
        out += StringPrintf("%10.2lf %10.2lf %10.2lf %13.4lg\n", i * g.DX * kNmPerAngstrom,
                            (j * g.DY + g.YMin) * kNmPerAngstrom,
                            (k * g.DZ + g.ZMin) * kNmPerAngstrom, b.Cells[CellOffset(i, j, k)] * F);
      }
      out += "\n";
    }
    out += "\n";
  }
  return out;
}

}  // namespace

MaybeError Histo3D::Save(const std::string& dir, int species, double dose, double windowArea,
                         bool text) const {
  const Grid3D g = GridOf(extent_);
  Result<BinnedWeights> binned = BinWeights(Ions, g);
  if (!binned.Ok()) return binned.Failure();
  BinnedWeights& b = binned.Value();
  if (!(b.Total > 0.0)) return Error{403, "RealIons <=0\n"};
  const double V = g.DX * g.DY * g.DZ;  // cell volume [Angstrom^3]
  // Concentration per unit weight [at/cm^3]; a grid with a flat axis has no volume and its
  // cells are written as zero.
  const double F = V > 0.0 ? (dose / b.Total) * windowArea / V * kCmPerAngstrom : 0.0;

  if (text) {
    MaybeError error =
        SaveResultFile(OutputPath(dir, StringPrintf("Ion.%02d.histo3D.dat", species)),
                       CellsText(b, g, static_cast<int>(Ions.Count()), V, F),
                       "# Error: Histo3D::Save, Can't write ");
    if (error) return error;
  }

  for (double& c : b.Cells) c *= F;
  const std::int32_t shape[3] = {kHisto3DCells, kHisto3DCells, kHisto3DCells};
  const double bounds[6] = {0.0, g.XMax, g.YMin, g.YMax, g.ZMin, g.ZMax};
  return SaveResultFile(OutputPath(dir, StringPrintf("Ion.%02d.histo3D.bin", species)),
                        {{shape, sizeof shape},
                         {bounds, sizeof bounds},
                         {b.Cells.data(), b.Cells.size() * sizeof(double)}},
                        "# Error: Histo3D::Save, Can't write ");
}

MaybeError Histo3D::SaveCoordinates(const std::string& dir, int species, double dose) const {
  std::string out = "# Format\n";
  out += "#    X (A)      Y (A)      Z (A) Stat. Weigth Dist. travel. (A)\n";
  double total = 0.0;
  const bool read = Ions.ForEach([&](const Ion3DEntry& e) {
    out += StringPrintf("%10.2lf %10.2lf %10.2lf %12.6lf %10.2lf\n", e.PosX, e.PosY, e.PosZ,
                        e.Weight, e.Distance);
    total += e.Weight;
  });
  if (!read) return Ions.Failure();
  out += "# Dose (at/cm^2) Real_Ions Virtual_Ions\n";
  out += StringPrintf("# %14g %9.0lf %12d\n", dose, total, static_cast<int>(Ions.Count()));
  return SaveResultFile(OutputPath(dir, StringPrintf("Ion.%02d.coordinates.dat", species)), out,
                        "# Error: Histo3D::SaveCoordinates, Can't write ");
}

std::optional<double> LateralStraggle(const Histo3D& positions, double winY, double winZ,
                                      bool randomEntries) {
  // Weighted sums of the lateral coordinates and their squares, in one pass over the store.
  double w = 0.0, sy = 0.0, sz = 0.0, syy = 0.0, szz = 0.0;
  const bool read = positions.Ions.ForEach([&](const Ion3DEntry& e) {
    if (!(e.PosX >= 0.0)) return;
    w += e.Weight;
    sy += e.Weight * e.PosY;
    sz += e.Weight * e.PosZ;
    syy += e.Weight * e.PosY * e.PosY;
    szz += e.Weight * e.PosZ * e.PosZ;
  });
  if (!read || !(w > 0.0)) return std::nullopt;
  const double my = sy / w, mz = sz / w;
  double variance = 0.5 * (syy / w - my * my + szz / w - mz * mz);  // [Angstrom^2]
  if (randomEntries) variance -= (winY * winY + winZ * winZ) / 24.0;
  return std::sqrt(std::max(variance, 0.0)) * kNmPerAngstrom;
}
