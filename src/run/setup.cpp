// Per-run set-up after the input is read: model selection, plot windows, transport constants,
// seeding, the crystal frame, the scattering tables, the target and the transport engine.

#include <cstring>
#include <iostream>
#include <string>

#include "input/target_description.h"
#include "physics/stopping_models.h"
#include "results/gnuplot.h"
#include "run/simulation.h"
#include "support/fatal.h"
#include "support/physical_constants.h"
#include "support/vector3d.h"
#include "target/target_builder.h"

namespace {

constexpr double kSetupBlockSize = 1.5;  // crystal block size used for the target [cells]

// Removes the space the bracket reader leaves after the key, looks the key up in `menu` and
// returns the row. A key that is not in the menu lists the menu, last row first, and exits.
int SelectModel(char* key, const ModelEntry* menu, int size, const char* what, int status,
                const char* usedAs, bool verbose) {
  const std::size_t n = std::strlen(key);
  if (n > 0) key[n - 1] = '\0';
  const int row = FindModel(menu, size, key);
  if (row < 0) {
    std::string listing = std::string("# The ") + what + " you can select are:\n";
    for (int i = size - 1; i >= 0; --i) {
      listing += std::string("# ") + menu[i].Key + "\n";
      listing += std::string("#  ") + menu[i].Description + "\n";
    }
    Fatal(status, listing);
  }
  if (verbose) {
    std::cout << " Using " << menu[row].Key << usedAs << menu[row].Description
              << "\033[70G\033[32m\033[1m CORRECT\033[0m" << std::endl;
  }
  return row;
}

// The electronic stopping and ionization models the input names.
void SelectModels(Parameters& p, SelectedModels& models, bool verbose) {
  models.StoppingModelIndex = SelectModel(p.Stopping, StoppingMenu, kStoppingMenuSize, "stopping",
                                          502, " for stopping. ", verbose);
  models.IonizationModelIndex = SelectModel(p.Ionization, IonizationMenu, kIonizationMenuSize,
                                            "ionization", 503, " as ionization. ", verbose);
}

// Transport constants the input leaves open or out of range.
void SetTransportConstants(Parameters& p) {
  p.GhiLimit += phys::kRoundOff;  // so that a flight never has length zero
  p.BlockSize = kSetupBlockSize;
  if (p.SimultaneousDistance < 0.0) p.SimultaneousDistance = 0.0;
  if (p.SD2 < 0.0) p.SD2 = 0.0;
}

// The tables built during transport (scattering, stopping, local loss) and the engine say
// what they do on the run's streams. With `makeTables` (the slaves): the scattering tables of
// every ordered species pair.
void PrepareCollisions(Parameters& p, MessageStreams& messages, bool makeTables,
                       IonTransport& transport) {
  transport.Collider.Tables.PotentialTypes = &p.PotentialTypes;
  transport.Collider.Tables.Messages = &messages;
  transport.Engine.StoppingTables.Messages = &messages;
  transport.Engine.LocalTables.Messages = &messages;
  transport.Engine.Messages = &messages;
  if (makeTables) {
    if (MaybeError error = transport.Collider.Tables.Init(p.Atoms)) Fatal(*error);
  }
  transport.Collider.Species.Fill(p.Atoms);
}

// What the target builder takes from the parameters: a layer without basis atoms is diamond
// of the first species nobody implants.
TargetSettings SettingsOfTarget(const Parameters& p, const List<SimulationRecord>& simulations) {
  TargetSettings settings;
  settings.BlockSize = p.BlockSize;
  settings.InteractionRadius = p.InteractionRadius;
  settings.GhiLimit = p.GhiLimit;
  settings.SimultaneousDistance = p.SimultaneousDistance;
  settings.DefaultBasisSpecies = DefaultBasisSpecies(p.Atoms.Count(), simulations);
  return settings;
}

// The particle starts in the first layer; its RS0 is the first simulation's first value,
// as BeginSimulation installs it. The engine's constants take the first crystal's cell.
void StartInFirstLayer(const Parameters& p, const List<SimulationRecord>& simulations,
                       IonTransport& transport) {
  transport.CurrentCrystal = transport.Crystals.Front();
  transport.CurrentLayer = p.Layers.Front();
  transport.Engine.ParticleLayer = {0, simulations.Empty() ? 0.0 : simulations.Front().RS0[0]};
  transport.Engine.Initialize(p.Atoms, transport.CurrentCrystal.Cell, p.InteractionRadius,
                              p.GhiLimit, p.ThresholdEnergy, p.SD2, p.Temperature);
}

}  // namespace

void Simulation::Setup(int argc, char** argv, int isSlave, int isMaster) {
  Parameters& p = Params;
  const bool verbose = p.Verbose != 0;

  // 1-2. Electronic stopping and ionization models.
  SelectModels(p, Transport.Engine.StoppingTables.Models, verbose);

  // 3. Master only: gnuplot windows for ShowHisto1D and REShow.
  if (isMaster == 1 && argc >= 2) Plots.Open(p, argv[1]);

  // 4. Transport constants.
  SetTransportConstants(p);

  // 5. Seeding.
  SeedRandom(p.Seed1, p.Seed2);

  // 6. Target axes in crystal coordinates.
  BuildCrystalFrame(Transport.Engine.CrystalFrame, p.ABC, p.FLAT, p.Cut_Tha, p.Cut_Phi,
                    verbose ? &Messages.Out : nullptr);

  // 7. Slaves only: scattering tables of every ordered species pair; the run's streams for
  // the tables built during transport and the engine.
  PrepareCollisions(p, Messages, isSlave == 1, Transport);

  // 8. The target: one crystal per layer, the surfaces, the electron density tables (in the
  // processes that transport ions).
  const MaybeError targetError =
      BuildTarget(SettingsOfTarget(p, Simulations), p.Atoms, p.Layers,
                  Transport.Engine.CrystalFrame, isSlave == 1, verbose, Messages,
                  Transport.Crystals, Transport.FrontSurface, Transport.BackSurface);
  if (targetError) Fatal(*targetError);

  // 9-10. The particle in the first layer; the engine's constants.
  StartInFirstLayer(p, Simulations, Transport);

  // 11. The collector's running mean of the lateral cross-section.
  Results.CrossSectionMean = 0.0;
}
