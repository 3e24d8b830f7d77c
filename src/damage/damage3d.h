#pragma once
// Damage accumulated by the implant: a density of surviving defects (Frenkel pairs) per cubic
// Angstrom on a grid of 100 depth cells by 21 x 21 lateral cells below the implanted window.
// Deposits follow a modified Kinchin-Pease rule with recombination and saturation toward
// amorphization; the ion loop reads the ratio to the amorphization density back as the local
// probability of amorphous material. The implanted wafer is laterally uniform, so deposits and
// queries all count in the column below the window (lateral cells 10, 10): its cells hold the
// damage of the wafer at their depth; the other columns are kept for the file and message
// layouts and hold only what a previous damage file put there.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/vector3d.h"

constexpr int kDamageDepthCells = 100;
constexpr int kDamageLateralCells = 21;
constexpr std::size_t kDamageCells =
    static_cast<std::size_t>(kDamageDepthCells) * kDamageLateralCells * kDamageLateralCells;
// Floats between two depth cells of one lateral column.
constexpr std::size_t kDamageDepthStride =
    static_cast<std::size_t>(kDamageLateralCells) * kDamageLateralCells;
// Deposits between two automatic saves of the damage file.
constexpr long long kDamageSaveInterval = 10000;

// One grid of single-precision cell values: depth index outermost, then the first lateral index,
// then the second lateral index.
struct Grid3D {
  std::vector<float> Data = std::vector<float>(kDamageCells, 0.0f);
  float ZMin = 0.0f;     // start of the depth range [Angstrom]
  float ZMax = 1000.0f;  // end of the depth range [Angstrom]
  float DZ = 10.0f;      // depth cell size [Angstrom]
  float HalfY = 10.0f;   // lateral half-widths [Angstrom]
  float HalfZ = 10.0f;
  float WY = 2.0f * 10.0f / 21.0f;  // lateral cell sizes [Angstrom]
  float WZ = 2.0f * 10.0f / 21.0f;

  static constexpr std::size_t Index(int iz, int iy, int iz2) {
    return (static_cast<std::size_t>(iz) * kDamageLateralCells + iy) * kDamageLateralCells + iz2;
  }
  float& Cell(int iz, int iy, int iz2) { return Data[Index(iz, iy, iz2)]; }
  float Cell(int iz, int iy, int iz2) const { return Data[Index(iz, iy, iz2)]; }
  void SetGeometry(float zmin, float zmax, float halfY, float halfZ);
  void Fill(float value);
  // Regrids every column onto [a, b] (100 cells), preserving column totals; false (and no
  // change) when the new cells would be narrower than the current ones.
  bool Rebin(float a, float b);
  // Sum of the cell values.
  double Sum() const;
};

// Cell of a sample-frame position; `inside` is false for a negative depth.
struct DamageCell {
  bool inside = false;
  int iz = 0;
  int iy = 0;
  int iz2 = 0;
};

// The damage maps of one ion as a sparse record: the cells whose map the ion changed, in
// increasing cell order, with their factor and increment, and the depth range of the grid the
// cell indices refer to. Every cell not listed has the identity map (factor 1, increment 0).
struct DamageMaps {
  float ZMin = 0.0f;  // depth range of the maps [Angstrom]
  float ZMax = 0.0f;
  float DZ = 0.0f;
  std::vector<std::int32_t> Cells;  // flat cell indices (Grid3D::Index), increasing
  std::vector<float> Factor;
  std::vector<float> Increment;  // [1/Angstrom^3]

  void Clear();
  void Add(std::int32_t cell, float factor, float increment);
};

// Exchange of damage between the master and the workers of a parallel run. The master's Defects
// grid is the one that counts; a worker starts every ion with a copy of it. Each deposit moves a
// cell from c to c * (1 - k / A) + k (k the density the rule deposits into an empty cell, A the
// amorphization density), an affine map, so the deposits of one ion compose into one map per
// cell, c -> c * Factor + Increment, whatever the cell held when the ion began. The worker records
// these maps during its ion and sends them; the master applies them to its own grid
// (MergeIonMaps), so damage builds up over the ions as in one process whatever the order in
// which the workers report.
//
// In a process that is not a worker (the master, or one process that both transports and
// collects), Factor stays 1 and Increment records the density actually added since the last
// merge, which the merge then counts without changing the grid once more if it was taken out of
// Defects first.
//
// An ion changes the maps of some tens to a few hundred of the 44100 cells. The object keeps the
// list of the cells whose maps it changed (the touched cells), so that the maps travel as a sparse
// record (TakeWorkerMaps, LoadWorkerMaps) and the merge (MergeIonMaps) costs what the ion changed,
// not the grid size. Untouched cells have the identity map, and c * 1 + 0 == c exactly, so applying
// the touched cells in increasing order gives bit for bit the grid and the defect count of the
// full-grid MergeWorkerDamage. Only when the maps were regridded (the depth range grew) is the
// whole grid merged.
class Damage3D {
 public:
  Grid3D Defects;        // defect density per cell [1/Angstrom^3]
  Grid3D Factor;         // per-cell factor of the ion's deposits (1 outside a worker)
  Grid3D Increment;      // per-cell increment of the ion's deposits [1/Angstrom^3]
  double Area = 100.0;   // ImplantationArea [Angstrom^2]
  double CutOff = 0.15;  // energy density cap [eV/Angstrom^3]
  double DisplacementEnergy = 15.0;  // [eV]
  double Recombination = 0.3;
  double KinchinPease = 0.8;
  double AmorphDensity = 4.99e-3;  // [1/Angstrom^3]
  double TouchedBox[4] = {21, 0, 21, 0};
  int Level = 1;
  long long Deposits = 0;  // deposit calls so far (never reset)
  // Set by the deposits numbered 0, kDamageSaveInterval, 2 kDamageSaveInterval ... outside a
  // worker: the damage file is due. The run layer writes it (Save) and clears the flag.
  bool SaveDue = false;
  double IonDefects = 0;   // defects created since the last per-ion report
  // Set in a worker of a parallel run: deposits compose the per-ion maps, and the damage file
  // is left to the master (a worker's copy is only its view of the master's grid).
  bool Worker = false;

