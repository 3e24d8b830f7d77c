#pragma once
// Pearson IV description of a depth profile: the first four moments of the binned profile and
// the Pearson distribution with these moments (projected range, straggle, skewness, kurtosis).

class Hist;

struct PearsonMoments {
  bool Valid = false;  // false when the profile has no weight or no depth range
  double m1 = 0.0;     // mean range [Angstrom]
  double m2 = 0.0;     // straggle [Angstrom]
  double m3 = 0.0;     // skewness
  double m4 = 0.0;     // kurtosis
  // Coefficients of the Pearson equation dp/dd = (d - b1) p / (b0 + b1 d + b2 d^2), d = x - m1.
  double b0 = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
  bool TypeIV = false;  // b1^2 - 4 b0 b2 < 0: the Pearson IV form exists
};

// Moments of bins 0..99 of a binned Hist (bin i at its start depth i * DepthMax / 100) and the
// Pearson coefficients (standard Pearson system).
PearsonMoments ComputePearsonMoments(const Hist& h);

// Fills b0, b1, b2 and TypeIV from the straggle m2, skewness m3 and kurtosis m4.
void SetPearsonCoefficients(PearsonMoments& m);

// Unnormalised logarithm of the Pearson IV density at offset d from the mean; differences of
// it are exact, its absolute level is arbitrary.
double PearsonIVLogDensity(const PearsonMoments& m, double d);
