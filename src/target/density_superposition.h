#pragma once
// Electron density of a crystal cell as the superposition of isolated-atom densities (IADS):
// every site of the crystal's neighbourhood list adds the spherically averaged density of its
// atom, tabulated per species in an EDT1D.

#include <cmath>
#include <iosfwd>
#include <string>
#include <vector>

#include "physics/electron_density.h"
#include "support/error.h"
#include "support/message_streams.h"

class Crystal;

constexpr int kIADSPoints = 112;  // grid points per cell side of the 3D table

// Fast evaluation of EDT1D::Density: the same log-linear interpolation between the same table
// rows, with the row found through a uniform bin index in place of a bisection.
class RadialDensityLookup {
 public:
  RadialDensityLookup() = default;
  explicit RadialDensityLookup(const EDT1D& table);

  // Density [electrons/Angstrom^3] at distance r [Angstrom]. At r <= 0 (a point on the nucleus)
  // it returns the limit r -> 0+, the largest value of the profile. A table not read gives 0
  // everywhere, as EDT1D::Density does.
  double Density(double r) const {
    if (!usable_) return 0.0;
    if (r <= 0.0) return centre_;
    int lo;
    const double b = r * inverseBin_;
    if (b >= static_cast<double>(bins_)) {
      lo = last_;
    } else {
      lo = binStart_[static_cast<int>(b)];
      lo += (r >= radius_[lo]);       // a bin rarely spans more than one row end
      while (r >= radius_[lo]) ++lo;  // radius_[last_] is +infinity: stops at last_
    }
    return std::exp(logRho_[lo - 1] + (r - radius_[lo - 1]) * slope_[lo]);
  }

 private:
  bool usable_ = false;
  int last_ = 0;                // index of the last row
  int bins_ = 0;                // bins of width 1/inverseBin_ from 0 to the last-but-one row
  double inverseBin_ = 0.0;     // [1/Angstrom]
  double centre_ = 0.0;         // limit r -> 0+
  std::vector<double> radius_;  // table radii [Angstrom]; the last one replaced by +infinity
  std::vector<double> logRho_;  // ln(rho) at the radii
  std::vector<double> slope_;   // slope_[lo]: d ln(rho)/dr between rows lo-1 and lo
  std::vector<int> binStart_;   // interval end row at the lower edge of each bin
};

// Fills crystal.Density3D over one cell (sides = crystal.Cell, kIADSPoints per side, centred on
// the first basis atom) with the sum over crystal.Sites() of the radial densities: radial[s] is
// the table of species number s (0..10); a mixed site adds Fraction1 rho(Species1) +
// (1 - Fraction1) rho(Species2). When progress is not null, the number of x planes still to do
// is written to it after each plane, followed by eight backspaces. The error of EDT::Create.
MaybeError FillIADS(Crystal& crystal, const EDT1D radial[], std::ostream* progress);

// Builds the 3D table of the crystal by superposition (its progress and the time taken on
// messages.Err) and saves the table in binary form as EDTDIR (or "./") + name + ".lit" (said on
// messages.Out); the error that stops it.
MaybeError MakeIADS(Crystal& crystal, const std::string& name, const EDT1D radial[],
                    const MessageStreams& messages);
