#include "results/profile_files.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// Relative spread allowed between the bin starts of a profile file and equal bins: the files
// carry six significant digits.
constexpr double kBinTolerance = 1e-4;

// Fields of a line: separated by commas or semicolons when it has any, else by white space.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  if (line.find_first_of(",;") != std::string::npos) {
    std::string field;
    for (char c : line) {
      if (c == ',' || c == ';') {
        fields.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    fields.push_back(field);
  } else {
    std::istringstream in(line);
    std::string field;
    while (in >> field) fields.push_back(field);
  }
  return fields;
}

// The number a field holds (white space around it allowed), or false.
bool Number(const std::string& field, double* value) {
  const char* begin = field.c_str();
  char* end = nullptr;
  *value = std::strtod(begin, &end);
  if (end == begin || !std::isfinite(*value)) return false;
  while (*end == ' ' || *end == '\t' || *end == '\r') ++end;
  return *end == '\0';
}

// Rows of numbers in two columns (0-based) of a text file, '#' lines skipped.
bool ReadColumns(const std::string& file, std::size_t a, std::size_t b,
                 std::vector<std::pair<double, double>>* rows, std::string* error) {
  std::ifstream in(file);
  if (!in) {
    *error = "cannot read " + file;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = Fields(line);
    double x = 0.0, y = 0.0;
    if (fields.size() > std::max(a, b) && Number(fields[a], &x) && Number(fields[b], &y)) {
      rows->push_back({x, y});
    }
  }
  return true;
}

}  // namespace

bool ReadBinnedProfileFile(const std::string& file, ConcentrationProfile* profile,
                           std::string* error) {
  std::vector<std::pair<double, double>> rows;
  if (!ReadColumns(file, 0, 1, &rows, error)) return false;
  if (rows.size() < 2 || !(rows[1].first > rows[0].first)) {
    *error = file + " holds no profile (rows of bin start and concentration)";
    return false;
  }
  const double width = rows[1].first - rows[0].first;
  std::vector<double> conc;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (std::fabs(rows[k].first - k * width) > kBinTolerance * (k + 1) * width) {
      *error = file + ": the depths are not equal bins from the surface";
      return false;
    }
    conc.push_back(rows[k].second);
  }
  *profile = BinnedProfile(width, conc);
  return true;
}

bool ReadPointColumns(const std::string& file, int depthColumn, int concColumn,
                      std::vector<double>* depth, std::vector<double>* conc, std::string* error) {
  if (depthColumn < 1 || concColumn < 1) {
    *error = "columns are counted from 1";
    return false;
  }
  std::vector<std::pair<double, double>> rows;
  if (!ReadColumns(file, depthColumn - 1, concColumn - 1, &rows, error)) return false;
  depth->clear();
  conc->clear();
  for (const auto& [x, c] : rows) {
    depth->push_back(x);
    conc->push_back(c);
  }
  return true;
}

bool PointProfileOf(std::vector<double> depth, std::vector<double> conc, const std::string& file,
                    int depthColumn, int concColumn, ConcentrationProfile* profile,
                    std::string* error) {
  std::vector<std::pair<double, double>> rows;
  for (std::size_t k = 0; k < depth.size() && k < conc.size(); ++k) {
    if (depth[k] >= 0.0) rows.push_back({depth[k], conc[k]});  // not above the surface
  }
  std::stable_sort(rows.begin(), rows.end());
  if (rows.size() < 2) {
    *error = file + " holds fewer than two points below the surface in columns " +
             std::to_string(depthColumn) + " and " + std::to_string(concColumn);
    return false;
  }
  depth.clear();
  conc.clear();
  for (const auto& [x, c] : rows) {
    depth.push_back(x);
    conc.push_back(c);
  }
  *profile = PointProfile(depth, conc);
  return true;
}

bool ReadPointProfileFile(const std::string& file, int depthColumn, int concColumn,
                          ConcentrationProfile* profile, std::string* error) {
  std::vector<double> depth, conc;
  return ReadPointColumns(file, depthColumn, concColumn, &depth, &conc, error) &&
         PointProfileOf(depth, conc, file, depthColumn, concColumn, profile, error);
}
