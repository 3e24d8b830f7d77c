#pragma once
// Cache of electronic stopping tables: one 300 x 2750 table per ion element and layer, in memory
// and as a file, looked up by bilinear interpolation in (rs, v).
//
// Row j holds rs_j = 0.001 + 0.02 j bohr, column i holds v_i = 0.001 + 0.002 i a.u.; the entry is
// the selected stopping model S(v_i, Z1, rs_j) [eV/Angstrom]. File:
// "%sInelNonLocal%02d_%02d_%02d_%04.2f.dat" (TABLES3DDIR, Z, stopping and ionization model
// indices, the ion's RS0 in the layer), the table's bytes as native doubles, row after
// row.

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>

#include "physics/stopping_models.h"
#include "support/error.h"
#include "support/message_streams.h"

namespace STP {

constexpr int kCacheElements = 104;  // ion atomic numbers 0..103
constexpr int kCacheLayers = 5;
constexpr int kRsRows = 300;
constexpr int kVelocityColumns = 2750;
constexpr int kTableValues = kRsRows * kVelocityColumns;
constexpr std::size_t kTableBytes = kTableValues * sizeof(double);  // 6,600,000

// The layer the moving particle is in, as the stopping lookups need it: the cache holds a table
// per ion element and layer, and the "Our" model takes the ion's charge at the layer's RS0.
struct StoppingLayer {
  int Index = 0;     // 0-based number of the layer
  double RS0 = 0.0;  // the input's RS0 for the layer [bohr]; 0: each ion element's default
};

// The electronic stopping tables of a run: the selected models and, per ion element and layer,
// the table of their stopping (StoppingCache), read from its file or built (and written) on first
// use. The transport engine owns them; they are released at the end of each simulation, since
// the next one may use other RS0 values.
struct StoppingTables {
  SelectedModels Models;
  // Table [rs row][velocity column] per ion element and layer, or null when not built.
  std::unique_ptr<double[]> StoppingCache[kCacheElements][kCacheLayers];
  // The first error met in building a table: status 302 (no memory; the lookups then evaluate
  // the model directly) or 301 (a table built but not written to its file; it is used). The ion
  // loop ends the run with it at the end of its step; no table is built once it is set.
  MaybeError FirstError;
  // Where a table says it is generated or read (standard output), set by the run's set-up;
  // null: nothing is said.
  const MessageStreams* Messages = nullptr;

  // Frees every table held in memory.
  void ReleaseTables();
  // The table of (trunc(Z1), layer.Index), read or built on first use; null when Z1 or the layer
  // lies outside the cache, or when no table could be built (FirstError).
  const double* TableOf(double Z1, const StoppingLayer& layer);
  // Stopping [eV/Angstrom] of an ion of atomic number Z1 at speed v [a.u.] in an electron gas of
  // one-electron radius rs [bohr] in `layer`, interpolated in its table. Beyond the table
  // (rs >= 5.98 bohr, v >= 5.498 a.u.), and for Z1 or a layer outside the cache, the model is
  // evaluated directly.
  double Stopping(double v, double Z1, double rs, const StoppingLayer& layer);
};

// The steps of StoppingTables::Stopping, for callers that look up many values of one ion in one
// layer: after TableOf, the two rows around a radius and the interpolation at a speed between
// them (the models, with the layer's RS0, beyond the table).

// Nodes per bohr and per atomic unit of speed, written as the products they come from.
constexpr double kRowsPerBohr = 300 * 0.16666666666666666;       // 50
constexpr double kColumnsPerSpeed = 2750 * 0.18181818181818182;  // 500

// Node (j, i) is taken to lie at rs = 0.02 j, v = 0.002 i (it holds the model's value at
// rs = 0.001 + 0.02 j, v = 0.001 + 0.002 i). The interval of a coordinate s is trunc(s), which
// for s > -1 is its conversion to int.
struct TableRows {
  const double* row = nullptr;  // row trunc(50 rs) of the table; null beyond the table
  double fr = 0.0;              // fraction towards the next row
};

inline TableRows RowsAt(const double* table, double rs) {
  const double sr = kRowsPerBohr * rs;
  if (!(sr > -1.0 && sr < kRsRows - 1)) return {};
  const int m = static_cast<int>(sr);
  return {table + m * kVelocityColumns, sr - m};
}

// The models evaluated directly, for a point beyond the table: rare (cold: its callers keep
// what it needs out of their hot loops' registers).
[[gnu::cold]] double StoppingBeyondTable(SelectedModels models, double v, double Z1, double rs,
                                         double layerRS0);

// The tabulated stopping at speed v between `rows` into S; false, S left as it was, when there
// is no table there or v lies beyond its columns.
inline bool InterpolateInTable(TableRows rows, double v, double& S) {
  const double sv = kColumnsPerSpeed * v;
  if (rows.row == nullptr || !(sv > -1.0 && sv < kVelocityColumns - 1)) return false;
  const int t = static_cast<int>(sv);
  const double fv = sv - t;
  const double* r = rows.row + t;
  const double a = r[0] + fv * (r[1] - r[0]);
  const double b = r[kVelocityColumns] + fv * (r[kVelocityColumns + 1] - r[kVelocityColumns]);
  S = a + rows.fr * (b - a);
  return true;
}

inline double Interpolate(TableRows rows, double v, double Z1, double rs, double layerRS0,
                          SelectedModels models) {
  double S = 0.0;
  if (InterpolateInTable(rows, v, S)) return S;
  return StoppingBeyondTable(models, v, Z1, rs, layerRS0);
}

// Path of the table file of ion element Z with `models` in a layer of the input's RS0 layerRS0
// (0: none given).
std::string TableFileName(const SelectedModels& models, int Z, double layerRS0);

}  // namespace STP
