#include "results/histogram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "results/text_format.h"
#include "support/file_output.h"

namespace {
constexpr double kLog2Of10 = 3.321928095;  // split depths per decade of concentration
constexpr double kCmPerAngstrom = 1e8;     // [Angstrom/cm] (1 Angstrom = 1e-8 cm)
constexpr double kNmPerAngstrom = 0.1;     // [nm/Angstrom]
constexpr double kBinFraction = 0.01;      // one bin of the 100-bin range
}  // namespace

MaybeError Hist::Initialize(int rareEvent, double maxDepth, double dose) {
  if (rareEvent < 0) return ::Error{402, "# Error: Hist::Initialize, RareEvent < 0\n"};
  const int zones = static_cast<int>(rareEvent * kLog2Of10);
  if (zones > kMaxSplitDepths) {
    return ::Error{402, "# Error: Hist::Initialize, Max number of orders of magnitude reached\n"};
  }
  Dose = dose;
  RareEvent = rareEvent;
  Zones = zones;
  for (int i = 0; i < kMaxSplitDepths; ++i) {
    SplitDepth[i] = i < Zones ? (i + 1) * maxDepth / Zones : 0.0;
  }
  for (int i = 0; i <= kHistogramBins; ++i) Conc[i] = ConcR[i] = Error[i] = 0.0;
  RealIons = 0.0;
  DistanceMax = 0.0;
  Backscattered = 0.0;
  DepthMax = 1.0;
  DepthMin = 0.0;
  Ions.Clear();
  deepest_ = 0.0;
  shallowest_ = 1e10;
  longest_ = 0.0;
  binned_ = 0;
  binnedDepthMax_ = binnedDistanceMax_ = -1.0;
  return std::nullopt;
}

void Hist::Add(double depth, double weight, double distance) {
  Ions.Add(HistEntry{depth, weight, distance});
  if (depth > deepest_) deepest_ = depth;
  if (depth < shallowest_) shallowest_ = depth;
  if (distance > longest_) longest_ = distance;
}

void Hist::Bin(const HistEntry& e) {
  // Without a positive range the bin formulas would divide by zero: entries at non-negative
  // depth (or distance) then fall into the first bin; negative depths stay backscattered.
  const bool depthRange = DepthMax > 0.0;
  const bool distanceRange = DistanceMax > 0.0;
  realIons_ += e.Weight;
  if (!(e.Depth >= 0.0)) {
    backscattered_ += e.Weight;
    return;
  }
  // i = floor(100 depth / DepthMax); the deepest entry lands in bin 100. The quotient is
  // rounded twice, so 100 * DepthMax / DepthMax falls just below 100 for about one depth in
  // twenty: the deepest entry is put in bin 100 by comparison, and the others stay below it.
  const double q = depthRange ? 100 * e.Depth / DepthMax : 0.0;
  const int i = !depthRange ? 0
                : e.Depth >= DepthMax ? kHistogramBins
                : std::min(static_cast<int>(q), kHistogramBins - 1);
  // k = 100 distance / DistanceMax truncated; kept inside 0..100.
  const double r = distanceRange ? 100 * e.Distance / DistanceMax : 0.0;
  const int k = !(r > 0.0) ? 0 : r >= kHistogramBins ? kHistogramBins : static_cast<int>(r);
  conc_[i] += e.Weight;
  concR_[k] += e.Weight;
  entries_[i] += 1.0;
}

