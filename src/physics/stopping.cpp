#include "physics/stopping.h"

#include <cmath>
#include <cstdio>
#include <ostream>
#include <new>

#include "input/target_description.h"
#include "physics/stopping_models.h"
#include "physics/table_files.h"

namespace STP {

void StoppingTables::ReleaseTables() {
  for (auto& row : StoppingCache)
    for (auto& table : row) table.reset();
}

namespace {

const char kCorrect[] = "\033[70G\033[32m\033[1m CORRECT\033[0m";

// The table of ion element Z (atomic number Z1) in a layer of RS0 `layerRS0`, read from its file
// or built and written, which it says on `out` (null: nowhere). A failure goes to `firstError`
// unless an error is there already. Kept out of line: inlined, it would make every lookup of a
// table already built save and restore the registers it needs.
[[gnu::noinline, gnu::cold]]
std::unique_ptr<double[]> BuildTable(const SelectedModels& models, int Z, double Z1,
                                     double layerRS0, MaybeError& firstError, std::ostream* out) {
  std::unique_ptr<double[]> table(new (std::nothrow) double[kTableValues]);
  if (table == nullptr) {
    KeepFirstError(firstError, {302, "#Error: STP::Stopping, No memory\n"});
    return table;
  }
  const std::string path = TableFileName(models, Z, layerRS0);
  const TableOrigin origin = ReadOrMakeTable(
      path, TableKind::Stopping, kStoppingTableVersion, table.get(), kTableBytes,
      [&] {
        if (out != nullptr)
          *out << "# Generating non-local inelastic stopping table Z = " << Z << std::flush;
        for (int j = 0; j < kRsRows; ++j) {
          const double rs = 0.001 + 0.02 * j;
          for (int i = 0; i < kVelocityColumns; ++i)
            table[j * kVelocityColumns + i] =
                SelectedStopping(models, 0.001 + 0.002 * i, Z1, rs, layerRS0);
        }
        if (out != nullptr) *out << kCorrect << "\n";
      },
      out);
  if (origin == TableOrigin::Read && out != nullptr)
    *out << "# Reading " << path << kCorrect << "\n";
  if (origin == TableOrigin::NotSaved)
    KeepFirstError(firstError, {301, "# Error, STP::Stopping, Can't write in " + path + "\n"});
  return table;
}

}  // namespace

std::string TableFileName(const SelectedModels& models, int Z, double layerRS0) {
  char name[96];
  std::snprintf(name, sizeof name, "InelNonLocal%02d_%02d_%02d_%04.2f.dat", Z,
                models.StoppingModelIndex, models.IonizationModelIndex,
                ReferenceRadius(Z, layerRS0));
  return TablesDirectory() + name;
}

double StoppingBeyondTable(SelectedModels models, double v, double Z1, double rs,
                           double layerRS0) {
  return SelectedStopping(models, v, Z1, rs, layerRS0);
}

const double* StoppingTables::TableOf(double Z1, const StoppingLayer& layer) {
  const double zt = std::trunc(Z1);
  if (!(zt >= 0.0 && zt < kCacheElements) || layer.Index < 0 || layer.Index >= kCacheLayers)
    return nullptr;
  const int Z = static_cast<int>(zt);
  std::unique_ptr<double[]>& slot = StoppingCache[Z][layer.Index];
  if (slot == nullptr) {
    if (FirstError) return nullptr;  // the run ends with it at the end of this step
    slot = BuildTable(Models, Z, Z1, layer.RS0, FirstError, OutOf(Messages));
  }
  return slot.get();
}

double StoppingTables::Stopping(double v, double Z1, double rs, const StoppingLayer& layer) {
  const double* table = TableOf(Z1, layer);
  return table != nullptr ? Interpolate(RowsAt(table, rs), v, Z1, rs, layer.RS0, Models)
                          : SelectedStopping(Models, v, Z1, rs, layer.RS0);
}

}  // namespace STP
