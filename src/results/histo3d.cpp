#include "results/histo3d.h"

#include <cstdint>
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
}

void Histo3D::Add(double x, double y, double z, double weight, double distance) {
  Ions.Add(Ion3DEntry{x, y, z, weight, distance});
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

MaybeError Histo3D::Save(const std::string& dir, int species, double dose, double windowArea,
                         bool text) const {
  // Cells in depth-major order: cell (i, j, k) at (i * n + j) * n + k, n = kHisto3DCells.
  constexpr int n = kHisto3DCells;
  std::vector<double> cells(static_cast<std::size_t>(n) * n * n, 0.0);
  const auto cell = [&cells](int i, int j, int k) -> double& { return cells[(i * n + j) * n + k]; };
  double xMax = 0.0, yMin = 0.0, yMax = 0.0, zMin = 0.0, zMax = 0.0;
  for (const Ion3DEntry& e : Ions) {
    if (e.PosX > xMax) xMax = e.PosX;
    if (e.PosY < yMin) yMin = e.PosY;
    if (e.PosY > yMax) yMax = e.PosY;
    if (e.PosZ < zMin) zMin = e.PosZ;
    if (e.PosZ > zMax) zMax = e.PosZ;
  }
  const double dX = xMax * kCellFraction;
  const double dY = (yMax - yMin) * kCellFraction;
  const double dZ = (zMax - zMin) * kCellFraction;
  double total = 0.0;
  double outside = 0.0;
  for (const Ion3DEntry& e : Ions) {
    total += e.Weight;
    if (e.PosX < 0.0) {
      outside += e.Weight;
      continue;
    }
    cell(CellIndex(e.PosX, dX), CellIndex(e.PosY - yMin, dY), CellIndex(e.PosZ - zMin, dZ)) +=
        e.Weight;
  }
  if (!(total > 0.0)) return Error{403, "RealIons <=0\n"};
  const double V = dX * dY * dZ;  // cell volume [Angstrom^3]
  // Concentration per unit weight [at/cm^3]; a grid with a flat axis has no volume and its
  // cells are written as zero.
  const double F = V > 0.0 ? (dose / total) * windowArea / V * kCmPerAngstrom : 0.0;

  if (text) {
    std::string out = StringPrintf("# Real Ions    = %.1lf\n", total);
    out += StringPrintf("# Virtual Ions = %d\n", Ions.Count());
    out += StringPrintf("# Real Ions outside = %4.2lf %%\n", 100 * outside / total);
    out += StringPrintf("# Volume cell  = %lg cm^3\n", V * kCm3PerAngstrom3);
    out += "# Format:\n";
    out += "#   X (nm)     Y (nm)     Z (nm) Conc(at/cm^3)\n";
    for (int i = 0; i < kHisto3DCells; ++i) {
      for (int j = 0; j < kHisto3DCells; ++j) {
        for (int k = 0; k < kHisto3DCells; ++k) {
          out += StringPrintf("%10.2lf %10.2lf %10.2lf %13.4lg\n", i * dX * kNmPerAngstrom,
                              (j * dY + yMin) * kNmPerAngstrom, (k * dZ + zMin) * kNmPerAngstrom,
                              cell(i, j, k) * F);
        }
        out += "\n";
      }
      out += "\n";
    }
    MaybeError error =
        SaveResultFile(OutputPath(dir, StringPrintf("Ion.%02d.histo3D.dat", species)), out,
                       "# Error: Histo3D::Save, Can't write ");
    if (error) return error;
  }

  for (double& c : cells) c *= F;
  const std::int32_t shape[3] = {kHisto3DCells, kHisto3DCells, kHisto3DCells};
  const double bounds[6] = {0.0, xMax, yMin, yMax, zMin, zMax};
  return SaveResultFile(OutputPath(dir, StringPrintf("Ion.%02d.histo3D.bin", species)),
                        {{shape, sizeof shape},
                         {bounds, sizeof bounds},
                         {cells.data(), cells.size() * sizeof(double)}},
                        "# Error: Histo3D::Save, Can't write ");
}

MaybeError Histo3D::SaveCoordinates(const std::string& dir, int species, double dose) const {
  std::string out = "# Format\n";
  out += "#    X (A)      Y (A)      Z (A) Stat. Weigth Dist. travel. (A)\n";
  double total = 0.0;
  for (const Ion3DEntry& e : Ions) {
    out += StringPrintf("%10.2lf %10.2lf %10.2lf %12.6lf %10.2lf\n", e.PosX, e.PosY, e.PosZ,
                        e.Weight, e.Distance);
    total += e.Weight;
  }
  out += "# Dose (at/cm^2) Real_Ions Virtual_Ions\n";
  out += StringPrintf("# %14g %9.0lf %12d\n", dose, total, Ions.Count());
  return SaveResultFile(OutputPath(dir, StringPrintf("Ion.%02d.coordinates.dat", species)), out,
                        "# Error: Histo3D::SaveCoordinates, Can't write ");
}
