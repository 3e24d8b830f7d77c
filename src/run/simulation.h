#pragma once
// The run object: the parameters record, the random generator, the transport of ions, the damage
// grid and the results of the simulation in progress. There is one instance per process; every
// driver step of the run sequence operates on it, handing each layer below the parts it works
// with.

#include <string>
#include <vector>

#include "damage/damage3d.h"
#include "input/parameters.h"
#include "results/gnuplot.h"
#include "results/simulation_results.h"
#include "support/list.h"
#include "support/message_streams.h"
#include "support/random.h"
#include "transport/ion_transport.h"

class Simulation {
 public:
  Parameters Params;
  RandomGenerator Random;  // seeded with 1802 and 9373 at construction
  // Where the layers below say what they read, make and find: the console (standard output and
  // standard error) unless the constructor is given other streams. Setup hands it to the
  // tables, the target builder and the engine.
  MessageStreams Messages;

  std::string InputFile;  // first command-line argument
  // One warning line per word of the input that looks like a misspelt keyword (ReadInput).
  std::vector<std::string> KeywordWarnings;
  List<SimulationRecord> Simulations;  // the input's simulations in order (ReadInput)
  // Directory of the result files: "D" + the last path component of the input file, in the
  // working directory (set by ReadInput).
  std::string OutputDirectory;

  // The transport of ions: the target's crystals and surfaces, the particles of the ion being
  // followed, the engine and the binary collision.
  IonTransport Transport;

  // Damage of the implant: deposited by the engine, merged by the master from its slaves'
  // reports; a slave's copy is the master's grid plus the ion in progress.
  Damage3D Damage;

  // The master's counters and histograms of the simulation in progress (a slave's histograms
  // carry the split depths of the rare-event splitting).
  SimulationResults Results;

  // Plot windows of the master (opened by Setup as the parameters ask).
  PlotWindows Plots;

  // The run the results belong to: its id (the master's start time) and whether the simulation
  // being saved ended before all its ions were collected (set by the master before SaveResults).
  RunRecord Run;

  // Non-zero: SaveResults waits for a number on standard input, which becomes the new value (0
  // stops later pauses). The keyword PAUSE, taken by ReadInput.
  int PauseAfterSimulation = 0;

  Simulation();
  explicit Simulation(const MessageStreams& messages);

  // Driver steps, in the order of use.
  void SetDefaults();
  void ReadInput(int argc, char** argv);
  void Setup(int argc, char** argv, int isSlave, int isMaster);
  void BeginSimulation(const SimulationRecord& record, int simulationIndex);
  void RunIon();
  unsigned CollectIon();
  void SaveResults(int simulationNumber);

  // Seeds Random, with kSeedRangeWarning on Messages.Err for seeds outside their ranges.
  void SeedRandom(int seed1, int seed2);
};
