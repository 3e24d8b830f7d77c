#pragma once
// Dual Pearson description of an implanted profile, the form of process simulators' implant
// tables (Tasch et al., IEEE Trans. Electron Devices 36 (1989) 1003; Park et al.):
//
//   C(x) = D [ (1 - R) f1(x) + R f2(x) ]
//
// f1 (the main component) and f2 (the channeling tail: deeper and broader) are Pearson IV
// densities normalised on the target (depth x >= 0), each given by its projected range Rp,
// straggle dRp, skewness gamma and kurtosis beta; D is the dose in the target and R the tail's
// share of it.

#include <string>
#include <vector>

#include "results/depth_measures.h"
#include "results/pearson.h"
#include "support/error.h"

struct PearsonShape {
  double Rp = 0.0;     // projected range [nm]
  double DRp = 0.0;    // straggle [nm]
  double Gamma = 0.0;  // skewness
  double Beta = 0.0;   // kurtosis
};

// Smallest kurtosis of a Pearson IV curve of skewness gamma: the type V line, where
// b1^2 = 4 b0 b2 (3 for gamma = 0). A Pearson IV needs a kurtosis strictly above it.
double PearsonIVMinKurtosis(double gamma);

// A Pearson IV density normalised on depth >= 0 [1/nm]; zero above the surface, and zero
// everywhere for a shape outside the type IV region.
class PearsonIVDensity {
 public:
  explicit PearsonIVDensity(const PearsonShape& shape);
  double operator()(double depth) const;  // depth [nm]
  // The largest density on the target [1/nm]: at the mode, or at the surface when the mode lies
  // above it.
  double Peak() const;

 private:
  PearsonMoments m_;      // straggle [nm], skewness, kurtosis and their coefficients
  double rp_ = 0.0;       // [nm]
  double logNorm_ = 0.0;  // log of the integral over depth >= 0 of exp(PearsonIVLogDensity)
};

struct DualPearson {
  bool Valid = false;       // false when the profile had too few points to fit
  double Dose = 0.0;        // D [at/cm^2]
  double TailShare = 0.0;   // R; 0 when the profile needs no tail (Tail then equals Main)
  PearsonShape Main;        // f1
  PearsonShape Tail;        // f2, the deeper component
  int Points = 0;           // fitted points
  double RmsDecades = 0.0;  // root mean square of log10(profile / fit) over the points
};

// C(x) at the given depths [nm], in at/cm^3.
std::vector<double> DualPearsonConcentration(const DualPearson& fit,
                                             const std::vector<double>& depth);

// Fits a dual Pearson to a profile, with D fixed to the profile's dose. `entries` holds the
// number of ion copies behind each value of the profile: neighbouring values are merged into
// one fitted point until it stands for at least 10 copies, so that empty tail bins take part as
// low concentrations. The fit is least squares in log10 of the concentration, so that each
// decade of the tail counts like the peak; a point of n copies weighs 1 / (1/n + 1/400), its
// counting statistics with a floor of 5 % for what the dual Pearson form cannot follow. Weak
// priors (skewness 0 +- 1, kurtosis 0.5 above the type V line within a factor 4.5) settle the
// shape of a component where the profile cannot: the inner part of a tail hidden under the
// peak. The shapes stay within |gamma| < 3 and 1e-3 to 100 above the type V line. The main
// component holds the peak: its straggle is at least a tenth of the profile's, and the tail's
// peak is no higher than its own; the tail is deeper and at least as broad. The tail is kept
// only when it is resolved: it lowers the weighted sum of squares by more than 5 ln(points)
// (Schwarz's criterion for its five parameters), it is at least 1.2 times as broad as the main
// component (a narrower one is a bump on the peak, not a channeling tail) and it stands for at
// least 20 ion copies. Otherwise the result is the main component alone, R = 0, with the tail
// equal to it.
DualPearson FitDualPearson(const ConcentrationProfile& profile, const std::vector<double>& entries);

// Writes the fit as a CSV file: a header line and one row per component ("main", "tail"), or
// the header alone when the fit is not valid. A file that cannot be written is an error of
// status 301.
MaybeError WriteDualPearsonCsv(const std::string& file, const DualPearson& fit);
