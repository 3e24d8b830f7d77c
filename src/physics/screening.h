#pragma once
// Screened Coulomb interaction of two atoms, V(r) = k Z1 Z2 e^2 / r * Phi(r / a): the screening
// functions Phi, the screening function code of each element pair, and the SSF table of Phi and
// dPhi/dr of one pair on a fixed radial grid.
//
// References: universal (ZBL) screening, J. F. Ziegler, J. P. Biersack, U. Littmark, The Stopping
// and Range of Ions in Solids (1985), eq. 2-74; Moliere, Z. Naturforsch. A 2 (1947) 133;
// Lenz-Jensen, H. Jensen, Z. Phys. 77 (1932) 722; Thomas-Fermi in Sommerfeld's approximation,
// A. Sommerfeld, Z. Phys. 78 (1932) 283.

#include <cstdint>
#include <string>

#include "support/error.h"

// Screening function codes (PotentialTypes entries); any other code means universal.
enum PotentialType : int {
  kUniversalPotential = 0,
  kSpecificPotentialFile = 1,  // "%sssf%02d%02d.dat": r, Phi, dPhi/dr
  kThomasFermiPotential = 2,
  kMolierePotential = 3,
  kLenzJensenPotential = 4,
  kBohrPotential = 5,
  kSpecificPotentialNoDerivative = 6,  // "%sssf%02d%02d.wopd": r, Phi
};

// Phi(x) and dPhi/dx of a screening function at the reduced distance x = r/a.
struct ScreeningValue {
  double Phi;
  double DPhi;
};

ScreeningValue UniversalScreening(double x);
ScreeningValue MoliereScreening(double x);
ScreeningValue LenzJensenScreening(double x);
ScreeningValue BohrScreening(double x);
ScreeningValue ThomasFermiScreening(double x);
// The function of a computed code (2..5); any other code gives the universal function.
ScreeningValue Screening(int type, double x);

// Letter of a code in scattering table file names: S, T, M, L, B, or Z for anything else.
char PotentialLetter(int type);
// Screening function code per pair of atomic numbers [moving Z1][struck Z2], as the input's
// SpecificPotential entries set it (the parameters record's PotentialTypes).
using PotentialTypeTable = std::uint16_t[100][100];
// Code of the pair (moving Z1, struck Z2) in `types`; 0 outside its 100 x 100 range.
int PotentialTypeOf(const PotentialTypeTable& types, int Z1, int Z2);

// Universal screening length [Angstrom] of a pair: 0.4683766 / (Z1^0.23 + Z2^0.23).
double UniversalScreeningLength(double Z1, double Z2);

// Specific screening function table of one pair: Phi and dPhi/dr at r_i = 0.005 i Angstrom,
// i = 0..999. Consumers interpolate between i = floor(200 r) and i + 1 and treat i >= 998 as
// outside the potential.
struct SSF {
  static constexpr int kPoints = 1000;
  static constexpr double kStep = 0.005;     // grid step [Angstrom]
  static constexpr int kMaxFileRows = 1056;  // rows a specific function file may hold

  double Phi[kPoints];
  double DPhi[kPoints];    // dPhi/dr [1/Angstrom]
  double ScreeningLength;  // a [Angstrom], universal screening length of the pair

  // Fills the table for the pair with screening function `type`. Types 1 and 6 read the pair's
  // file from TABLES3DDIR and return an error (status 300) when it is missing or unusable; type 6
  // also writes the tabulated function to "%sssf%02d%02d.w" (silently skipped when that file
  // cannot be written). The other types never fail.
  MaybeError Init(int Z1, int Z2, int type);

 private:
  MaybeError InitFromFile(int Z1, int Z2, bool withDerivative);
};
