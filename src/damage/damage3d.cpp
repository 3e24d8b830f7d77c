#include "damage/damage3d.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>

#include "damage/regrid.h"
#include "support/file_output.h"


namespace {

constexpr int kMiddleLateralCell = 10;  // the lateral cell below the implantation window
constexpr float kRangeToCell = 0.01f;   // 100 depth cells per range

bool SameDepthRange(const Grid3D& a, const Grid3D& b) {
  return a.ZMin == b.ZMin && a.ZMax == b.ZMax && a.DZ == b.DZ;
}

void CopyDepthRange(const Grid3D& from, Grid3D& to) {
  to.ZMin = from.ZMin;
  to.ZMax = from.ZMax;
  to.DZ = from.DZ;
}

bool HasDepthRange(const Grid3D& g, float zmin, float zmax, float dz) {
  return g.ZMin == zmin && g.ZMax == zmax && g.DZ == dz;
}

bool IsIdentity(float factor, float increment) { return factor == 1.0f && increment == 0.0f; }

}  // namespace

void DamageMaps::Clear() {
  Cells.clear();
  Factor.clear();
  Increment.clear();
}

void DamageMaps::Add(std::int32_t cell, float factor, float increment) {
  Cells.push_back(cell);
  Factor.push_back(factor);
  Increment.push_back(increment);
}

void Grid3D::SetGeometry(float zmin, float zmax, float halfY, float halfZ) {
  ZMin = zmin;
  ZMax = zmax;
  DZ = (zmax - zmin) * kRangeToCell;
  HalfY = halfY;
  HalfZ = halfZ;
  WY = 2.0f * halfY / kDamageLateralCells;
  WZ = 2.0f * halfZ / kDamageLateralCells;
}

void Grid3D::Fill(float value) {
  Data.assign(kDamageCells, value);
}

bool Grid3D::Rebin(float a, float b) {
  const float e = (b - a) * kRangeToCell;
  if (e < DZ || !(e > 0.0f)) return false;
  // Column by column through a copy of the column; a column of zeros stays zeros (the deposits
  // all go to the column below the window, so nearly every column is empty). The columns that
  // hold a value are found first in one pass over the cells in memory order, which runs on
  // vectors, in place of a strided read of every column.
  unsigned filled[kDamageDepthStride] = {};
  for (int iz = 0; iz < kDamageDepthCells; ++iz) {
    const float* row = Data.data() + iz * kDamageDepthStride;
    for (std::size_t column = 0; column < kDamageDepthStride; ++column) {
      filled[column] |= row[column] != 0.0f;
    }
  }
  float old[kDamageDepthCells];
  for (std::size_t column = 0; column < kDamageDepthStride; ++column) {
    if (filled[column] == 0) continue;
    float* cells = Data.data() + column;
    for (int iz = 0; iz < kDamageDepthCells; ++iz) old[iz] = cells[iz * kDamageDepthStride];
    RegridProfile(old, 1, ZMin, DZ, cells, kDamageDepthStride, a, e, kDamageDepthCells);
  }
  DZ = e;
  ZMin = a;
  ZMax = b;
  return true;
}

double Grid3D::Sum() const {
  double sum = 0.0;
  for (float v : Data) sum += v;
  return sum;
}

Damage3D::Damage3D() {
  Factor.Fill(1.0f);
}

