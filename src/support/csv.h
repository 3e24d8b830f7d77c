#pragma once

#include <sstream>
#include <string>
#include <vector>

// The comma-separated fields of a CSV line (no quoting); a trailing comma ends an empty field.
inline std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, ',')) fields.push_back(field);
  if (!line.empty() && line.back() == ',') fields.push_back("");
  return fields;
}
