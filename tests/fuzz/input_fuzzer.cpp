// libFuzzer target of the input reader and the set-up: each input is written as an input file
// and taken through what the master does before it needs PVM (defaults, ReadInput, Setup and the
// first BeginSimulation). Built with -DVYRANT_FUZZ=ON (clang, AddressSanitizer and
// UndefinedBehaviorSanitizer), where an input error ends the input, not the process (see
// support/fatal.h); run by scripts/fuzz.sh.
//
// The inputs run in a scratch working directory of their own (entered before the first input:
// give libFuzzer absolute paths for its corpus and artifacts), whose table directories hold no
// density file: a layer that asks for its electron density table to be built stops there.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "input/parameters.h"
#include "input/target_description.h"
#include "run/simulation.h"
#include "support/fatal.h"
#include "target/species.h"

namespace {

char gScratch[] = "/tmp/vyrant-fuzz-XXXXXX";

void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(gScratch, ignored);
}

}  // namespace

// Once, before the first input: the scratch working directory (removed at the end), and
// standard output (the set-up's report) discarded; standard error keeps the sanitizers' reports.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (mkdtemp(gScratch) == nullptr || chdir(gScratch) != 0) abort();
  std::atexit(RemoveScratch);
  setenv("TABLES3DDIR", "./", 1);
  setenv("EDTDIR", "./", 1);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream file("fuzz.in", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::string program = "vyrant", input = "fuzz.in";
  char* argv[] = {program.data(), input.data(), nullptr};
  Simulation sim;
  try {
    sim.SetDefaults();
    sim.ReadInput(2, argv);
    sim.Setup(2, argv, 0, 0);
    if (!sim.Simulations.Empty()) sim.BeginSimulation(sim.Simulations.Front(), 0);
  } catch (const FatalExit&) {
    // An input error: its message has been written, and the next input follows.
  }
  return 0;
}
