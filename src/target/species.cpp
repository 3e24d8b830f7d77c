#include "target/species.h"

#include <cmath>
#include <iostream>

#include "support/physical_constants.h"

const char StatusNames[13][20] = {
    "LATTICE ATOM",   "PROJECTILE",      "VACANCY",       "INTERSTITIAL", "SECONDARY_PROJ",
    "SPUTTERED",      "BACK SCATTERED",  "IMPLANTED ION", "OUTSIDE ION",  "ION NOT FOLLOWED",
    "NOT FOLLOWED",   "OUTSIDE ATOM",    "PHONON EXCITED"};

const char* StatusName(int status) {
  return (status >= 0 && status <= 12) ? StatusNames[status] : "UNKNOWN STATUS";
}

LatticeSite::LatticeSite(int species, int sublattice, double x, double y, double z, int species2,
                         double fraction1)
    : Species(static_cast<std::uint8_t>(species)),
      Sublattice(static_cast<std::uint8_t>(sublattice)),
      R{x, y, z},
      Species1(static_cast<std::uint8_t>(species)),
      Species2(static_cast<std::uint8_t>(species2)),
      Fraction1(fraction1) {}

std::ostream& operator<<(std::ostream& os, const LatticeSite& s) {
  os << "[" << static_cast<int>(s.Species) << "]\tR   " << s.R << std::endl;
  return os;
}

std::ostream& operator<<(std::ostream& os, const Particle& p) {
  os << static_cast<const LatticeSite&>(p);
  os << "Energy: " << p.Energy << " (eV)\n";
  os << "Dir " << p.Dir << std::endl;
  os << "Abs " << p.Abs << std::endl;
  os << "Org " << p.Org << std::endl;
  os << " Ghi = " << p.Ghi << std::endl;
  os << StatusName(p.Status) << std::endl;
  os << "\n\n";
  return os;
}

namespace {
// Upper-tail standard normal quantiles, rational approximation 26.2.23 of Abramowitz and Stegun.
struct GaussQuantiles {
  double Value[kGaussTableSize];
  GaussQuantiles() {
    Value[0] = 0.0;
    double p = 0.5;
    for (int k = 1; k < kGaussTableSize; ++k) {
      p -= 0.000244081034903588;  // 0.5 / 2048.5
      const double t = std::sqrt(-2.0 * std::log(p));
      Value[k] = t - (2.515517 + 0.802853 * t + 0.010328 * t * t) /
                         (1.0 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);
    }
  }
};

// B = phi(x)/x + 1/4 of the Debye model, x = TDebye / T.
double DebyeB(double x) {
  if (x > 2.16) {
    double b = phys::kPi * phys::kPi / (6.0 * x * x) + 0.25;
    for (int k = 1; k <= 10; ++k) {
      const double kx = k * x;
      if (k > 1 && kx > 160.0) break;
      b -= std::exp(-kx) * (1.0 / kx) * (1.0 + 1.0 / kx);
    }
    return b;
  }
  // Taylor coefficients of phi(x)/x + 1/4 (odd powers x^1 .. x^19).
  static constexpr double c[10] = {
      0.02777777777777778,     -0.0002777777777777778,   4.72411186696901e-06,
      -9.185773074661964e-08,  1.8978869988971e-09,      -4.0647616451442256e-11,
      8.921691020456452e-13,   -1.9939295860721074e-14,  4.518980029619918e-16,
      -1.035651761218247e-17};
  const double x2 = x * x;
  double power = x;
  double b = 1.0 / x;
  for (double ck : c) {
    b += ck * power;
    power *= x2;
  }
  return b;
}
}  // namespace

const double* GaussTable() {
  static const GaussQuantiles table;
  return table.Value;
}

double DebyeAmplitude(double TDebye, double W, double T) {
  double B;
  if (T > 0.0) {
    B = DebyeB(TDebye / T);
  } else if (T == 0.0) {
    B = 0.25;  // zero-point motion only
  } else {
    B = 0.0;
  }
  return phys::kDebyeAmplitude * std::sqrt(B / (TDebye * W));  // [Angstrom], W [amu], TDebye [K]
}

void InitThermalVibrations(List<Atom>& atoms, double T, VibrationAmplitudes& amplitudes) {
  int i = 1;
  for (Atom& a : atoms) {
    if (a.TDebye > 0.0) {
      a.TAmp = DebyeAmplitude(a.TDebye, a.W, T);
      if (i <= kMaxAtoms) amplitudes[i] = a.TAmp;
    }
    ++i;
  }
}
