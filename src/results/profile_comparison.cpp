#include "results/profile_comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// log10 of the simulated concentration at `depth` [nm], linear between the centres of the
// neighbouring non-empty bins; none outside the first and last of them.
std::optional<double> Log10At(const ConcentrationProfile& p, double depth) {
  std::optional<std::size_t> below;
  for (std::size_t k = 0; k < p.Conc.size(); ++k) {
    if (!(p.Conc[k] > 0.0)) continue;
    if (p.Depth[k] == depth) return std::log10(p.Conc[k]);
    if (p.Depth[k] > depth) {
      if (!below) return std::nullopt;
      const double t = (depth - p.Depth[*below]) / (p.Depth[k] - p.Depth[*below]);
      const double a = std::log10(p.Conc[*below]), b = std::log10(p.Conc[k]);
      return a + t * (b - a);
    }
    below = k;
  }
  return std::nullopt;
}

// Lowest and highest positive concentration.
std::pair<double, double> PositiveRange(const ConcentrationProfile& p) {
  double lo = HUGE_VAL, hi = 0.0;
  for (double c : p.Conc) {
    if (!(c > 0.0)) continue;
    lo = std::min(lo, c);
    hi = std::max(hi, c);
  }
  return {lo, hi};
}

std::optional<double> Difference(const std::optional<double>& simulated,
                                 const std::optional<double>& measured) {
  if (!simulated || !measured) return std::nullopt;
  return *simulated - *measured;
}

std::string Text(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::optional<double> NanometresPerDepthUnit(const std::string& unit) {
  if (unit == "nm") return 1.0;
  if (unit == "um" || unit == "\u00b5m" || unit == "\u03bcm") return 1000.0;
  if (unit == "A" || unit == "\u00c5" || unit == "\u212b") return 0.1;
  return std::nullopt;
}

std::optional<std::string> MeasuredProfileFault(const std::vector<double>& depth,
                                                const std::vector<double>& conc) {
  bool rises = false, falls = false;
  for (std::size_t k = 1; k < depth.size(); ++k) {
    rises = rises || depth[k] > depth[k - 1];
    falls = falls || depth[k] < depth[k - 1];
    if (rises && falls) {
      return "its depths go up and down (point " + std::to_string(k + 1) + ", " +
             Text("%g", depth[k]) + " nm after " + Text("%g", depth[k - 1]) +
             " nm): this column is not a depth";
    }
  }
  for (std::size_t k = 0; k < conc.size(); ++k) {
    if (conc[k] < 0.0) {
      return "point " + std::to_string(k + 1) + " has a negative concentration (" +
             Text("%g", conc[k]) + "): this column is not a concentration";
    }
  }
  if (std::none_of(conc.begin(), conc.end(), [](double c) { return c > 0.0; })) {
    return "no point has a concentration above 0";
  }
  std::vector<double> d, c;
  for (std::size_t k = 0; k < depth.size(); ++k) {
    if (depth[k] < 0.0) continue;
    d.push_back(depth[k]);
    c.push_back(conc[k]);
  }
  if (!d.empty() && d.front() > d.back()) {
    std::reverse(d.begin(), d.end());
    std::reverse(c.begin(), c.end());
  }
  if (d.size() >= 2 && d.back() - d.front() < kShortestProfile) {
    return "its depths span only " + Text("%g", d.back() - d.front()) + " nm: check the depth unit";
  }
  if (!d.empty() && d.back() > kDeepestImplant) {
    return "its depths reach " + Text("%g", d.back()) + " nm, deeper than any implant (" +
           Text("%g", kDeepestImplant) + " nm): check the columns and the depth unit";
  }
  const double dose = ProfileDose(PointProfile(d, c));
  if (!(dose >= kLowestImplantDose && dose <= kHighestImplantDose)) {
    return "it holds a dose of " + Text("%.3g", dose) +
           " cm^-2 (depths in nm, concentrations in cm^-3), far from any implant (" +
           Text("%g", kLowestImplantDose) + " to " + Text("%g", kHighestImplantDose) +
           " cm^-2): check the columns and the depth unit";
  }
  return std::nullopt;
}

ProfileComparison CompareProfiles(const ConcentrationProfile& measured,
                                  const ConcentrationProfile& simulated) {
  ProfileComparison c;
  if (measured.Edge.empty() || simulated.Edge.empty()) return c;
  const auto [measuredLow, measuredHigh] = PositiveRange(measured);
  const auto [simulatedLow, simulatedHigh] = PositiveRange(simulated);
  c.Lowest = std::max(measuredLow, simulatedLow);
  c.Highest = std::min(measuredHigh, simulatedHigh);
  double sum = 0.0;
  for (std::size_t k = 0; k < measured.Depth.size(); ++k) {
    const double m = measured.Conc[k];
    if (!(m >= c.Lowest && m <= c.Highest)) continue;
    const std::optional<double> s = Log10At(simulated, measured.Depth[k]);
    if (!s || !(*s >= std::log10(c.Lowest) && *s <= std::log10(c.Highest))) continue;
    const double r = *s - std::log10(m);
    sum += r * r;
    ++c.Points;
  }
  if (c.Points > 0) c.RmsDecades = std::sqrt(sum / c.Points);

  const DepthMeasures m = MeasureProfile(measured);
  const DepthMeasures s = MeasureProfile(simulated);
  const DepthMeasures cut =
      MeasureProfile(CutProfile(simulated, measured.Edge.front(), measured.Edge.back()));
  for (int i = 0; i < kFallLevelCount; ++i) {
    c.FallDepthError[i] = Difference(s.FallDepths[i], m.FallDepths[i]);
  }
  for (int i = 0; i < kDoseShareCount; ++i) {
    c.DoseDepthError[i] = Difference(cut.DoseDepths[i], m.DoseDepths[i]);
  }
  return c;
}
