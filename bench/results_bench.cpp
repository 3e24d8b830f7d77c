// Cost of the result writers: binning and writing a depth profile of 10^6 ion copies, the
// per-ion collector on a typical finished-particle list (its time, and the master's memory per
// collected ion), and the dual Pearson fit of a final profile.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "input/parameters.h"
#include "results/dual_pearson.h"
#include "results/histogram.h"
#include "run/simulation.h"
#include "support/vector3d.h"

namespace {

// A scratch working and output directory for the files the writers produce.
class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/vyrant_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    root_ = pattern;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
  }
  ~Scratch() {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(root_);
  }
  const std::string& Path() const { return root_; }

 private:
  std::string root_;
  std::filesystem::path old_;
};

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void BM_MakeHistoAndSaveHisto(benchmark::State& state) {
  Scratch scratch;
  const int n = static_cast<int>(state.range(0));
  auto h = std::make_unique<Hist>();
  if (h->Initialize(0, 1e10, 1e14)) state.SkipWithError("histogram refused its set-up");
  unsigned x = 12345;
  for (int i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    const double depth = 2000.0 * (x >> 8) / 16777216.0 - 20.0;
    h->Add(depth, 0.25, depth);
  }
  // Each iteration adds a copy deeper than all before it, which moves every bin: all copies are
  // binned again (read back from the histogram's store).
  double deepest = 2000.0;
  for (auto _ : state) {
    deepest += 1.0;
    h->Add(deepest, 0.25, deepest);
    if (h->MakeHisto()) state.SkipWithError("the copies could not be read back");
    SaveHisto(scratch.Path(), *h, 1, "Histo1D.", true, n, n);
    benchmark::DoNotOptimize(h->Conc[50]);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MakeHistoAndSaveHisto)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A run object ready to collect ions of species 1 with the typical finished-particle list of
// BM_CollectIon.
std::unique_ptr<Simulation> CollectingSimulation(int ions) {
  auto sim = std::make_unique<Simulation>();
  Parameters& p = sim->Params;
  SetParameterDefaults(p);
  std::strcpy(p.HSTFile, "Histo1D.");
  p.REThreshold = 2000000000;  // no intermediate output: the bare per-ion cost
  p.NumberOfImplants = ions;
  p.EffectiveWeight = 0.25;
  p.WinACopy = p.WinBCopy = 5.431;
  p.Projectiles[0] = 1;
  if (sim->Results.Histograms[1].Initialize(0, 1e10, 1e14)) return nullptr;
  for (int i = 0; i < 8; ++i) {
    Particle q;
    q.Species = 1;
    q.Status = i == 0 ? kImplantedIon : kInterstitial;
    q.Abs = {150.0 + i, 2.0, -1.0};
    q.Org = {-1.0, 1.5, 2.5};
    q.Weight = 0.25;
    q.PathLength = 320.0;
    q.Collisions = 250;
    q.Time = 1e-13 * (i + 1);
    q.MeanLateral = 0.5;
    sim->Transport.FinishedList.Add(q);
  }
  return sim;
}

// The master's memory per collected ion: the heap in use (malloc's count) after collecting
// `ions` ions less before, per ion, once the histograms' buffers have been set up by a first
// batch of ions. Its ion copies go to the histograms' temporary files (counted apart).
void BM_CollectIonMemory(benchmark::State& state) {
  Scratch scratch;
  const int ions = static_cast<int>(state.range(0));
  NullBuffer null;
  std::streambuf* old = std::cout.rdbuf(&null);
  double heapPerIon = 0.0, filePerIon = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto sim = CollectingSimulation(2 * ions);
    if (sim == nullptr) state.SkipWithError("histogram refused its set-up");
    for (int i = 0; i < ions; ++i) sim->CollectIon();
    const std::size_t before = mallinfo2().uordblks;
    state.ResumeTiming();
    for (int i = 0; i < ions; ++i) sim->CollectIon();
    state.PauseTiming();
    const std::size_t after = mallinfo2().uordblks;
    heapPerIon = (static_cast<double>(after) - static_cast<double>(before)) / ions;
    filePerIon = static_cast<double>(sim->Results.Histograms[1].Ions.Count() * sizeof(HistEntry) +
                                     sim->Results.Histograms3D[1].Ions.Count() *
                                         sizeof(Ion3DEntry)) /
                 (2.0 * ions);
    state.ResumeTiming();
  }
  std::cout.rdbuf(old);
  state.counters["heap_bytes_per_ion"] = heapPerIon;
  state.counters["temp_file_bytes_per_ion"] = filePerIon;
}
BENCHMARK(BM_CollectIonMemory)->Arg(200000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CollectIon(benchmark::State& state) {
  Scratch scratch;
  // A typical ion: the implanted ion and a few recoils that came to rest.
  auto sim = CollectingSimulation(10);
  if (sim == nullptr) state.SkipWithError("histogram refused its set-up");
  NullBuffer null;
  std::streambuf* old = std::cout.rdbuf(&null);
  std::cout << std::fixed << std::setprecision(4);
  for (auto _ : state) {
    benchmark::DoNotOptimize(sim->CollectIon());
  }
  std::cout.rdbuf(old);
}
BENCHMARK(BM_CollectIon)->Unit(benchmark::kMicrosecond);

// The dual Pearson fit at the end of a simulation, on the final profile of 10000 ions: a
// main peak and a channeling tail holding 12 % of the dose, in 100 bins.
void BM_FitDualPearson(benchmark::State& state) {
  DualPearson known;
  known.Dose = 1e14;
  known.TailShare = 0.12;
  known.Main = {35.0, 15.0, -0.3, 3.8};
  known.Tail = {90.0, 35.0, 0.2, 3.5};
  const double width = 2.5;  // [nm]
  std::vector<double> centres, counts;
  for (int k = 0; k < 100; ++k) centres.push_back((k + 0.5) * width);
  std::vector<double> conc = DualPearsonConcentration(known, centres);
  // Expected ions per bin, rounded, with the concentration of those ions.
  for (double& c : conc) {
    counts.push_back(std::round(c * width * 1e-7 / known.Dose * 10000));
    c = counts.back() * known.Dose / 10000 / (width * 1e-7);
  }
  const ConcentrationProfile profile = BinnedProfile(width, conc);
  for (auto _ : state) {
    benchmark::DoNotOptimize(FitDualPearson(profile, counts).TailShare);
  }
}
BENCHMARK(BM_FitDualPearson)->Unit(benchmark::kMillisecond);

}  // namespace
