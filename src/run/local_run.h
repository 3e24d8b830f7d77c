#pragma once
// In-process run of the transport, for tests, benchmarks and validation tools.
//
// The program itself always runs as a master with PVM workers. This driver plays both roles in
// one process: it reads an input file, sets the run up as a worker (scattering and electron
// density tables loaded) that also keeps the histograms, transports ions with RunIon and hands
// each one to the collector as the master would. Each run has a run object of its own (tables,
// engine, damage grid, random streams), so one process can hold several runs one after the
// other, each behaving like a run in a fresh worker process.
//
// Files: the output directory "D<input file name>" and "DDBC.dat" go to the working directory,
// the physics tables to TABLES3DDIR and EDTDIR (see PrepareTableDirectory).

#include <memory>
#include <string>
#include <vector>

#include "results/depth_measures.h"
#include "run/simulation.h"

// Makes `directory` the table directory of the run: creates it, links the radial electron
// density files "N*.den" of `densitySource` into it (when not already there), and points
// TABLES3DDIR and EDTDIR to it with a trailing "/". Generated tables then stay there for later
// runs. Returns false when the directory cannot be made.
bool PrepareTableDirectory(const std::string& directory, const std::string& densitySource);

// Writes `text` to `path` (an input file for the driver). Returns false when it cannot.
bool WriteInputFile(const std::string& path, const std::string& text);

// One particle of the finished list of an ion.
struct FinishedParticle {
  int Ion = 0;  // 0-based number of the ion
  int Species = 0;
  int Status = 0;
  double Depth = 0.0;       // [Angstrom]
  double Weight = 0.0;      // [real ions]
  double PathLength = 0.0;  // [Angstrom]
  unsigned Collisions = 0;
};

class LocalRun {
 public:
  // Reads `inputFile`, sets the run up as a worker and begins the first simulation. With
  // `quiet`, what the run object prints on standard output (headers, one line per ion) is
  // discarded.
  explicit LocalRun(const std::string& inputFile, bool quiet = true);
  ~LocalRun();
  LocalRun(const LocalRun&) = delete;
  LocalRun& operator=(const LocalRun&) = delete;

  Simulation& Sim() { return *sim_; }
  int SimulationIndex() const { return index_; }

  // Begins simulation `index` (0-based) of the simulation list.
  void Begin(int index);
  // Transports one ion (the worker's part only); its particles are in Sim().Transport.FinishedList.
  void TransportOne();
  // Transports `n` ions and enters each one with the collector, as the master does; keeps a
  // record of every finished particle.
  void Run(unsigned n);
  // End of the simulation: statistics and result files (the master's SaveResults).
  void Save();

  const std::vector<FinishedParticle>& Finished() const { return finished_; }
  // Moments of the depths [Angstrom] of the finished particles of `species` with status `status`.
  DepthMoments Moments(int species, int status = kImplantedIon) const;
  // Ions transported and the sum of the collision steps of all their particles.
  unsigned long long Ions() const { return ions_; }
  unsigned long long CollisionSteps() const { return collisionSteps_; }

 private:
  void Quiet(bool on);

  std::unique_ptr<Simulation> sim_;
  int index_ = 0;
  bool quiet_ = true;
  std::streambuf* savedCout_ = nullptr;
  std::vector<FinishedParticle> finished_;
  unsigned long long ions_ = 0;
  unsigned long long collisionSteps_ = 0;
};
