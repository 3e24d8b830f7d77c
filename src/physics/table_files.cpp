#include "physics/table_files.h"

#include <cstdlib>

namespace {

std::string DirectoryFrom(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr ? std::string(value) : std::string("./");
}

}  // namespace

std::string TablesDirectory() { return DirectoryFrom("TABLES3DDIR"); }
std::string DensityDirectory() { return DirectoryFrom("EDTDIR"); }
