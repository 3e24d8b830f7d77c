#include "run/simulation.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "input/input.h"
#include "input/species_defaults.h"
#include "results/gnuplot.h"
#include "run/run_checks.h"
#include "support/fatal.h"

Simulation::Simulation() : Simulation(MessageStreams{std::cout, std::cerr}) {}

Simulation::Simulation(const MessageStreams& messages) : Random(1802, 9373), Messages(messages) {}

void Simulation::SeedRandom(int seed1, int seed2) {
  if (!Random.Seed(seed1, seed2)) Messages.Err << kSeedRangeWarning;
}

void Simulation::SetDefaults() { SetParameterDefaults(Params); }

namespace {

// Species numbers that may be implanted: they index the atom list and the per-species
// histograms, whose entry 0 is unused.
constexpr int kMaxImplantedSpecies = 9;

// Every leading projectile slot of every simulation must name a species of the atom list that
// has a histogram.
void CheckProjectiles(const List<SimulationRecord>& simulations, int atoms) {
  const int highest = atoms < kMaxImplantedSpecies ? atoms : kMaxImplantedSpecies;
  for (const SimulationRecord& r : simulations) {
    for (int i = 0; i < kMaxProjectiles && r.Projectiles[i] != 0; ++i) {
      const int species = r.Projectiles[i];
      if (species < 1 || species > highest) {
        Fatal(601, "# Error: ReadInput, Projectiles species " + std::to_string(species) +
                       " is not in the atom list (1.." + std::to_string(highest) + ")\n");
      }
    }
  }
}

// A layer without basis atoms is made of the first species that no simulation implants; an
// input where every species is implanted has no target to give it.
void CheckDefaultBasis(const List<Layer>& layers, int atoms,
                       const List<SimulationRecord>& simulations) {
  if (DefaultBasisSpecies(atoms, simulations) != 0) return;
  int n = 0;
  for (const Layer& layer : layers) {
    ++n;
    if (layer.XTal.Count() != 0) continue;
    Fatal(401, "# Error: ReadInput, Layer " + std::to_string(n) +
                   " has no basis atoms (XTal) and every species of the atom list is implanted: "
                   "no target species for its default lattice\n");
  }
}

// FLAT left at (0, 0, 0) is completed for the two usual wafer normals (exact comparisons).
void CompleteFlat(Parameters& p) {
  if (p.FLAT != Vector3D(0.0, 0.0, 0.0)) return;
  if (p.ABC == Vector3D(1.0, 0.0, 0.0)) {
    p.FLAT = Vector3D(0.0, 1.0, 0.0);
  } else if (p.ABC == Vector3D(1.0, 1.0, 0.0)) {
    p.FLAT = Vector3D(0.0, 0.0, 1.0);
  } else {
    Fatal(500, "# Error: You must define de Y axe with FLAT token\n");
  }
}

}  // namespace

void Simulation::ReadInput(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) {
    Fatal(300, "# Error, I do not known the name of input file.\n");
  }
  const char* path = argv[1];
  if (std::strlen(path) > static_cast<std::size_t>(kMaxInputPath)) {
    Fatal(600, "# Error: ReadInput, Input file name longer than " + std::to_string(kMaxInputPath) +
                   " characters\n");
  }
  InputFile = path;

  SimulationRecord record;
  Input input;
  BuildKeywordTable(input, Params, record, Simulations);
  input.FileName = path;
  const Result<int> read = input.ReadParameters(0, Messages.Err);
  if (!read.Ok()) Fatal(read.Failure());
  if (read.Value() == 0) {
    Fatal(kNotAnInputFile,
          "# Error: ReadInput, No keyword in " + InputFile + ": not an input file\n");
  }
  PauseAfterSimulation = Params.PAUSE;
  KeywordWarnings.clear();
  for (const MisspeltKeyword& m : input.Misspellings) {
    KeywordWarnings.push_back(MisspeltKeywordWarning(m, InputFile));
  }

  List<Atom>& atoms = Params.Atoms;
  if (atoms.Empty()) {
    atoms.Add(Atom("B", 11.0, 5, 519.0));
    atoms.Add(Atom("Si", 28.086, 14, DefaultDebyeTemperature(14)));
    if (MaybeError error = atoms.AllocationError()) Fatal(*error);
  }
  if (atoms.Count() > kMaxAtoms) {
    Fatal(404, "Maximum number of atoms reached. Please recompile.\n");
  }
  CheckProjectiles(Simulations, atoms.Count());
  CheckDefaultBasis(Params.Layers, atoms.Count(), Simulations);

  CompleteFlat(Params);

  // The target is built before the first simulation begins and needs the amplitudes.
  Params.Temperature = record.Temperature;
  InitThermalVibrations(atoms, Params.Therm != 0 ? Params.Temperature : -1.0,
                        Transport.Engine.VibrationAmplitude);

  if (MaybeError error = SplitDoses(Simulations)) Fatal(*error);
  if (MaybeError error = CheckRunnable(Params, Simulations)) Fatal(*error);
  if (MaybeError error = CheckGnuplotTexts(Params)) Fatal(*error);

  // Output directory in the working directory; an existing one is fine. One that cannot be
  // made gets no Parameters.out: the master of a run refuses it before it starts (see
  // CheckOutputDirectory), and a replay finds no profiles in it.
  OutputDirectory = OutputDirectoryName(path);
  std::error_code ignored;
  std::filesystem::create_directories(OutputDirectory, ignored);
  if (std::filesystem::is_directory(OutputDirectory, ignored)) {
    input.FileName = OutputDirectory + "/Parameters.out";
    if (MaybeError notWritten = input.WriteParameters())  // reported, not fatal
      Messages.Err << notWritten->Message << std::flush;
  }

  // The bracket reader leaves a space after the last word.
  const std::size_t n = std::strlen(Params.HSTFile);
  if (n > 0) Params.HSTFile[n - 1] = '\0';
}