MaybeError Damage3D::Initialize(double area, int level, double recombination, double kinchinPease,
                          double amorphDensity, double cutOff, double displacementEnergy,
                          double winA, double winB, int simulationMinusOne,
                          const char* previousDamageFile, std::ostream& out) {
  // The window sizes are not needed: the lateral cells follow the implantation area.
  (void)winA;
  (void)winB;
  Area = area;
  Level = level;
  Recombination = recombination;
  KinchinPease = kinchinPease;
  AmorphDensity = amorphDensity;
  CutOff = cutOff;
  DisplacementEnergy = displacementEnergy;

  // Lateral cells: squares of side sqrt(area), 21 across, the middle one starting at 0.
  const float side = static_cast<float>(std::sqrt(area > 0.0 ? area : 0.0));
  for (Grid3D* g : {&Defects, &Factor, &Increment}) {
    g->HalfY = g->HalfZ = 10.0f * side;
    g->WY = g->WZ = side;
  }
  if (simulationMinusOne == 0) {
    Factor.Fill(1.0f);
    Increment.Fill(0.0f);
    ClearTouched();
    mapsRegridded_ = false;
  }
  if (previousDamageFile == nullptr || previousDamageFile[0] == '\0') return {};
  std::string name(previousDamageFile);
  name.pop_back();
  return ReadPreviousDamage(name, out);
}

namespace {

// Fields of one line of a previous damage file: depth, lateral y and z [Angstrom], defect density
// [1/Angstrom^3] and a percentage that is not used.
constexpr int kDamageLineFields = 5;

// The five numbers of `line` (nothing else on it, each finite); false otherwise.
bool ReadDamageLine(const std::string& line, double fields[kDamageLineFields]) {
  const char* p = line.c_str();
  for (int k = 0; k < kDamageLineFields; ++k) {
    char* end = nullptr;
    fields[k] = std::strtod(p, &end);
    if (end == p || !std::isfinite(fields[k])) return false;
    p = end;
  }
  while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
  return *p == '\0';
}

bool IsBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

MaybeError Damage3D::ReadPreviousDamage(const std::string& name, std::ostream& out) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return Error{300, "# I can't open (" + name + ")\n"};
  out << "# Reading (" << name << ")\n";
  // The whole file is read before anything is taken: a damaged file changes nothing.
  const std::string layout = ": a previous damage file holds 100 x 21 x 21 lines of five "
                             "numbers (depth, y, z, defect density, percentage)\n";
  const auto damaged = [&](const std::string& what) {
    return Error{300, "# Error: Damage3D::ReadPreviousDamage, " + name + " " + what + layout};
  };
  std::vector<float> density(kDamageCells);
  double fields[kDamageLineFields] = {};
  double last[3] = {};  // depth, y and z of the last cell [Angstrom]
  std::size_t cells = 0;
  long number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (IsBlank(line)) continue;
    if (cells == kDamageCells) {
      return damaged("has more than " + std::to_string(kDamageCells) + " cells (line " +
                     std::to_string(number) + ")");
    }
    if (!ReadDamageLine(line, fields)) {
      return damaged("line " + std::to_string(number) + " is not five numbers: " + QuotedLine(line));
    }
    if (!(fields[3] >= 0.0 && fields[3] <= std::numeric_limits<float>::max())) {
      return damaged("line " + std::to_string(number) +
                     " has a negative defect density, or one beyond single precision: " +
                     QuotedLine(line));
    }
    density[cells++] = static_cast<float>(fields[3]);
    for (int k = 0; k < 3; ++k) last[k] = fields[k];
  }
  if (cells < kDamageCells) {
    return damaged("holds " + std::to_string(cells) + " of the " + std::to_string(kDamageCells) +
                   " cells");
  }
  if (!(last[0] > 0.0 && last[1] > 0.0 && last[2] > 0.0) ||
      !(std::max({last[0], last[1], last[2]}) < 1e30)) {
    return damaged("gives no grid on its last line (the end of the depth range and the two "
                   "lateral half-widths, each above 0 and below 1e30 A)");
  }

  Defects.Data = density;
  // Geometry from the last cell.
  Defects.ZMin = 0.0f;
  Defects.ZMax = static_cast<float>(last[0]);
  Defects.DZ = static_cast<float>(last[0] * 0.01);
  Defects.HalfY = static_cast<float>(last[1]);
  Defects.WY = static_cast<float>(2.0 * last[1] / kDamageLateralCells);
  Defects.HalfZ = static_cast<float>(last[2]);
  Defects.WZ = static_cast<float>(2.0 * last[2] / kDamageLateralCells);
  for (Grid3D* g : {&Factor, &Increment}) {
    g->HalfY = Defects.HalfY;
    g->HalfZ = Defects.HalfZ;
    g->WY = Defects.WY;
    g->WZ = Defects.WZ;
  }
  // Increment holds no deposits between exchanges: it takes the new depth cells as they are.
  Increment.Fill(0.0f);
  CopyDepthRange(Defects, Increment);
  CopyDepthRange(Defects, Factor);
  return {};
}

