#include "physics/stopping.h"

namespace STP {

double* StoppingCache[kCacheElements][kCacheLayers] = {};

void ReleaseTables() {
  for (auto& row : StoppingCache)
    for (double*& table : row) {
      delete[] table;
      table = nullptr;
    }
}

}  // namespace STP
