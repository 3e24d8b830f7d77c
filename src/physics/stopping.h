#pragma once
// Cache of electronic stopping tables: one 300 x 2750 table per ion element and layer, in memory
// and as a file, looked up by bilinear interpolation in (rs, v).
//
// Row j holds rs_j = 0.001 + 0.02 j bohr, column i holds v_i = 0.001 + 0.002 i a.u.; the entry is
// the selected stopping model S(v_i, Z1, rs_j) [eV/Angstrom]. File:
// "%sInelNonLocal%02d_%02d_%02d_%04.2f.dat" (TABLES3DDIR, Z, stopping and ionization model
// indices, RS0 of the current layer), the table's bytes as native doubles, row after row.

#include <cstddef>
#include <string>

namespace STP {

constexpr int kCacheElements = 104;  // ion atomic numbers 0..103
constexpr int kCacheLayers = 5;
constexpr int kRsRows = 300;
constexpr int kVelocityColumns = 2750;
constexpr int kTableValues = kRsRows * kVelocityColumns;
constexpr std::size_t kTableBytes = kTableValues * sizeof(double);  // 6,600,000

using Cache = double* [kCacheElements][kCacheLayers];

// Table [rs row][velocity column] of the selected stopping model, or null when not built.
extern double* StoppingCache[kCacheElements][kCacheLayers];

// Frees every table held in memory (done at the end of each simulation: the next one may use
// other RS0 values).
void ReleaseTables();

// Stopping [eV/Angstrom] of an ion of atomic number Z1 at speed v [a.u.] in an electron gas of
// one-electron radius rs [bohr], from the table of (trunc(Z1), LayerIndex) in `cache`, which is
// read from its file or built (and written) on first use. Beyond the table (rs >= 5.98 bohr,
// v >= 5.498 a.u.), and for Z1 or LayerIndex outside the cache, the model is evaluated directly.
double Stopping(Cache& cache, double v, double Z1, double rs);

// The two steps of Stopping, for callers that look up many values of one ion in one layer:
// the table of (trunc(Z1), LayerIndex), read or built on first use (null when Z1 or LayerIndex
// lies outside the cache), and the interpolation in a table (the model beyond it).
const double* TableOf(Cache& cache, double Z1);
double Interpolate(const double* table, double v, double Z1, double rs);

// Path of the table file of ion element Z with the current models and layer.
std::string TableFileName(int Z);

}  // namespace STP
