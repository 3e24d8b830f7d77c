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

}  // namespace

void Simulation::Setup(int argc, char** argv, int isSlave, int isMaster) {
  Parameters& p = Params;
  const bool verbose = p.Verbose != 0;

  // 1-2. Electronic stopping and ionization models.
  SelectedModels& models = Transport.Engine.StoppingTables.Models;
  models.StoppingModelIndex = SelectModel(p.Stopping, StoppingMenu, kStoppingMenuSize, "stopping",
                                          502, " for stopping. ", verbose);
  models.IonizationModelIndex = SelectModel(p.Ionization, IonizationMenu, kIonizationMenuSize,
                                            "ionization", 503, " as ionization. ", verbose);

  // 3. Master only: gnuplot windows for ShowHisto1D and REShow.
  if (isMaster == 1 && argc >= 2) Plots.Open(p, argv[1]);

  // 4. Transport constants.
  p.GhiLimit += phys::kRoundOff;  // so that a flight never has length zero
  p.BlockSize = kSetupBlockSize;
  if (p.SimultaneousDistance < 0.0) p.SimultaneousDistance = 0.0;
  if (p.SD2 < 0.0) p.SD2 = 0.0;

  // 5. Seeding.
  SeedRandom(p.Seed1, p.Seed2);

  // 6. Target axes in crystal coordinates.
  BuildCrystalFrame(Transport.Engine.CrystalFrame, p.ABC, p.FLAT, p.Cut_Tha, p.Cut_Phi,
                    verbose ? &Messages.Out : nullptr);

  // 7. Slaves only: scattering tables of every ordered species pair. The tables built during
  // transport (scattering, stopping, local loss) and the engine say what they do on the run's
  // streams.
  Transport.Collider.Tables.PotentialTypes = &p.PotentialTypes;
  Transport.Collider.Tables.Messages = &Messages;
  Transport.Engine.StoppingTables.Messages = &Messages;
  Transport.Engine.LocalTables.Messages = &Messages;
  Transport.Engine.Messages = &Messages;
  if (isSlave == 1) {
    if (MaybeError error = Transport.Collider.Tables.Init(p.Atoms)) Fatal(*error);
  }
  Transport.Collider.Species.Fill(p.Atoms);

  // 8. The target: one crystal per layer (a layer without basis atoms is diamond of the first
  // species nobody implants), the surfaces, the electron density tables (in the processes that
  // transport ions).
  TargetSettings settings;
  settings.BlockSize = p.BlockSize;
  settings.InteractionRadius = p.InteractionRadius;
  settings.GhiLimit = p.GhiLimit;
  settings.SimultaneousDistance = p.SimultaneousDistance;
  settings.DefaultBasisSpecies = DefaultBasisSpecies(p.Atoms.Count(), Simulations);
  const MaybeError targetError =
      BuildTarget(settings, p.Atoms, p.Layers, Transport.Engine.CrystalFrame, isSlave == 1,
                  verbose, Messages, Transport.Crystals, Transport.FrontSurface,
                  Transport.BackSurface);
  if (targetError) Fatal(*targetError);

  // 9. The particle starts in the first layer; its RS0 is the first simulation's first value,
  // as BeginSimulation installs it.
  Transport.CurrentCrystal = Transport.Crystals.Front();
  Transport.CurrentLayer = p.Layers.Front();
  Transport.Engine.ParticleLayer = {0, Simulations.Empty() ? 0.0 : Simulations.Front().RS0[0]};

  // 10. Transport engine constants, with the first crystal's cell.
  Transport.Engine.Initialize(p.Atoms, Transport.CurrentCrystal.Cell, p.InteractionRadius,
                              p.GhiLimit, p.ThresholdEnergy, p.SD2, p.Temperature);

  // 11. The collector's running mean of the lateral cross-section.
  Results.CrossSectionMean = 0.0;
}
