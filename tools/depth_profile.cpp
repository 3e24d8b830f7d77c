// Runs one input file in a single process (no PVM) and writes the final depths of its ions as a
// histogram with 1 Angstrom bins, with a few counts of the cascade, for comparing two builds of
// the transport engine statistically (tests/transport/equivalence_test.cpp).
//
//   depth_profile INPUT IONS OUTPUT [TABLE_DIR [DENSITY_SOURCE]]
//
// TABLE_DIR (default "./tables") receives the generated physics tables; DENSITY_SOURCE (default
// the project's data/density) holds the radial electron densities. Result files of the run go to
// the working directory as in a normal run. The format of OUTPUT is described in
// src/run/depth_profile.h.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "run/local_run.h"
#include "table_arguments.h"
#include "target/species.h"
#include "run/depth_profile.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s INPUT IONS OUTPUT [TABLE_DIR [DENSITY_SOURCE]]\n", argv[0]);
    return 2;
  }
  const std::string input = argv[1];
  const unsigned ions = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  const std::string output = argv[3];
  if (!UseTableArguments(argc, argv, 4)) return 1;

  LocalRun run(input);
  run.Run(ions);
  const DepthProfile profile = ProfileOf(run, run.Sim().Params.Projectiles[0]);
  if (!profile.Write(output, "final depths of " + input)) {
    std::fprintf(stderr, "cannot write %s\n", output.c_str());
    return 1;
  }
  std::printf("%s: %llu ions, %ld implanted\n", output.c_str(), run.Ions(), profile.Implanted());
  return 0;
}
