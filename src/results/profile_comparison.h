#pragma once
// A simulated depth profile against a measured one (SIMS) in numbers: how far apart they are in
// log concentration over the decades both cover, and how far apart their depth measures are
// (the depths where they fall to 1e18, 1e17 and 1e16 cm^-3, and those holding 50, 90 and 99 %
// of the dose over the measured range). And the checks that a measured profile read from a file
// is depth and concentration at all.

#include <optional>
#include <string>
#include <vector>

#include "results/depth_measures.h"

// Nanometres per unit of a depth unit named "nm", "um" (or "µm"), "A" (or "Å"); none for
// another name.
std::optional<double> NanometresPerDepthUnit(const std::string& unit);

// What a measured implant profile can be: a profile outside these was read from the wrong
// columns or in the wrong depth unit.
constexpr double kLowestImplantDose = 1e9;    // [at/cm^2]
constexpr double kHighestImplantDose = 1e18;  // [at/cm^2]
constexpr double kShortestProfile = 1.0;      // depth span [nm]
constexpr double kDeepestImplant = 1e5;       // [nm], 100 um

// Why the measured points (depths in the order of the file, in nm, and concentrations in
// cm^-3) cannot be a depth profile: depths that go both up and down, a negative concentration,
// no positive concentration, depths that span less than kShortestProfile or reach beyond
// kDeepestImplant, or a dose far from any implant (outside kLowestImplantDose to
// kHighestImplantDose); none when they can.
std::optional<std::string> MeasuredProfileFault(const std::vector<double>& depth,
                                                const std::vector<double>& conc);

// Simulated minus measured.
struct ProfileComparison {
  int Points = 0;            // measured points in the decades both profiles cover
  double Lowest = 0.0;       // those decades [at/cm^3]
  double Highest = 0.0;
  std::optional<double> RmsDecades;  // rms of log10(simulated / measured) at those points
  std::optional<double> FallDepthError[kFallLevelCount];  // for kFallLevels [nm]
  std::optional<double> DoseDepthError[kDoseShareCount];  // over the measured range [nm]
};

// Compares at the measured points: the simulated concentration there is interpolated linearly in
// log10 between the centres of its neighbouring non-empty bins (an empty bin is less than one
// ion copy, not a zero). The compared decades are those from the higher of the two profiles'
// lowest positive concentrations to the lower of their highest; points outside the simulated
// profile's non-empty bins are left out. The dose-share depths compare the measured profile
// with the simulated one cut to the measured depth range, as a SIMS trace ends at its noise
// floor. A measure that either profile lacks has no error.
ProfileComparison CompareProfiles(const ConcentrationProfile& measured,
                                  const ConcentrationProfile& simulated);
