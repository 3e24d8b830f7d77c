// Interaction physics: generating one scattering, stopping and local-loss table, and the cost per
// call of the lookups used during transport. Each per-call benchmark also reports the heap
// allocations made per call (the transport loop must make none).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "input/target_description.h"
#include "physics/electron_density.h"
#include "physics/local_loss.h"
#include "physics/scattering_tables.h"
#include "physics/stopping.h"
#include "physics/stopping_models.h"
#include "physics/trajectory_integrator.h"
#include "support/random.h"

// Counts every allocation of the process (the replacements pair malloc with free throughout).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<long> allocations{0};
void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// A table directory of its own for the whole benchmark run, removed at exit.
struct BenchDir {
  BenchDir() {
    char pattern[] = "/tmp/vyrant-physics-bench-XXXXXX";
    path = std::string(mkdtemp(pattern)) + "/";
    setenv("TABLES3DDIR", path.c_str(), 1);
    setenv("EDTDIR", path.c_str(), 1);
  }
  ~BenchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};
BenchDir& Dir() {
  static BenchDir dir;
  return dir;
}

void ReportAllocations(benchmark::State& state, long before) {
  state.counters["allocs_per_call"] =
      benchmark::Counter(static_cast<double>(allocations - before) / state.iterations());
}

std::vector<double> Uniform(int n, double lo, double hi, unsigned seed) {
  RandomGenerator g(static_cast<int>(seed), 1000 + static_cast<int>(seed));
  std::vector<double> v(n);
  for (double& x : v) x = lo + (hi - lo) * g.Uniform();
  return v;
}

// --- Table generation ------------------------------------------------------------------------

void BM_GenerateScatteringTable(benchmark::State& state) {
  Dir();
  TC tc;
  std::ostringstream progress;  // written as the program writes it, then discarded
  for (auto _ : state) {
    tc.Init(5, 14, 11.009, 27.977, kEnergyCount, kUniversalPotential);
    for (int i = 0; i < kEnergyCount; ++i) tc.ComputeIndex(i, &progress);
    tc.SAVE_ASCII(Dir().path + TBL::FileName(kUniversalPotential, 5, 14), kEnergyCount);
  }
}
BENCHMARK(BM_GenerateScatteringTable)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_GenerateStoppingTable(benchmark::State& state) {
  Dir();
  STP::StoppingTables tables;  // the default models
  const STP::StoppingLayer layer{0, 1.85};
  for (auto _ : state) {
    tables.ReleaseTables();
    std::remove(STP::TableFileName(tables.Models, 5, layer.RS0).c_str());
    benchmark::DoNotOptimize(tables.Stopping(1.0, 5.0, 2.0, layer));
  }
}
BENCHMARK(BM_GenerateStoppingTable)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GenerateLocalTable(benchmark::State& state) {
  Dir();
  for (auto _ : state) {
    auto inel = std::make_unique<Inel>();
    std::remove(Inel::TableFileName(14, 5).c_str());
    benchmark::DoNotOptimize(inel->FFF(1.0, 14.0, 5.0));
  }
}
BENCHMARK(BM_GenerateLocalTable)->Unit(benchmark::kMillisecond)->Iterations(5);

// --- Lookups ---------------------------------------------------------------------------------

void BM_TBLLookup(benchmark::State& state) {
  TBL tbl;
  tbl.Tables[0][1].reset(new double[TBL::kTableValues]);
  for (int n = 0; n < TBL::kTableValues; ++n) tbl.Tables[0][1][n] = 0.001 * (n % 977);
  const std::vector<double> E = Uniform(4096, 5.0, 8.0e6, 1), p = Uniform(4096, 0.0, 4.99, 2);
  std::size_t n = 0;
  const long before = allocations;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tbl.Lookup(1, 2, E[n & 4095], p[n & 4095]));
    ++n;
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_TBLLookup);

