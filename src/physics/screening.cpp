#include "physics/screening.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "physics/table_files.h"

ScreeningValue UniversalScreening(double x) {
  const double e1 = std::exp(-3.2 * x), e2 = std::exp(-0.9423 * x);
  const double e3 = std::exp(-0.4029 * x), e4 = std::exp(-0.2016 * x);
  return {0.18179 * e1 + 0.50986 * e2 + 0.28018 * e3 + 0.02817 * e4,
          -0.581728 * e1 - 0.480441078 * e2 - 0.112884522 * e3 - 0.005679072 * e4};
}

ScreeningValue MoliereScreening(double x) {
  const double e1 = std::exp(-0.3 * x), e2 = std::exp(-1.2 * x), e3 = std::exp(-6.0 * x);
  return {0.35 * e1 + 0.55 * e2 + 0.1 * e3, -0.105 * e1 - 0.66 * e2 - 0.6 * e3};
}

ScreeningValue LenzJensenScreening(double x) {
  const double e1 = std::exp(-1.038 * x), e2 = std::exp(-0.3876 * x), e3 = std::exp(-0.206 * x);
  return {0.7466 * e1 + 0.2433 * e2 + 0.01018 * e3,
          -0.7749708 * e1 - 0.09430308 * e2 - 0.00209708 * e3};
}

ScreeningValue BohrScreening(double x) {
  const double e = std::exp(-x);
  return {e, -e};
}

namespace {
const double kThomasFermiScale = std::pow(12.0, 0.6666666);  // as in Sommerfeld's fit
constexpr double kThomasFermiPower = 0.8034;
constexpr double kThomasFermiExponent = -3.7341299477221805;  // -3 / 0.8034
}  // namespace

ScreeningValue ThomasFermiScreening(double x) {
  const double u = x / kThomasFermiScale;
  const double w = std::pow(u, kThomasFermiPower);
  const double phi = std::pow(1.0 + w, kThomasFermiExponent);
  // dPhi/dx = Phi * exponent * d ln(1 + w)/dx, with dw/dx = 0.8034 w / x: -infinite at x = 0.
  const double dphi =
      x > 0.0 ? phi * kThomasFermiExponent * kThomasFermiPower * w / ((1.0 + w) * x) : -HUGE_VAL;
  return {phi, dphi};
}

ScreeningValue Screening(int type, double x) {
  switch (type) {
    case kThomasFermiPotential:
      return ThomasFermiScreening(x);
    case kMolierePotential:
      return MoliereScreening(x);
    case kLenzJensenPotential:
      return LenzJensenScreening(x);
    case kBohrPotential:
      return BohrScreening(x);
    default:
      return UniversalScreening(x);
  }
}

char PotentialLetter(int type) {
  switch (type) {
    case kSpecificPotentialFile:
    case kSpecificPotentialNoDerivative:
      return 'S';
    case kThomasFermiPotential:
      return 'T';
    case kMolierePotential:
      return 'M';
    case kLenzJensenPotential:
      return 'L';
    case kBohrPotential:
      return 'B';
    default:
      return 'Z';
  }
}

int PotentialTypeOf(const PotentialTypeTable& types, int Z1, int Z2) {
  if (Z1 < 0 || Z1 >= 100 || Z2 < 0 || Z2 >= 100) return kUniversalPotential;
  return types[Z1][Z2];
}

namespace {

// Z^0.23, from a table filled once for the whole atomic numbers (the only ones in use: the
// non-local loss asks for it at every collision step).
double ScreeningPower(double Z) {
  constexpr int kTabulated = 128;
  static const std::array<double, kTabulated> table = [] {
    std::array<double, kTabulated> t{};
    for (int z = 0; z < kTabulated; ++z) t[z] = std::pow(z, 0.23);
    return t;
  }();
  if (Z >= 0.0 && Z < kTabulated) {
    const int z = static_cast<int>(Z);
    if (z == Z) return table[z];
  }
  return std::pow(Z, 0.23);
}

}  // namespace