void Damage3D::GrowDepth(float zmax) {
  Defects.Rebin(Defects.ZMin, zmax);
  AlignWorkGrids();
}

void Damage3D::AlignWorkGrids() {
  if (!SameDepthRange(Defects, Increment) || !SameDepthRange(Defects, Factor)) {
    mapsRegridded_ = true;
  }
  // The two maps always travel together: Factor takes the depth range of Increment.
  CopyDepthRange(Increment, Factor);
  if (!SameDepthRange(Defects, Increment)) {
    if (Increment.DZ < Defects.DZ) {
      RebinMaps(Defects.ZMin, Defects.ZMax);
    } else if (!Defects.Rebin(Increment.ZMin, Increment.ZMax)) {
      CopyDepthRange(Increment, Defects);
    }
  }
  CopyDepthRange(Defects, Increment);
  CopyDepthRange(Defects, Factor);
}

void Damage3D::RebinMaps(float a, float b) {
  // Factor - 1 vanishes where nothing was deposited, as the increments do: both then regrid as
  // densities (beyond the old range they count as zero).
  // (A pass without early exit, on vectors: outside a worker every factor is 1.)
  unsigned differs = 0;
  for (float f : Factor.Data) differs |= f != 1.0f;
  if (differs != 0) {
    for (float& f : Factor.Data) f -= 1.0f;
    if (!Factor.Rebin(a, b)) CopyDepthRange(Increment, Factor);
    for (float& f : Factor.Data) f += 1.0f;
  }
  Increment.Rebin(a, b);
}

void Damage3D::ResetIonMaps() {
  Factor.Fill(1.0f);
  Increment.Fill(0.0f);
  ClearTouched();
  mapsRegridded_ = false;
  for (Grid3D* g : {&Factor, &Increment}) {
    CopyDepthRange(Defects, *g);
    g->HalfY = Defects.HalfY;
    g->HalfZ = Defects.HalfZ;
    g->WY = Defects.WY;
    g->WZ = Defects.WZ;
  }
}

DamageCell Damage3D::Locate(const Vector3D& position) {
  DamageCell cell;
  if (!(position.x >= 0.0)) return cell;
  cell.inside = true;
  if (Defects.DZ > 0.0f) {
    const double q = position.x / Defects.DZ;
    if (q >= kDamageDepthCells) {
      // Grow to the end of the old cell holding the position (cells of the old size).
      const double cells = std::floor(q < 1e15 ? q : 1e15) + 1.0;
      GrowDepth(static_cast<float>(Defects.DZ * cells));
      cell.iz = kDamageDepthCells - 1;
    } else {
      cell.iz = static_cast<int>(q);
    }
  }
  // Laterally the wafer is implanted uniformly: the damage that an ion's cascade spreads
  // sideways out of the column below the window stands for the damage that the ions implanted
  // beside it spread into that column. Every position therefore counts in that column, whose
  // cells hold the wafer's damage at their depth. (Counted where they fall, the deposits of the
  // ions, which all enter the one column, would thin out with depth as the cascades spread, and
  // the damage would peak at the surface.)
  cell.iy = cell.iz2 = kMiddleLateralCell;
  return cell;
}

