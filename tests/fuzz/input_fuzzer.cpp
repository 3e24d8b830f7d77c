// libFuzzer target of the readers of the files a user gives the program: by default each input
// is written as an input file and taken through what the master does before it needs PVM
// (defaults, ReadInput, Setup and the first BeginSimulation). An input that starts with a line
// "#den", "#edt", "#lit" or "#dmg" goes, with that line taken off, to the reader of an
// isolated-atom density file (N<Z>.den), of a text 3D density table, of a binary 3D density table
// (wrapped in a table header with its checksum, so that its content is what gets read), or of a
// previous damage file (completed with good lines up to its 44,100 cells, so that a whole file
// can be read too). Built with -DVYRANT_FUZZ=ON (clang, AddressSanitizer and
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
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <streambuf>
#include <string>
#include <system_error>

#include "damage/damage3d.h"
#include "input/parameters.h"
#include "input/target_description.h"
#include "physics/electron_density.h"
#include "physics/table_files.h"
#include "run/simulation.h"
#include "support/fatal.h"
#include "support/message_streams.h"
#include "target/species.h"

namespace {

char gScratch[] = "/tmp/vyrant-fuzz-XXXXXX";

void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(gScratch, ignored);
}

// Largest text 3D density table read [grid points]: a header may ask for up to 2^28 points,
// whose grid is made before the values are read; beyond this the input is left out, so that the
// fuzzer's memory limit is not taken for a fault.
constexpr std::size_t kLargestFuzzedGrid = std::size_t(1) << 16;

void WriteBytes(const std::string& path, const char* data, std::size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(data, static_cast<std::streamsize>(size));
}

// Streams that take every message of the readers and keep nothing.
class Discard : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

void ReadDensityFile(const char* data, std::size_t size) {
  WriteBytes("N14.den", data, size);
  EDT1D table;
  (void)table.ReadTable("N14.den");
}

void ReadTextDensityTable(const char* data, std::size_t size, const MessageStreams& messages) {
  // Two lines skipped, then the geometry: a grid beyond kLargestFuzzedGrid is left out.
  const std::string text(data, size);
  std::size_t at = text.find('\n');
  at = at == std::string::npos ? at : text.find('\n', at + 1);
  if (at != std::string::npos) {
    double l[3] = {};
    long n[3] = {};
    if (std::sscanf(text.c_str() + at + 1, "%lf %ld %lf %ld %lf %ld", &l[0], &n[0], &l[1], &n[1],
                    &l[2], &n[2]) == 6 &&
        n[0] > 0 && n[1] > 0 && n[2] > 0 &&
        static_cast<double>(n[0]) * static_cast<double>(n[1]) * static_cast<double>(n[2]) >
            static_cast<double>(kLargestFuzzedGrid)) {
      return;
    }
  }
  std::remove("EDT_F.lit");
  WriteBytes("EDT_F", data, size);
  EDT table;
  (void)table.ReadTable3D("EDT_F", 0, messages);
}

void ReadBinaryDensityTable(const char* data, std::size_t size, const MessageStreams& messages) {
  std::remove("EDT_F");
  if (!WriteTableFile("EDT_F.lit", TableKind::Density3D, kDensityTableVersion, {{data, size}})) {
    return;
  }
  EDT table;
  (void)table.ReadTable3D("EDT_F", 0, messages);
}

void ReadDamageFile(const char* data, std::size_t size, std::ostream& out) {
  std::string text(data, size);
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  if (!text.empty() && text.back() != '\n') {
    text += '\n';
    ++lines;
  }
  for (std::size_t cell = lines; cell < kDamageCells; ++cell) text += "10 -100 -100 1e-05 0.2\n";
  text += "1000 100 100 0 0\n";
  WriteBytes("previous.dat", text.data(), text.size());
  Damage3D damage;
  (void)damage.ReadPreviousDamage("previous.dat", out);
}

// The reader an input is for, from its first line, and the rest of the input.
enum class Reader { Input, Density, TextDensityTable, BinaryDensityTable, Damage };

Reader ReaderOf(const char** data, std::size_t* size) {
  const struct {
    const char* Tag;
    Reader Kind;
  } tags[] = {{"#den\n", Reader::Density},
              {"#edt\n", Reader::TextDensityTable},
              {"#lit\n", Reader::BinaryDensityTable},
              {"#dmg\n", Reader::Damage}};
  for (const auto& t : tags) {
    const std::size_t n = std::strlen(t.Tag);
    if (*size >= n && std::memcmp(*data, t.Tag, n) == 0) {
      *data += n;
      *size -= n;
      return t.Kind;
    }
  }
  return Reader::Input;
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const char* data = reinterpret_cast<const char*>(bytes);
  Discard discard;
  std::ostream none(&discard);
  const MessageStreams messages{none, none};
  try {
    switch (ReaderOf(&data, &size)) {
      case Reader::Density:
        ReadDensityFile(data, size);
        return 0;
      case Reader::TextDensityTable:
        ReadTextDensityTable(data, size, messages);
        return 0;
      case Reader::BinaryDensityTable:
        ReadBinaryDensityTable(data, size, messages);
        return 0;
      case Reader::Damage:
        ReadDamageFile(data, size, none);
        return 0;
      case Reader::Input:
        break;
    }
  } catch (const FatalExit&) {
    return 0;
  }
  WriteBytes("fuzz.in", data, size);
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
