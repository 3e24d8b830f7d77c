#include "input/species_defaults.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/csv.h"

extern const char kSpeciesDefaultsCsv[];

namespace {

struct Row {
  int Z = 0;
  double RS0 = 0.0;     // 0: none
  double TDebye = 0.0;  // 0: none
};

// A number, or 0 for an empty or unreadable field.
double Field(const std::string& f) { return std::strtod(f.c_str(), nullptr); }

// Rows of the table: comment lines ('#') and the header line skipped; columns Z, symbol,
// RS0_bohr, TDebye_K.
std::vector<Row> Parse() {
  std::vector<Row> rows;
  std::istringstream in(kSpeciesDefaultsCsv);
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (header) {
      header = false;
      continue;
    }
    std::vector<std::string> f = CsvFields(line);
    f.resize(4);
    rows.push_back({static_cast<int>(Field(f[0])), Field(f[2]), Field(f[3])});
  }
  return rows;
}

const Row* Find(int Z) {
  static const std::vector<Row> rows = Parse();
  for (const Row& r : rows)
    if (r.Z == Z) return &r;
  return nullptr;
}

}  // namespace

double DefaultRS0(int Z) {
  const Row* r = Find(Z);
  return r != nullptr && r->RS0 > 0.0 ? r->RS0 : kGenericRS0;
}

double DefaultDebyeTemperature(int Z) {
  const Row* r = Find(Z);
  return r != nullptr ? r->TDebye : 0.0;
}
