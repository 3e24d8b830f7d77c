#pragma once
// Depth measures of an implanted profile, one implementation for the summary of every
// simulation, the comparison with a measured profile and the tools: the dose, the moments, the
// depths that hold 50, 90 and 99 % of the dose counted from the surface, and the depths where
// the concentration falls to 1e18, 1e17 and 1e16 cm^-3.

#include <optional>
#include <vector>

// Weighted moments of a depth distribution, in the unit of the depths.
struct DepthMoments {
  int Count = 0;
  double Weight = 0.0;
  double Mean = 0.0;      // projected range Rp
  double Sigma = 0.0;     // straggle
  double Skewness = 0.0;  // gamma
  double Kurtosis = 0.0;  // beta
};

DepthMoments MomentsOf(const std::vector<double>& depths, const std::vector<double>& weights);

// A depth profile as cells of constant concentration: value k holds from Edge[k] to Edge[k + 1]
// and is located at Depth[k] (the centre of a histogram bin, or a measured point).
struct ConcentrationProfile {
  std::vector<double> Depth;  // [nm], increasing
  std::vector<double> Conc;   // [at/cm^3]
  std::vector<double> Edge;   // Depth.size() + 1 cell edges [nm]
};

// A histogram of equal bins from the surface: bin k covers [k, k + 1) * binWidth [nm].
ConcentrationProfile BinnedProfile(double binWidth, const std::vector<double>& conc);
// Measured points, depths increasing [nm]: each cell reaches halfway to the neighbouring
// points; the first and last cells reach as far beyond their points (not above the surface).
ConcentrationProfile PointProfile(const std::vector<double>& depth,
                                  const std::vector<double>& conc);
// The part of a profile between two depths [nm], cells cut there.
ConcentrationProfile CutProfile(const ConcentrationProfile& p, double from, double to);

// Dose of the profile: the integral of the concentration [at/cm^2].
double ProfileDose(const ConcentrationProfile& p);
// Moments of the profile: each cell's dose at its depth [nm].
DepthMoments ProfileMoments(const ConcentrationProfile& p);
// Depth [nm] above which the profile holds `share` of its dose, counted from its first edge
// (the concentration is constant inside a cell); none when the profile holds no dose.
std::optional<double> DoseDepth(const ConcentrationProfile& p, double share);
// Depth [nm] where the concentration falls to `level` [at/cm^3]: the deepest crossing from a
// value at or above `level` to the next positive value below it, between their depths, linear in
// the logarithm of the concentration. Zero values (empty histogram bins: less than one ion copy,
// not a measured absence) are passed over. None when there is no such crossing: the profile
// stays below the level, or does not fall below it before its last positive value.
std::optional<double> FallDepth(const ConcentrationProfile& p, double level);

constexpr int kDoseShareCount = 3;
constexpr double kDoseShares[kDoseShareCount] = {0.50, 0.90, 0.99};
constexpr int kFallLevelCount = 3;
constexpr double kFallLevels[kFallLevelCount] = {1e18, 1e17, 1e16};  // [at/cm^3]

struct DepthMeasures {
  double Dose = 0.0;                                  // [at/cm^2]
  DepthMoments Moments;                               // [nm]
  std::optional<double> DoseDepths[kDoseShareCount];  // for kDoseShares [nm]
  std::optional<double> FallDepths[kFallLevelCount];  // for kFallLevels [nm]
};

DepthMeasures MeasureProfile(const ConcentrationProfile& p);
