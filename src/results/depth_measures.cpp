#include "results/depth_measures.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kCmPerNm = 1e-7;
}  // namespace

DepthMoments MomentsOf(const std::vector<double>& depths, const std::vector<double>& weights) {
  DepthMoments m;
  double w = 0.0, s1 = 0.0;
  for (std::size_t i = 0; i < depths.size(); ++i) {
    w += weights[i];
    s1 += weights[i] * depths[i];
  }
  m.Count = static_cast<int>(depths.size());
  m.Weight = w;
  if (!(w > 0.0)) return m;
  m.Mean = s1 / w;
  double s2 = 0.0, s3 = 0.0, s4 = 0.0;
  for (std::size_t i = 0; i < depths.size(); ++i) {
    const double d = depths[i] - m.Mean;
    s2 += weights[i] * d * d;
    s3 += weights[i] * d * d * d;
    s4 += weights[i] * d * d * d * d;
  }
  const double variance = s2 / w;
  m.Sigma = std::sqrt(variance);
  if (variance > 0.0) {
    m.Skewness = s3 / w / (variance * m.Sigma);
    m.Kurtosis = s4 / w / (variance * variance);
  }
  return m;
}

ConcentrationProfile BinnedProfile(double binWidth, const std::vector<double>& conc) {
  ConcentrationProfile p;
  p.Conc = conc;
  for (std::size_t k = 0; k < conc.size(); ++k) {
    p.Depth.push_back((k + 0.5) * binWidth);
    p.Edge.push_back(k * binWidth);
  }
  if (!conc.empty()) p.Edge.push_back(conc.size() * binWidth);
  return p;
}

ConcentrationProfile PointProfile(const std::vector<double>& depth,
                                  const std::vector<double>& conc) {
  ConcentrationProfile p;
  p.Depth = depth;
  p.Conc = conc;
  const std::size_t n = depth.size();
  if (n == 0) return p;
  const double firstHalf = n > 1 ? 0.5 * (depth[1] - depth[0]) : 0.0;
  const double lastHalf = n > 1 ? 0.5 * (depth[n - 1] - depth[n - 2]) : 0.0;
  p.Edge.push_back(std::max(0.0, depth[0] - firstHalf));
  for (std::size_t k = 1; k < n; ++k) p.Edge.push_back(0.5 * (depth[k - 1] + depth[k]));
  p.Edge.push_back(depth[n - 1] + lastHalf);
  return p;
}

ConcentrationProfile CutProfile(const ConcentrationProfile& p, double from, double to) {
  ConcentrationProfile cut;
  for (std::size_t k = 0; k < p.Depth.size(); ++k) {
    const double lo = std::max(p.Edge[k], from);
    const double hi = std::min(p.Edge[k + 1], to);
    if (!(hi > lo)) continue;
    if (cut.Edge.empty()) cut.Edge.push_back(lo);
    cut.Depth.push_back(std::clamp(p.Depth[k], lo, hi));
    cut.Conc.push_back(p.Conc[k]);
    cut.Edge.push_back(hi);
  }
  return cut;
}

namespace {

// Amount of each cell: concentration times width [at/cm^3 nm].
std::vector<double> CellAmounts(const ConcentrationProfile& p) {
  std::vector<double> amount(p.Depth.size());
  for (std::size_t k = 0; k < amount.size(); ++k) {
    amount[k] = p.Conc[k] * (p.Edge[k + 1] - p.Edge[k]);
  }
  return amount;
}

}  // namespace

double ProfileDose(const ConcentrationProfile& p) {
  double sum = 0.0;
  for (double a : CellAmounts(p)) sum += a;
  return sum * kCmPerNm;
}

DepthMoments ProfileMoments(const ConcentrationProfile& p) {
  return MomentsOf(p.Depth, CellAmounts(p));
}

std::optional<double> DoseDepth(const ConcentrationProfile& p, double share) {
  const std::vector<double> amount = CellAmounts(p);
  double total = 0.0;
  for (double a : amount) total += a;
  if (!(total > 0.0)) return std::nullopt;
  const double target = share * total;
  double sum = 0.0;
  for (std::size_t k = 0; k < amount.size(); ++k) {
    if (amount[k] > 0.0 && sum + amount[k] >= target) {
      return p.Edge[k] + (target - sum) / p.Conc[k];
    }
    sum += amount[k];
  }
  return p.Edge.back();
}

std::optional<double> FallDepth(const ConcentrationProfile& p, double level) {
  std::optional<std::size_t> below;  // the deepest positive value, while all deeper are below
  for (std::size_t k = p.Conc.size(); k-- > 0;) {
    if (!(p.Conc[k] > 0.0)) continue;
    if (p.Conc[k] < level) {
      below = k;
      continue;
    }
    if (!below) return std::nullopt;
    const double above = p.Conc[k], low = p.Conc[*below];
    const double t = std::log(above / level) / std::log(above / low);
    return p.Depth[k] + t * (p.Depth[*below] - p.Depth[k]);
  }
  return std::nullopt;
}

DepthMeasures MeasureProfile(const ConcentrationProfile& p) {
  DepthMeasures m;
  m.Dose = ProfileDose(p);
  m.Moments = ProfileMoments(p);
  for (int i = 0; i < kDoseShareCount; ++i) m.DoseDepths[i] = DoseDepth(p, kDoseShares[i]);
  for (int i = 0; i < kFallLevelCount; ++i) m.FallDepths[i] = FallDepth(p, kFallLevels[i]);
  return m;
}