double UniversalScreeningLength(double Z1, double Z2) {
  return 0.4683766 / (ScreeningPower(Z1) + ScreeningPower(Z2));
}

MaybeError SSF::Init(int Z1, int Z2, int type) {
  ScreeningLength = UniversalScreeningLength(Z1, Z2);
  if (type == kSpecificPotentialFile || type == kSpecificPotentialNoDerivative)
    return InitFromFile(Z1, Z2, type == kSpecificPotentialFile);
  for (int i = 0; i < kPoints; ++i) {
    const ScreeningValue s = Screening(type, kStep * i / ScreeningLength);
    Phi[i] = s.Phi;
    DPhi[i] = s.DPhi / ScreeningLength;
  }
  // The Thomas-Fermi slope is infinite at r = 0; the first node takes the slope of the first
  // grid interval, the one that linear interpolation of Phi uses there.
  if (!std::isfinite(DPhi[0])) DPhi[0] = (Phi[1] - Phi[0]) / kStep;
  return std::nullopt;
}

MaybeError SSF::InitFromFile(int Z1, int Z2, bool withDerivative) {
  const std::string directory = TablesDirectory();
  char name[64];
  std::snprintf(name, sizeof name, withDerivative ? "ssf%02d%02d.dat" : "ssf%02d%02d.wopd", Z1, Z2);
  const std::string path = directory + name;
  std::ifstream in(path);
  if (!in) {
    return Error{300, std::string(withDerivative ? "# Error: SSF::Init" : "# Error, SSF::Init") +
                          ", I can't read the specific screening function " + path + "\n"};
  }

  // Rows r [Angstrom], Phi and (type 1) dPhi/dr [1/Angstrom], until the end of the file.
  std::vector<double> r, phi, dphi;
  for (;;) {
    double a, b, c = 0.0;
    if (!(in >> a >> b)) break;
    if (withDerivative && !(in >> c)) break;
    if (r.size() == static_cast<std::size_t>(kMaxFileRows))
      return Error{300, "# Error: SSF::Init, more than " + std::to_string(kMaxFileRows) +
                            " rows in the specific screening function " + path + "\n"};
    r.push_back(a);
    phi.push_back(b);
    dphi.push_back(c);
  }
  const int n = static_cast<int>(r.size());
  // Interpolation uses the intervals between rows 1..n-1: it needs three rows, rising radii.
  if (n < 3)
    return Error{300, "# Error: SSF::Init, " + std::to_string(n) +
                          " rows (at least 3 needed) in the specific screening function " + path +
                          "\n"};
  for (int k = 2; k < n; ++k)
    if (!(r[k] > r[k - 1]))
      return Error{300, "# Error: SSF::Init, radii do not rise at row " + std::to_string(k) +
                            " of the specific screening function " + path + "\n"};

  for (int i = 0; i < kPoints; ++i) {
    const double ri = kStep * i;
    int lower = 1, upper = n - 1;
    while (upper - lower > 1) {
      const int mid = (lower + upper) / 2;
      if (ri >= r[mid]) {
        lower = mid;
      } else {
        upper = mid;
      }
    }
    const int j = upper;
    const double t = (ri - r[j - 1]) / (r[j] - r[j - 1]);
    Phi[i] = phi[j - 1] + t * (phi[j] - phi[j - 1]);
    DPhi[i] = dphi[j - 1] + t * (dphi[j] - dphi[j - 1]);
  }
  if (withDerivative) return std::nullopt;

  // Backward differences from Phi(0-) = 1 (the unscreened limit).
  double previous = 1.0;
  for (int i = 0; i < kPoints; ++i) {
    DPhi[i] = (Phi[i] - previous) * 200.0;  // 1 / kStep
    previous = Phi[i];
  }
  std::ostringstream out;
  for (int i = 0; i < kPoints; ++i) out << kStep * i << " " << Phi[i] << " " << DPhi[i] << "\n";
  std::snprintf(name, sizeof name, "ssf%02d%02d.w", Z1, Z2);
  WriteFileAtomically(directory + name, out.str());  // optional output: failure is silent
  return std::nullopt;
}
