#pragma once
// Optional arguments shared by the in-process tools: TABLE_DIR (default "./tables") receives
// the generated physics tables, DENSITY_SOURCE (default the project's data/density) holds the
// radial electron densities.

#include <cstdio>
#include <filesystem>
#include <string>

#include "run/local_run.h"

// Prepares the table directory from argv[first] and argv[first + 1] when given; prints why and
// returns false when it cannot be used.
inline bool UseTableArguments(int argc, char** argv, int first) {
  const std::string tables = argc > first ? argv[first] : "./tables";
  // The project's densities, found from this header's place in the tree.
  const std::string density =
      argc > first + 1
          ? argv[first + 1]
          : (std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "density")
                .string();
  if (PrepareTableDirectory(tables, density)) return true;
  std::fprintf(stderr, "cannot use table directory %s\n", tables.c_str());
  return false;
}
