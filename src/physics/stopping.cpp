#include "physics/stopping.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <new>

#include "input/target_description.h"
#include "physics/stopping_models.h"
#include "physics/table_files.h"
#include "support/fatal.h"

namespace STP {

double* StoppingCache[kCacheElements][kCacheLayers] = {};

void ReleaseTables() {
  for (auto& row : StoppingCache)
    for (double*& table : row) {
      delete[] table;
      table = nullptr;
    }
}

namespace {

const char kCorrect[] = "\033[70G\033[32m\033[1m CORRECT\033[0m";

double* BuildTable(int Z, double Z1, double layerRS0) {
  double* table = new (std::nothrow) double[kTableValues];
  if (table == nullptr) Fatal(302, "#Error: STP::Stopping, No memory\n");
  const std::string path = TableFileName(Z, layerRS0);
  const TableOrigin origin =
      ReadOrMakeTable(path, TableKind::Stopping, kStoppingTableVersion, table, kTableBytes, [&] {
        std::cout << "# Generating non-local inelastic stopping table Z = " << Z;
        std::cout.flush();
        for (int j = 0; j < kRsRows; ++j) {
          const double rs = 0.001 + 0.02 * j;
          for (int i = 0; i < kVelocityColumns; ++i)
            table[j * kVelocityColumns + i] = SelectedStopping(0.001 + 0.002 * i, Z1, rs, layerRS0);
        }
        std::cout << kCorrect << "\n";
      });
  if (origin == TableOrigin::Read) std::cout << "# Reading " << path << kCorrect << "\n";
  if (origin == TableOrigin::NotSaved)
    Fatal(301, "# Error, STP::Stopping, Can't write in " + path + "\n");
  return table;
}

}  // namespace

std::string TableFileName(int Z, double layerRS0) {
  char name[96];
  std::snprintf(name, sizeof name, "InelNonLocal%02d_%02d_%02d_%04.2f.dat", Z, StoppingModelIndex,
                IonizationModelIndex, ReferenceRadius(Z, layerRS0));
  return TablesDirectory() + name;
}

const double* TableOf(Cache& cache, double Z1, const StoppingLayer& layer) {
  const double zt = std::trunc(Z1);
  if (!(zt >= 0.0 && zt < kCacheElements) || layer.Index < 0 || layer.Index >= kCacheLayers)
    return nullptr;
  const int Z = static_cast<int>(zt);
  double*& slot = cache[Z][layer.Index];
  if (slot == nullptr) slot = BuildTable(Z, Z1, layer.RS0);
  return slot;
}

double Stopping(Cache& cache, double v, double Z1, double rs, const StoppingLayer& layer) {
  const double* table = TableOf(cache, Z1, layer);
  return table != nullptr ? Interpolate(RowsAt(table, rs), v, Z1, rs, layer.RS0)
                          : SelectedStopping(v, Z1, rs, layer.RS0);
}

}  // namespace STP
