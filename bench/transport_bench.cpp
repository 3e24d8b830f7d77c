// Speed of the transport engine: ions per second and collision steps per second for a few
// typical implants, each run in one process without PVM, with fixed seeds.
//
// Physics tables are generated on first use into <build dir>/tables/ and reused afterwards;
// result files go to <build dir>/bench-run/.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "run/local_run.h"
#include "support/random.h"
#include "transport/partners.h"

namespace {

namespace fs = std::filesystem;

fs::path BuildDirectory() { return fs::canonical("/proc/self/exe").parent_path().parent_path(); }

// Runs in <build dir>/bench-run with the table directory <build dir>/tables.
void PrepareWorkingDirectory() {
  static bool done = false;
  if (done) return;
  done = true;
  const fs::path build = BuildDirectory();
  PrepareTableDirectory((build / "tables").string(), VYRANT_SOURCE_DIR "/data/density");
  const fs::path run = build / "bench-run";
  fs::create_directories(run);
  if (::chdir(run.c_str()) != 0) std::perror("chdir");
}

// Si(100) wafer with the diamond lattice; B and As as species 1 and 3.
std::string Implant(const std::string& name, int projectile, double energy, double tilt,
                    double rotation, int level) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "Atom B 5 11.009 1400\n"
                "Atom Si 14 28.086 519\n"
                "Atom As 33 74.922 282\n"
                "Projectiles %d 0\n"
                "ENERGY %g\n"
                "Tha %g Phi %g\n"
                "NumberOfImplants 100000\n"
                "LevelOfSimulation %d\n"
                "Seed1 1234 Seed2 5678\n"
                "XTal 2 6 0 0 0 15\n"
                "XTal 2 6 0.25 0.25 0.25 15\n",
                projectile, energy, tilt, rotation, level);
  WriteInputFile(name, text);
  return name;
}

// One ion per iteration (the worker's part: transport only).
void RunImplant(benchmark::State& state, const std::string& input) {
  LocalRun run(input);
  run.TransportOne();  // tables generated or loaded before the timing
  const unsigned long long steps0 = run.CollisionSteps();
  const unsigned long long ions0 = run.Ions();
  for (auto _ : state) run.TransportOne();
  state.counters["ions/s"] =
      benchmark::Counter(static_cast<double>(run.Ions() - ions0), benchmark::Counter::kIsRate);
  state.counters["collisions/s"] = benchmark::Counter(
      static_cast<double>(run.CollisionSteps() - steps0), benchmark::Counter::kIsRate);
  state.counters["collisions/ion"] =
      static_cast<double>(run.CollisionSteps() - steps0) / static_cast<double>(run.Ions() - ions0);
}

void B2keV_Si100_0deg(benchmark::State& state) {
  PrepareWorkingDirectory();
  RunImplant(state, Implant("b2_0", 1, 2000.0, 0.0, 0.0, 1));
}
void B10keV_Si100_7deg(benchmark::State& state) {
  PrepareWorkingDirectory();
  RunImplant(state, Implant("b10_7", 1, 10000.0, 7.0, 0.0, 1));
}
void As40keV_Si100_0deg(benchmark::State& state) {
  PrepareWorkingDirectory();
  RunImplant(state, Implant("as40_0", 3, 40000.0, 0.0, 0.0, 1));
}
void B10keV_Si100_7deg_FullCascade(benchmark::State& state) {
  PrepareWorkingDirectory();
  RunImplant(state, Implant("b10_7_cascade", 1, 10000.0, 7.0, 0.0, 2));
}

// One partner search over the Si neighbourhood (87 sites) from random points and directions of
// the cell, with thermal vibrations at 300 K.
void PartnerSearch(benchmark::State& state) {
  PrepareWorkingDirectory();
  LocalRun run(Implant("search", 1, 10000.0, 7.0, 0.0, 1));
  Simulation& sim = run.Sim();
  RandomGenerator positions(3, 4);
  Particle q;
  q.Species = q.Species1 = 1;
  double nearestP2 = 0.0;
  long candidates = 0;
  const double a = sim.Transport.CurrentCrystal.Cell.x;
  for (auto _ : state) {
    q.R = Vector3D((positions.Uniform() - 0.5) * a, (positions.Uniform() - 0.5) * a,
                   (positions.Uniform() - 0.5) * a);
    q.Abs = q.R + Vector3D(100.0, 0.0, 0.0);
    q.Dir = Vector3D(positions.Uniform() - 0.5, positions.Uniform() - 0.5,
                     positions.Uniform() - 0.5)
                .Normalized();
    q.Ghi = 0.1;
    candidates += FindPartners(sim.Transport.CurrentCrystal, sim.Transport.Engine, q, &nearestP2,
                               sim.Random, 0.0, 1e9);
  }
  state.counters["sites"] = sim.Transport.CurrentCrystal.Sites().Count();
  state.counters["candidates"] =
      static_cast<double>(candidates) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(PartnerSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(B2keV_Si100_0deg)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(B10keV_Si100_7deg)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(As40keV_Si100_0deg)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(B10keV_Si100_7deg_FullCascade)->Unit(benchmark::kMillisecond)->MinTime(3.0);
