#pragma once
// The run object: the parameters record, the random generator, the target and engine state and
// the per-simulation counters. There is one instance per process; every driver step of the run
// sequence operates on it.

#include <chrono>
#include <string>

#include "damage/damage3d.h"
#include "input/parameters.h"
#include "physics/collision.h"
#include "results/gnuplot.h"
#include "results/histo3d.h"
#include "results/histogram.h"
#include "support/list.h"
#include "support/random.h"
#include "target/crystal.h"
#include "target/species.h"
#include "transport/target.h"

class Simulation {
 public:
  Parameters Params;
  RandomGenerator Random;  // seeded with 1802 and 9373 at construction

  std::string InputFile;  // first command-line argument
  List<SimulationRecord> Simulations;  // the input's simulations in order (ReadInput)
  // Directory of the result files: "D" + the last path component of the input file, in the
  // working directory (set by ReadInput).
  std::string OutputDirectory;

  // Target, built by Setup.
  List<Crystal> Crystals;  // one per layer, in layer order
  double FrontSurface = 1e10;
  double BackSurface = -1e10;
  Crystal CurrentCrystal;  // copy of the crystal of the layer the particle is in

  // Particles of the ion being followed.
  List<Particle> ActiveList;    // still moving; the head is the one being followed
  List<Particle> FinishedList;  // stopped, left or abandoned
  Particle CurrentParticle;     // working copy of the head during one step
  int CurrentSpecies = 1;       // species of the particle being followed or entered

  // Transport engine: collision steps and free flights, and the binary collision with the
  // scattering tables of every species pair (loaded by Setup in the processes that transport).
  Target Engine;
  Collision Collider;

  // Damage of the implant: deposited by the engine, merged by the master from its slaves'
  // reports; a slave's copy is the master's grid plus the ion in progress.
  Damage3D Damage;

  // Per-simulation counters, reset by BeginSimulation.
  unsigned IonCounter = 1;
  unsigned TotalCollisions = 0;
  unsigned FinishedParticles = 0;
  int Reorientations = 0;
  long double PathSum = 0.0L;
  std::chrono::steady_clock::time_point SimulationStart;  // set by BeginSimulation

  // Depth histograms and split depths per species number (entry 0 unused): the master's are
  // the results, a slave's carry the split depths the master sends.
  Hist Histograms[kHistogramSlots];

  // Final 3D positions of the implanted ions per species number (entry 0 unused), collected
  // by the master.
  Histo3D Histograms3D[kHistogramSlots];

  // Plot windows of the master (opened by Setup as the parameters ask).
  PlotWindows Plots;

  // Whether CollectIon prints the line of each ion (switched off with VYRANT_ION_LINES=off).
  bool IonLines = true;

  Simulation();

  // Driver steps, in the order of use.
  void SetDefaults();
  void ReadInput(int argc, char** argv);
  void Setup(int argc, char** argv, int isSlave, int isMaster);
  void BeginSimulation(const SimulationRecord& record, int simulationIndex);
  void RunIon();
  unsigned CollectIon();
  void SaveResults(int simulationNumber);
};
