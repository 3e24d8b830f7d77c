// Target construction costs: the crystal block of a diamond Si layer, and the 3D electron
// density table made by superposing isolated-atom densities (the slowest step of a first run).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "input/target_description.h"
#include "target/crystal.h"
#include "target/density_superposition.h"

namespace {

constexpr double kSi = 5.431;  // Angstrom

Crystal DiamondSi() {
  Crystal c(1.5, 2.7155, Vector3D(kSi, kSi, kSi), 0.1, 0.5);
  c.MakeIt1(0, 0, 0, kFaceCentered, 1, 1, 1.0);
  c.MakeIt1(0.25, 0.25, 0.25, kFaceCentered, 1, 1, 1.0);
  c.MakeCell(kSi, kSi, kSi, 90, 90, 90);
  c.MakeNeighbors(0, 0, 0);
  c.MakeNeighbors(0.25, 0.25, 0.25);
  c.Configure(1.5, 2.7155, kSi, kSi, kSi, 0.1, 0.5);
  return c;
}

// Radial tables by species number; species 1 is Si from the shipped density files.
const std::vector<EDT1D>& Radial() {
  static const std::vector<EDT1D> tables = [] {
    const std::string dir = std::string(VYRANT_SOURCE_DIR) + "/data/density/";
    ::setenv("EDTDIR", dir.c_str(), 1);
    std::vector<EDT1D> t(11);
    t[1].ReadTable("N14.den");
    return t;
  }();
  return tables;
}

void BM_BuildDiamondCrystal(benchmark::State& state) {
  for (auto _ : state) {
    Crystal c = DiamondSi();
    benchmark::DoNotOptimize(c.Sites().Count());
  }
}
BENCHMARK(BM_BuildDiamondCrystal)->Unit(benchmark::kMillisecond);

// The whole 112^3 table of a diamond Si cell (87 sites in the neighbourhood).
void BM_IADSDiamondSi(benchmark::State& state) {
  const std::vector<EDT1D>& radial = Radial();
  Crystal c = DiamondSi();
  for (auto _ : state) {
    FillIADS(c, radial.data(), nullptr);
    benchmark::DoNotOptimize(c.Density3D->Grid.data());
  }
  state.counters["sites"] = c.Sites().Count();
  state.counters["pairs/s"] = benchmark::Counter(
      double(kIADSPoints) * kIADSPoints * kIADSPoints * c.Sites().Count() * state.iterations(),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IADSDiamondSi)->Unit(benchmark::kSecond)->Iterations(3);

// One x plane of that table summed pair by pair, with the radial lookup or with the bisection of
// EDT1D::Density: the per-pair cost of the two ways of evaluating the same interpolation.
template <bool kLookup>
void BM_IADSPlane(benchmark::State& state) {
  const std::vector<EDT1D>& radial = Radial();
  const Crystal c = DiamondSi();
  const RadialDensityLookup lookup(radial[1]);
  std::vector<Vector3D> sites;
  for (const LatticeSite& s : c.Sites()) sites.push_back(s.R);
  const double h = kSi / kIADSPoints;
  for (auto _ : state) {
    double total = 0.0;
    for (int j = 0; j < kIADSPoints; ++j) {
      for (int k = 0; k < kIADSPoints; ++k) {
        const Vector3D p(0.3 * h, (j - kIADSPoints / 2) * h, (k - kIADSPoints / 2) * h);
        for (const Vector3D& s : sites) {
          const double r = (p - s).Norm();
          total += kLookup ? lookup.Density(r) : radial[1].Density(r);
        }
      }
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["pairs/s"] =
      benchmark::Counter(double(kIADSPoints) * kIADSPoints * sites.size() * state.iterations(),
                         benchmark::Counter::kIsRate);
}
BENCHMARK_TEMPLATE(BM_IADSPlane, true)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_IADSPlane, false)->Unit(benchmark::kMillisecond);

}  // namespace