  Damage3D();

  // Per-simulation set-up: constants, lateral geometry from the implantation area, and the
  // previous damage file when `previousDamageFile` is not empty (its last character, the
  // separator left by the input reader, is dropped; its reading is said on `out`). The depth
  // range and the cells are kept. The error (status 300) of ReadPreviousDamage.
  MaybeError Initialize(double area, int level, double recombination, double kinchinPease,
                  double amorphDensity, double cutOff, double displacementEnergy, double winA,
                  double winB, int simulationMinusOne, const char* previousDamageFile,
                  std::ostream& out);
  // Deposit of damage energy E [eV] (already times the weight) at a sample-frame position
  // [Angstrom]. `kind` 'B' at levels other than 1 counts one displacement per real ion. The
  // temperature passed by the collision step takes no part in the rule.
  void AddDamage(const Vector3D& position, double E, char kind, double weight,
                 double temperature = 0.0);
  // Defects / AmorphDensity of the cell at a sample-frame position; false when the position has
  // no cell (negative depth). Grows the grid for deep positions.
  bool AmorphousFraction(const Vector3D& position, double* fraction);
  // Writes "<dir>/Target.damage3D.bin"; the error (status 301) when it cannot.
  [[nodiscard]] MaybeError Save(const std::string& dir) const;

  // Cell index rule shared by deposits and queries: the depth cell (growing the depth range for
  // deep positions) in the column below the window.
  DamageCell Locate(const Vector3D& position);
  // Master side of the exchange with the workers: after a worker's Factor and Increment grids
  // have been received (with their depth range), brings Defects and the maps onto one depth
  // range (growing Defects when the worker's grid grew further), applies the maps
  // (cell = cell * factor + increment), adds the defects this created (the increase of the
  // cells times the cell volume) to IonDefects, and resets the maps.
  void MergeWorkerDamage();
  // The same merge for the cells whose maps changed since the last merge (the whole grid when
  // the maps were regridded or loaded onto another depth range): bit-identical to
  // MergeWorkerDamage, at the cost of the changed cells.
  void MergeIonMaps();
  // What the last MergeIonMaps changed in Defects: false when it regridded Defects (every cell
  // may have changed); otherwise MergedCells lists the cells it changed, in increasing order.
  bool MergeKeptDepthRange() const { return mergeKeptRange_; }
  const std::vector<std::int32_t>& MergedCells() const { return merged_; }

  // Master side: takes a worker's sparse maps (cells within the grid, as UnpackDamageMaps
  // checks) as the maps to merge, in place of any maps not yet merged. Maps on another depth
  // range than Defects are laid out on whole grids of their own range, for MergeIonMaps to align
  // as MergeWorkerDamage does.
  void LoadWorkerMaps(const DamageMaps& maps);
  // Worker side, at the end of an ion: the ion's maps as a sparse record, the maps reset to the
  // identity, and Defects brought back to `heard` (the master's grid as last heard) in the cells
  // the ion changed. When the ion grew the depth range, every cell whose map is not the identity
  // is listed and Defects is copied whole from `heard`.
  void TakeWorkerMaps(const Grid3D& heard, DamageMaps* maps);

  // Factor 1 and Increment 0 on the depth range of Defects: no deposit since this point.
  void ResetIonMaps();
  // Reads a previous damage file (five numbers per cell, depth outermost) into Defects, saying
  // so on `out`; the error (status 300) when it cannot be opened, or does not hold exactly one
  // line of five numbers per cell (blank lines aside) with a defect density of 0 or more and a
  // grid on its last line: such a file names the file and the line, and changes nothing.
  MaybeError ReadPreviousDamage(const std::string& name, std::ostream& out);

 private:
  // Brings the maps onto the depth range of Defects, or Defects onto theirs when the maps cover
  // wider cells, so that the three grids index the same cells.
  void AlignWorkGrids();
  // Regrids the maps onto [a, b]: Increment keeps its column totals, Factor is averaged over the
  // new cells with 1 beyond its old range (no deposit there).
  void RebinMaps(float a, float b);
  void GrowDepth(float zmax);
  // Records that the maps of `cell` changed.
  void Touch(std::size_t cell) {
    if (touchedFlag_[cell] != 0) return;
    touchedFlag_[cell] = 1;
    touched_.push_back(static_cast<std::int32_t>(cell));
  }
  void ClearTouched();

  std::vector<std::int32_t> touched_;  // cells whose maps changed since the last reset
  std::vector<std::uint8_t> touchedFlag_ = std::vector<std::uint8_t>(kDamageCells, 0);
  bool mapsRegridded_ = false;  // the maps changed beyond the touched cells
  std::vector<std::int32_t> merged_;
  bool mergeKeptRange_ = true;
};