void Damage3D::AddDamage(const Vector3D& position, double E, char kind, double weight,
                         double temperature) {
  (void)temperature;
  if (!SameDepthRange(Defects, Increment)) AlignWorkGrids();
  const DamageCell cell = Locate(position);
  if (cell.inside) {
    const double V = Area * Defects.DZ;  // cell volume [Angstrom^3]
    if (Level == 1) {
      if (E > CutOff * V) E = CutOff * V;
    } else if (kind == 'B') {
      E = DisplacementEnergy * weight;
    }
    float& value = Defects.Cell(cell.iz, cell.iy, cell.iz2);
    // Saturation toward amorphization: a cell at AmorphDensity takes no more defects. Without a
    // positive amorphization density every cell counts as saturated.
    const double room = AmorphDensity > 0.0 ? 1.0 - value / AmorphDensity : 0.0;
    // Modified Kinchin-Pease: N = 0.8 E / (2 Ed), times the recombination factor.
    const double N = DisplacementEnergy > 0.0
                         ? E * KinchinPease / (2.0 * DisplacementEnergy) * Recombination * room
                         : 0.0;
    IonDefects += N;
    if (V > 0.0) {
      const float added = static_cast<float>(N / V);
      value += added;
      const std::size_t index = Grid3D::Index(cell.iz, cell.iy, cell.iz2);
      if (!Worker) {
        Increment.Data[index] += added;
        Touch(index);
      } else if (AmorphDensity > 0.0 && DisplacementEnergy > 0.0) {
        // The deposit as a map of the cell: c -> c (1 - k / A) + k, composed after the earlier
        // deposits of this ion.
        const double k = E * KinchinPease / (2.0 * DisplacementEnergy) * Recombination / V;
        const double shrink = 1.0 - k / AmorphDensity;
        float& factor = Factor.Data[index];
        float& increment = Increment.Data[index];
        factor = static_cast<float>(factor * shrink);
        increment = static_cast<float>(increment * shrink + k);
        Touch(index);
      }
    }
  }
  if (!Worker && Deposits % kDamageSaveInterval == 0) SaveDue = true;
  ++Deposits;
}

bool Damage3D::AmorphousFraction(const Vector3D& position, double* fraction) {
  const DamageCell cell = Locate(position);
  if (!cell.inside) return false;
  const double value = Defects.Cell(cell.iz, cell.iy, cell.iz2);
  *fraction = AmorphDensity > 0.0 ? value / AmorphDensity : 1.0;
  return true;
}

void Damage3D::MergeWorkerDamage() {
  AlignWorkGrids();
  // One pass: apply the maps, sum the increase, reset.
  double increase = 0.0;
  float* defects = Defects.Data.data();
  float* factor = Factor.Data.data();
  float* increment = Increment.Data.data();
  for (std::size_t i = 0; i < kDamageCells; ++i) {
    const float before = defects[i];
    defects[i] = before * factor[i] + increment[i];
    increase += static_cast<double>(defects[i]) - before;
    factor[i] = 1.0f;
    increment[i] = 0.0f;
  }
  IonDefects += increase * Area * Defects.DZ;
  ClearTouched();
  mapsRegridded_ = false;
}

void Damage3D::MergeIonMaps() {
  merged_.clear();
  if (mapsRegridded_ || !SameDepthRange(Defects, Increment) || !SameDepthRange(Defects, Factor)) {
    // Rare (the depth range grew): the whole grid. The cells it changes are those whose aligned
    // map is not the identity, unless Defects itself is regridded.
    const float zmin = Defects.ZMin, zmax = Defects.ZMax, dz = Defects.DZ;
    AlignWorkGrids();
    mergeKeptRange_ = HasDepthRange(Defects, zmin, zmax, dz);
    if (mergeKeptRange_) {
      for (std::size_t i = 0; i < kDamageCells; ++i) {
        if (!IsIdentity(Factor.Data[i], Increment.Data[i])) {
          merged_.push_back(static_cast<std::int32_t>(i));
        }
      }
    }
    MergeWorkerDamage();
    return;
  }
  // The loop of MergeWorkerDamage over the touched cells only, in the same (increasing) order:
  // the untouched cells would add exactly +0.0 to the sum.
  mergeKeptRange_ = true;
  std::sort(touched_.begin(), touched_.end());
  double increase = 0.0;
  float* defects = Defects.Data.data();
  float* factor = Factor.Data.data();
  float* increment = Increment.Data.data();
  for (const std::int32_t i : touched_) {
    const float before = defects[i];
    defects[i] = before * factor[i] + increment[i];
    increase += static_cast<double>(defects[i]) - before;
    factor[i] = 1.0f;
    increment[i] = 0.0f;
    touchedFlag_[i] = 0;
  }
  IonDefects += increase * Area * Defects.DZ;
  merged_.swap(touched_);
  touched_.clear();
}

