#pragma once
// Cache of electronic stopping tables: one 300 x 2750 table per ion element and layer, in memory
// and as a file, looked up by bilinear interpolation in (rs, v).

namespace STP {

constexpr int kCacheElements = 104;  // ion atomic numbers 0..103
constexpr int kCacheLayers = 5;
constexpr int kRsRows = 300;
constexpr int kVelocityColumns = 2750;

// Table [rs row][velocity column] of the selected stopping model, or null when not built.
extern double* StoppingCache[kCacheElements][kCacheLayers];

// Frees every table held in memory (done at the end of each simulation: the next one may use
// other RS0 values).
void ReleaseTables();

}  // namespace STP
