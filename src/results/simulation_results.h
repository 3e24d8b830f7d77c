#pragma once
// The master's results of the simulation in progress and the steps that make them: entering
// each collected ion (CollectIon) and, at the end of the simulation, the statistics summary, the
// final profiles with their fits and 3D outputs, and the cross-section line.

#include <chrono>
#include <iosfwd>
#include <string>

#include "damage/damage3d.h"
#include "input/parameters.h"
#include "results/gnuplot.h"
#include "results/histo3d.h"
#include "results/histogram.h"
#include "support/error.h"
#include "support/list.h"
#include "support/vector3d.h"
#include "target/species.h"

// Per-simulation counters and histograms, reset by BeginSimulation.
struct SimulationResults {
  unsigned IonCounter = 1;  // number of the next ion to collect
  unsigned TotalCollisions = 0;
  unsigned FinishedParticles = 0;
  long double PathSum = 0.0L;  // [Angstrom]; the mean free path after SaveResults
  // Running mean of the ions' lateral cross-sections over the simulation's ions [cm^2] (weights
  // from IonCounter; zeroed by Setup).
  double CrossSectionMean = 0.0;
  double LargestLateral = 0.0;  // largest MaxLateral of a collected particle in the run [Angstrom]
  std::chrono::steady_clock::time_point SimulationStart;  // set by BeginSimulation
  // Ions of the simulation that became kMaxIonCopies copies by rare-event splitting (their
  // copies split no further).
  unsigned IonsAtCopyCap = 0;

  // Depth histograms and split depths per species number (entry 0 unused): the master's are
  // the results, a slave's carry the split depths the master sends.
  Hist Histograms[kHistogramSlots];

  // Final 3D positions of the implanted ions per species number (entry 0 unused), collected
  // by the master.
  Histo3D Histograms3D[kHistogramSlots];

  // Whether CollectIon prints the line of each ion (switched off with VYRANT_ION_LINES=off).
  bool IonLines = true;
};

// Enters one ion's finished particles into the depth and 3D histograms (positions in the target
// axes of the crystal `frame`) and the statistics, prints its line, applies the ion's damage maps
// to `damage` and appends its defects to "DDBC.dat", and makes the intermediate outputs every
// REInterval ions; then counts the ion (IonCounter). An intermediate profile that cannot be
// plotted is an error (the ion is not counted).
[[nodiscard]] MaybeError CollectIon(SimulationResults& results, const Parameters& p,
                                    const Matrix3& frame,
                                    const List<Particle>& finished, Damage3D& damage,
                                    const std::string& outputDirectory, PlotWindows& plots);

// What the results of a simulation say of the run it belongs to.
struct RunRecord {
  std::string RunId;        // start of the run, local time "YYYY-MM-DDTHH:MM:SS"
  bool EndedEarly = false;  // the simulation ended before all its ions were collected
};

// The statistics block of the end of a simulation (after the means replaced the sums): mean
// distance between collisions, effective density, atoms per collision, collisions per cascade,
// lattice re-orientations and partners struck in the previous step.
void PrintCollisionSummary(std::ostream& os, const Parameters& p, const SimulationResults& results,
                           long double atomsPerCollision, int repeatedPartners, int reorientations);

// Final profiles of simulation `simulationNumber` ("<HSTFile>NN"), the damage profile of
// `damage` ("Damage_NN.dat"), Pearson IV, split depths, 3D outputs, the fixed-width profiles
// with their dual Pearson fits and summary rows (beam angles in the target axes of the crystal
// `frame`; the run's id and whether the simulation ended early from `run`), and the picture of
// the profiles. A species without weight in its 3D histogram is an error: the outputs stop
// there.
[[nodiscard]] MaybeError SaveFinalProfiles(SimulationResults& results, const Parameters& p,
                                           const Matrix3& frame, const Damage3D& damage,
                                           const RunRecord& run, int simulationNumber,
                                           const std::string& outputDirectory, PlotWindows& plots);

// The lateral cross-section of the simulation, printed and appended to
// "CrossSectionOrvald_vs_Energy" with the beam energy; the error (status 301) when it cannot be
// appended.
[[nodiscard]] MaybeError ReportCrossSection(const SimulationResults& results, const Parameters& p);