void Damage3D::LoadWorkerMaps(const DamageMaps& maps) {
  const bool sameRange = HasDepthRange(Defects, maps.ZMin, maps.ZMax, maps.DZ);
  if (!touched_.empty() || mapsRegridded_ || !sameRange || !SameDepthRange(Defects, Increment) ||
      !SameDepthRange(Defects, Factor)) {
    ResetIonMaps();
    if (!sameRange) {
      for (Grid3D* g : {&Factor, &Increment}) {
        g->ZMin = maps.ZMin;
        g->ZMax = maps.ZMax;
        g->DZ = maps.DZ;
      }
      mapsRegridded_ = true;
    }
  }
  for (std::size_t k = 0; k < maps.Cells.size(); ++k) {
    const std::size_t cell = static_cast<std::size_t>(maps.Cells[k]);
    Factor.Data[cell] = maps.Factor[k];
    Increment.Data[cell] = maps.Increment[k];
    if (!mapsRegridded_) Touch(cell);
  }
}

void Damage3D::TakeWorkerMaps(const Grid3D& heard, DamageMaps* maps) {
  if (!SameDepthRange(Defects, Increment) || !SameDepthRange(Defects, Factor)) AlignWorkGrids();
  maps->Clear();
  maps->ZMin = Increment.ZMin;
  maps->ZMax = Increment.ZMax;
  maps->DZ = Increment.DZ;
  float* defects = Defects.Data.data();
  float* factor = Factor.Data.data();
  float* increment = Increment.Data.data();
  if (!mapsRegridded_ && SameDepthRange(Defects, heard)) {
    std::sort(touched_.begin(), touched_.end());
    for (const std::int32_t i : touched_) {
      maps->Add(i, factor[i], increment[i]);
      factor[i] = 1.0f;
      increment[i] = 0.0f;
      defects[i] = heard.Data[i];
      touchedFlag_[i] = 0;
    }
    touched_.clear();
    return;
  }
  for (std::size_t i = 0; i < kDamageCells; ++i) {
    if (!IsIdentity(factor[i], increment[i])) {
      maps->Add(static_cast<std::int32_t>(i), factor[i], increment[i]);
    }
  }
  Defects = heard;
  ResetIonMaps();
}

void Damage3D::ClearTouched() {
  for (const std::int32_t i : touched_) touchedFlag_[i] = 0;
  touched_.clear();
}

MaybeError Damage3D::Save(const std::string& dir) const {
  const std::int32_t shape[3] = {kDamageDepthCells, kDamageLateralCells, kDamageLateralCells};
  // Depth range and the lower edges of the first and last lateral cells [Angstrom].
  const double edges[6] = {
      0.0, 100 * Defects.DZ, -10 * Defects.WY, 10 * Defects.WY, -10 * Defects.WZ, 10 * Defects.WZ};
  std::vector<double> percent(kDamageCells);
  const float amorph = static_cast<float>(AmorphDensity);
  for (std::size_t i = 0; i < kDamageCells; ++i) {
    const float p = amorph > 0.0f ? Defects.Data[i] * 100.0f / amorph : 100.0f;
    percent[i] = p;
  }
  return SaveResultFile(dir + "/Target.damage3D.bin",
                        {{shape, sizeof shape},
                         {edges, sizeof edges},
                         {percent.data(), percent.size() * sizeof(double)}},
                        "# I can't write in ");
}
