// Throughput of the master/slave protocol alone, on a real PVM daemon: the master's own code
// (slave start-up from "load", CollectIons with the collector and the replies) against slaves
// whose transport is replaced by a fixed ion: its finished particles and the damage maps of 60
// cells (a boron ion of 10 keV touches 57 cells on average). The slaves are this executable,
// started by PVM with the flag below; they play the program's slave loop (kIonsAhead reports ahead
// of the replies) before the benchmark's main runs. Reported: ions per second with 1 and 2 slaves
// in the raw encoding, and with 1 slave in the portable one, and the bytes of the messages per
// ion (the start messages with their whole grids included).

#include <cstdio>

#include <benchmark/benchmark.h>
#include <pvm3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "damage/damage3d.h"
#include "input/parameters.h"
#include "results/histogram.h"
#include "run/pvm_protocol.h"
#include "run/pvm_session.h"
#include "run/simulation.h"
#include "run/slave_pool.h"

namespace {

constexpr char kSlaveFlag[] = "--vyrant-bench-slave";
constexpr int kIonsPerBatch = 200;
constexpr int kCellsPerIon = 60;

// One ion of a 1 keV boron implant: the ion and two recoils.
List<Particle> FixedParticles() {
  List<Particle> list;
  Particle ion;
  ion.Species = 1;
  ion.Abs = Vector3D(80.0, 1.0, -2.0);
  ion.Status = kImplantedIon;
  ion.Weight = 0.01;
  ion.PathLength = 150.0;
  ion.Collisions = 20;
  ion.Time = 2e-13;
  list.Add(ion);
  Particle recoil = ion;
  recoil.Species = 2;
  recoil.Status = kInterstitial;
  for (int i = 0; i < 2; ++i) list.Add(recoil);
  return list;
}

std::vector<std::string> CommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> words(1);
  for (char c : all) {
    if (c == '\0') {
      words.emplace_back();
    } else {
      words.back() += c;
    }
  }
  return words;
}

// The damage maps of the fixed ion: a track of cells down the middle column.
DamageMaps FixedMaps() {
  const Grid3D grid;
  DamageMaps maps;
  maps.ZMin = grid.ZMin;
  maps.ZMax = grid.ZMax;
  maps.DZ = grid.DZ;
  for (int k = 0; k < kCellsPerIon; ++k) {
    maps.Add(static_cast<std::int32_t>(Grid3D::Index(k, 10 + k % 3, 10)), 0.999f, 1e-6f);
  }
  return maps;
}

// The bench slave: the program's slave loop around the fixed ion.
[[noreturn]] void RunBenchSlave() {
  SetMessagingOptions();
  const int parent = pvm_parent();
  const List<Particle> particles = FixedParticles();
  const DamageMaps maps = FixedMaps();
  const double box[4] = {21, 0, 21, 0};
  Hist blocks[kHistogramSlots];
  Grid3D heard;
  DefectsChanges changes;
  StartMessage start;
  if (pvm_recv(parent, kTagStart) < 0 || !UnpackStart(&start)) _exit(1);
  if (pvm_recv(parent, kTagUpdate) < 0 || !UnpackUpdate(blocks, &heard, &changes)) _exit(1);
  for (int repliesDue = 1;; ++repliesDue) {
    SendIonReport(parent, start.Encoding, particles, IonStatistics{0, 20.0, 0}, box, maps);
    if (repliesDue <= kIonsAhead) continue;
    if (pvm_recv(parent, kTagUpdate) < 0 || !UnpackUpdate(blocks, &heard, &changes)) _exit(1);
    --repliesDue;
  }
}

[[maybe_unused]] const bool kBenchSlave = [] {
  const std::vector<std::string> words = CommandLine();
  if (words.size() >= 2 && words[1] == kSlaveFlag && StartedByPvm()) RunBenchSlave();
  return false;
}();

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// A private virtual machine and a master set up from a small input, for the whole process.
class BenchMaster {
 public:
  BenchMaster() {
    char pattern[] = "/tmp/vyrant_pvm_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    root_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    std::filesystem::create_directory("pvm");
    setenv("PVM_TMP", (root_ + "/pvm").c_str(), 1);
    if (geteuid() == 0) setenv("PVM_ALLOW_ROOT", "1", 1);
    std::ofstream("bench.in") << "Atom B 5 11.009 1400\nAtom Si 14 28.086 519\n"
                                 "XTal 2 6 0 0 0 15\nXTal 2 6 0.25 0.25 0.25 15\n"
                                 "Projectiles 1 0\nENERGY 1000\nNumberOfImplants 1000000\n";
    silenced_ = std::cout.rdbuf(&null_);
    std::string program = "vyrant", input = "bench.in";
    char* argv[] = {program.data(), input.data(), nullptr};
    sim_ = std::make_unique<Simulation>();
    sim_->SetDefaults();
    sim_->ReadInput(2, argv);
    sim_->Setup(2, argv, 0, 1);
    std::cout.rdbuf(silenced_);
  }
  ~BenchMaster() {
    session_.Leave();
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  Simulation& Sim() { return *sim_; }
  PvmSession& Session() { return session_; }
  void Quiet(bool on) { std::cout.rdbuf(on ? &null_ : silenced_); }

 private:
  std::string root_;
  std::filesystem::path previous_;
  NullBuffer null_;
  std::streambuf* silenced_ = nullptr;
  std::unique_ptr<Simulation> sim_;
  PvmSession session_;
};

BenchMaster& Master() {
  static BenchMaster master;
  return master;
}

void BM_ProtocolIonsPerSecond(benchmark::State& state) {
  BenchMaster& master = Master();
  Simulation& sim = master.Sim();
  HostList hosts;
  hosts.Entries.push_back({"localhost", static_cast<int>(state.range(0)), 0});
  master.Quiet(true);
  const std::string task = ExecutablePath("");
  std::string flag = kSlaveFlag;
  char* arguments[] = {flag.data(), nullptr};
  sim.BeginSimulation(sim.Simulations.Front(), 0);
  SlavePool slaves = StartSlaves(master.Session(), hosts, task, arguments);
  slaves.SetEncoding(static_cast<int>(state.range(1)));
  SendStartMessages(slaves, sim.Random, 0, sim.Results.Histograms, sim.Damage.Defects);
  long long ions = 0;
  for (auto _ : state) {
    // A fresh simulation per batch keeps the histograms (re-binned every 100 ions) small.
    sim.BeginSimulation(sim.Simulations.Front(), 0);
    if (CollectIons(sim, slaves, kIonsPerBatch) != CollectEnd::Complete) {
      state.SkipWithError("slaves lost");
      break;
    }
    ions += kIonsPerBatch;
  }
  slaves.End(5.0);
  master.Quiet(false);
  state.SetItemsProcessed(ions);
  state.counters["bytes_per_ion"] = ions > 0 ? slaves.BytesMoved() / ions : 0.0;
}
BENCHMARK(BM_ProtocolIonsPerSecond)
    ->ArgNames({"slaves", "raw"})
    ->Args({1, PvmDataRaw})
    ->Args({2, PvmDataRaw})
    ->Args({1, PvmDataDefault})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