void BM_STPStopping(benchmark::State& state) {
  Dir();
  const STP::StoppingLayer layer{0, 1.85};
  STP::StoppingTables tables;
  tables.Stopping(1.0, 5.0, 2.0, layer);  // the table made first, outside the timing
  const std::vector<double> v = Uniform(4096, 0.0, 5.4, 3), rs = Uniform(4096, 0.5, 5.9, 4);
  std::size_t n = 0;
  const long before = allocations;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tables.Stopping(v[n & 4095], 5.0, rs[n & 4095], layer));
    ++n;
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_STPStopping);

EDT& SiliconLikeDensity() {
  static EDT edt = [] {
    EDT t;
    t.Create(5.431, 5.431, 5.431, 112, 112, 112);
    for (std::size_t n = 0; n < t.Grid.size(); ++n) t.Grid[n] = 0.05 + 0.001 * (n % 311);
    return t;
  }();
  return edt;
}

void BM_EDTDensity(benchmark::State& state) {
  const EDT& edt = SiliconLikeDensity();
  const std::vector<double> x = Uniform(4096, -20, 20, 5), y = Uniform(4096, -20, 20, 6),
                            z = Uniform(4096, -20, 20, 7);
  std::size_t n = 0;
  const long before = allocations;
  for (auto _ : state) {
    const std::size_t i = n & 4095;
    benchmark::DoNotOptimize(edt.Density(x[i], y[i], z[i]));
    ++n;
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_EDTDensity);

void BM_InelFFF(benchmark::State& state) {
  Dir();
  static Inel inel;
  inel.FFF(1.0, 14.0, 5.0);  // the table made first, outside the timing
  const std::vector<double> r = Uniform(4096, 0.0, 14.9, 8);
  std::size_t n = 0;
  const long before = allocations;
  for (auto _ : state) {
    benchmark::DoNotOptimize(inel.FFF(r[n & 4095], 5.0, 14.0));
    ++n;
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_InelFFF);

// The two losses as the engine calls them: one non-local loss per segment (30 samples of
// density and stopping), one local loss per partner (12 loss-function lookups).
void BM_NonLocalLoss(benchmark::State& state) {
  Dir();
  const STP::StoppingLayer layer{0, 1.85};
  const EDT& edt = SiliconLikeDensity();
  STP::StoppingTables tables;
  tables.Stopping(1.0, 5.0, 2.0, layer);  // the table made first, outside the timing
  List<Vector3D> nearby;
  for (int k = 0; k < 8; ++k) nearby.Add(Vector3D{1.0 + 0.3 * k, 0.5, -0.2 * k});
  const std::vector<double> E = Uniform(4096, 1e3, 1e5, 9);
  std::size_t n = 0;
  const long before = allocations;
  for (auto _ : state) {
    const double e = E[n & 4095];
    benchmark::DoNotOptimize(edt.NonLocalLoss(5.0, 11.009, 0.1, 0.2, 0.3, 0.6, 0.8, 0.0, e, 0.9 * e,
                                              2.0, 14.0, nearby, layer, tables));
    ++n;
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_NonLocalLoss);

void BM_LocalLoss(benchmark::State& state) {
  Dir();
  static Inel inel;
  inel.FFF(1.0, 14.0, 5.0);  // the table made first, outside the timing
  const Vector3D A{1.0, 0.3, 0.0}, B{1.05, 0.25, 0.02}, G{0.3, -1.0, 0.1}, N{0.98, 0.2, 0.0};
  const std::vector<double> E = Uniform(4096, 1e3, 1e5, 10);
  std::size_t n = 0;
  const long before = allocations;
  for (auto _ : state) {
    const double e = E[n & 4095];
    benchmark::DoNotOptimize(
        inel.LocalLoss(5.0, 11.009, 0, 0, 0, 1, 0, 0, e, 0.9 * e, 1.2, 14.0, A, B, G, N));
    ++n;
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_LocalLoss);

}  // namespace
