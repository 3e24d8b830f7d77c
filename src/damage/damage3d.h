#pragma once
// Damage accumulated by the implant: a density of surviving defects (Frenkel pairs) per cubic
// Angstrom on a grid of 100 depth cells by 21 x 21 lateral cells below the implanted window.
// Deposits follow a modified Kinchin-Pease rule with recombination and saturation toward
// amorphization; the ion loop reads the ratio to the amorphization density back as the local
// probability of amorphous material.

#include <cstddef>
#include <string>
#include <vector>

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

class Damage3D {
 public:
  Grid3D Defects;        // defect density per cell [1/Angstrom^3]
  Grid3D Factor;         // per-cell factor exchanged with the workers (stays 1 here)
  Grid3D Increment;      // defect density deposited since the last exchange [1/Angstrom^3]
  double Area = 100.0;   // ImplantationArea [Angstrom^2]
  double CutOff = 0.15;  // energy density cap [eV/Angstrom^3]
  double DisplacementEnergy = 15.0;  // [eV]
  double Recombination = 0.06;
  double KinchinPease = 0.8;
  double AmorphDensity = 4.99e-3;  // [1/Angstrom^3]
  double TouchedBox[4] = {21, 0, 21, 0};
  int Level = 1;
  long long Deposits = 0;  // deposit calls so far (never reset)
  double IonDefects = 0;   // defects created since the last per-ion report

  Damage3D();

  // Per-simulation set-up: constants, lateral geometry from the implantation area, and the
  // previous damage file when `previousDamageFile` is not empty (its last character, the
  // separator left by the input reader, is dropped). The depth range and the cells are kept.
  void Initialize(double area, int level, double recombination, double kinchinPease,
                  double amorphDensity, double cutOff, double displacementEnergy, double winA,
                  double winB, int simulationMinusOne, const char* previousDamageFile);
  // Deposit of damage energy E [eV] (already times the weight) at a sample-frame position
  // [Angstrom]. `kind` 'B' at levels other than 1 counts one displacement per real ion. The
  // temperature passed by the collision step takes no part in the rule.
  void AddDamage(const Vector3D& position, double E, char kind, double weight,
                 double temperature = 0.0);
  // Defects / AmorphDensity of the cell at a sample-frame position; false when the position has
  // no cell (negative depth). Grows the grid for deep positions.
  bool AmorphousFraction(const Vector3D& position, double* fraction);
  // Writes "<output directory>/Target.damage3D.bin".
  void Save() const;

  // Cell index rule shared by deposits and queries; grows the depth range for deep positions.
  DamageCell Locate(const Vector3D& position);
  // Master side of the exchange with the workers: after a worker's Factor and Increment grids
  // have been received, folds them into Defects (cell = cell * factor + increment), adds the
  // defects they carry to IonDefects, and resets Factor to 1 and Increment to 0.
  void MergeWorkerDamage();
  // Reads a previous damage file (five numbers per cell, depth outermost) into Defects.
  void ReadPreviousDamage(const std::string& name);

 private:
  // Brings Increment (and the geometry of Factor) onto the depth range of Defects, growing
  // whichever is narrower, so that the three grids index the same cells.
  void AlignWorkGrids();
  void GrowDepth(float zmax);
};

// The damage object of the process.
extern Damage3D Damage;