MaybeError Hist::MakeHisto() {
  DepthMax = deepest_;
  DepthMin = shallowest_;
  DistanceMax = longest_;
  // New ranges move every bin: all entries are binned again from the start.
  if (DepthMax != binnedDepthMax_ || DistanceMax != binnedDistanceMax_) {
    for (int i = 0; i <= kHistogramBins; ++i) conc_[i] = concR_[i] = entries_[i] = 0.0;
    realIons_ = backscattered_ = 0.0;
    binned_ = 0;
    binnedDepthMax_ = DepthMax;
    binnedDistanceMax_ = DistanceMax;
  }
  if (!Ions.ForEach([this](const HistEntry& e) { Bin(e); }, binned_)) return Ions.Failure();
  binned_ = Ions.Count();

  RealIons = realIons_;
  Backscattered = backscattered_;
  for (int i = 0; i <= kHistogramBins; ++i) {
    Conc[i] = conc_[i];
    ConcR[i] = concR_[i];
  }
  // Absolute error of a bin of n entries: Conc / sqrt(n). A bin without entries has no error to
  // estimate, and its band is written as zero (lower and upper bound 0).
  for (int i = 0; i < kHistogramBins; ++i) {
    Error[i] = entries_[i] != 0.0 ? Conc[i] / std::sqrt(entries_[i]) : 0.0;
  }
  Error[kHistogramBins] = entries_[kHistogramBins];
  return std::nullopt;
}

void Hist::MakeSplitDepths() {
  for (int k = 0; k < Zones; ++k) {
    const double target = (1.0 - std::pow(0.5, k + 1)) * RealIons;
    double sum = 0.0;
    int j = kHistogramBins;
    for (int b = 0; b < kHistogramBins; ++b) {
      sum += ConcR[b];
      if (sum > target) {
        j = b;
        break;
      }
    }
    SplitDepth[k] = (j - 1) * DepthMax * kBinFraction;
  }
}

double Hist::ConcFactor() const {
  if (!(DepthMax > 0.0) || !(RealIons > 0.0)) return 0.0;
  return ((100 * Dose) / RealIons * kCmPerAngstrom) / DepthMax;
}

MaybeError SaveHisto(const std::string& dir, const Hist& h, int species, const std::string& name,
               bool fullDoseOutput, unsigned trajectories, unsigned numberOfImplants) {
  const std::string file = OutputPath(dir, StringPrintf(".%s_%02d", name.c_str(), species));
  double factor = h.ConcFactor();
  if (!fullDoseOutput && numberOfImplants != 0) {
    factor *= static_cast<double>(trajectories) / static_cast<double>(numberOfImplants);
  }
  std::string text = StringPrintf("# %u %g %d %g\n", trajectories, h.RealIons, static_cast<int>(h.Ions.Count()),
                                  factor * h.Backscattered);
  for (int i = 0; i < kHistogramBins; ++i) {
    text += StringPrintf("%g %g %g %g\n", i * h.DepthMax * kBinFraction * kNmPerAngstrom,
                         factor * h.Conc[i], (h.Conc[i] - h.Error[i]) * factor,
                         (h.Conc[i] + h.Error[i]) * factor);
  }
  return SaveResultFile(file, text, "# Error: SaveHisto, Can't create ");
}

MaybeError SaveHistoR(const std::string& dir, const Hist& h, int species, const std::string& name) {
  const std::string file = OutputPath(dir, StringPrintf(".D_%s_%02d", name.c_str(), species));
  const double factor = h.DistanceMax > 0.0 && h.RealIons > 0.0
                            ? (h.Dose * 100) / h.RealIons * kCmPerAngstrom / h.DistanceMax
                            : 0.0;
  std::string text = "#  Real ions = NumberOfImplants*EffectiveWeigth, Virtual ions\n";
  text += StringPrintf("# %g %d\n", h.RealIons, static_cast<int>(h.Ions.Count()));
  text += "#  Distance_travelled(nm), Conc. (at/cm^3\n";
  for (int i = 0; i < kHistogramBins; ++i) {
    text += StringPrintf("%g %g\n", i * h.DistanceMax * kBinFraction * kNmPerAngstrom,
                         h.ConcR[i] * factor);
  }
  return SaveResultFile(file, text, "# Error: SaveHistoR, Can't create ");
}

void ShowIons(const Hist& h, int species) {
  std::cout << "\n"
            << "Projectile " << species << ",\tReal ions = " << h.RealIons
            << ",\tVirtual ions = " << static_cast<int>(h.Ions.Count()) << "\n";
}
