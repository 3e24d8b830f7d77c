#pragma once
// Final depths of the ions of an in-process run as a histogram with 1 Angstrom bins, with the
// counts of the cascade that the depths do not show, and the statistics that compare two such
// profiles: range moments and depths holding 90 and 99 % of the ions with bootstrap standard
// errors, and the two-sample Kolmogorov-Smirnov test. Used to show that two builds of the
// transport engine give statistically the same implants.
//
// File (text): lines starting with "#" are comments; then
//   ions N                      ions transported
//   backscattered N             ions that left through the front surface
//   interstitials S S2          recoils at rest in the target: sum over ions of the count per
//                               ion, and of its square
//   bin COUNT                   one line per non-empty bin, ascending: COUNT implanted ions with
//                               a final depth in [bin, bin + 1) Angstrom
// The histogram holds the implanted ions (status "IMPLANTED ION") of the projectile species.

#include <string>
#include <vector>

class LocalRun;

struct DepthProfile {
  long Ions = 0;
  long Backscattered = 0;
  double InterstitialSum = 0.0;   // sum over ions of the interstitials of each ion
  double InterstitialSum2 = 0.0;  // sum of their squares
  int FirstBin = 0;               // bin of Counts[0] [Angstrom]
  std::vector<long> Counts;       // implanted ions per 1 Angstrom bin

  // Enters one implanted ion at depth [Angstrom].
  void Add(double depth);
  // Adds the ions and counts of another profile (two samples pooled into one).
  void Merge(const DepthProfile& other);
  long Implanted() const;
  // Centre of bin i of Counts [Angstrom].
  double Centre(std::size_t i) const { return FirstBin + static_cast<double>(i) + 0.5; }

  bool Write(const std::string& path, const std::string& title) const;
  // False when the file is missing or not in the format above.
  bool Read(const std::string& path);
};

// Profile of the ions of `species` finished so far by `run` (and its cascade's interstitials).
DepthProfile ProfileOf(const LocalRun& run, int species);

// Statistics of the depth distribution [Angstrom, skewness dimensionless].
struct ProfileStatistics {
  double Rp = 0.0;        // mean depth
  double DRp = 0.0;       // standard deviation
  double Skewness = 0.0;
  double D90 = 0.0;       // depth above which lie 10 % of the ions
  double D99 = 0.0;       // depth above which lie 1 % of the ions
};

ProfileStatistics StatisticsOf(const DepthProfile& profile);
// Standard errors of each statistic from `replicates` bootstrap resamples of the profile (a
// fixed sequence of draws: the same profile always gives the same errors).
ProfileStatistics BootstrapErrors(const DepthProfile& profile, int replicates);

// Two-sample Kolmogorov-Smirnov test of the depth distributions: the largest distance of the
// two cumulative distributions at the bin edges, and the probability of a distance at least as
// large for two samples of the same distribution (asymptotic Kolmogorov distribution with the
// small-sample correction of Stephens, M. A. Stephens, J. R. Stat. Soc. B 32 (1970) 115).
struct KolmogorovSmirnov {
  double Distance = 0.0;
  double Probability = 1.0;
};
KolmogorovSmirnov KolmogorovSmirnovTest(const DepthProfile& a, const DepthProfile& b);
