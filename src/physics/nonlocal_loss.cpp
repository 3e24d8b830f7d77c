#include "physics/nonlocal_loss.h"

#include <cmath>

#include "physics/electron_density.h"
#include "physics/screening.h"
#include "physics/stopping.h"

List<Vector3D> NearbyAtoms;

namespace {

struct ScreeningTable {
  double Phi[1000];
  ScreeningTable() {
    for (int j = 0; j < 1000; ++j) Phi[j] = UniversalScreening(j / 200.0).Phi;
  }
};

const ScreeningTable& UniversalTable() {
  static const ScreeningTable table;
  return table;
}

constexpr double kCoulombEVAngstrom = 1.60217733e-19 * 9e19;  // e^2 / (4 pi eps0) [eV Angstrom]
constexpr double kSpeedFactor = 4.0028650643040303e-05;       // v^2 [a.u.] per (E [eV] / M [amu])
constexpr double kThreeOverFourPi = 0.23873241460667102;
constexpr double kBohrPerAngstrom = 1.8897259885789234;

}  // namespace

double TabulatedUniversalScreening(double x) {
  const double s = 200.0 * x;
  if (!(s >= 0.0 && s < 998.0)) return 0.0;
  const double* T = UniversalTable().Phi;
  const int j = static_cast<int>(s);
  return T[j] + (s - j) * (T[j + 1] - T[j]);
}

double EDT::NonLocalLoss(double Z1, double M1, double x, double y, double z, double ux, double uy,
                         double uz, double E0, double E1, double L, double Z2) const {
  if (!(L > 0.0)) return 0.0;
  const double a = UniversalScreeningLength(Z1, Z2);
  const double Kc = Z1 * Z2 * kCoulombEVAngstrom;
  const double h = L * 0.03333333333333333;
  const double g = (E1 - E0) / L;  // elastic energy change per Angstrom
  const double f = std::sqrt(kSpeedFactor / M1);
  const Vector3D u{ux, uy, uz};
  Vector3D P{x, y, z};
  double S = 0.0;  // sum of the stopping samples so far [eV/Angstrom]

  for (int k = 0; k < 30; ++k) {
    // Potential energy of the ion among the nearby atoms (collision steps only).
    double V = 0.0;
    if (Z2 != 0.0) {
      for (const Vector3D& atom : NearbyAtoms) {
        const double r = (atom - P).Norm();
        V += TabulatedUniversalScreening(r / a) / r;
      }
      V *= Kc;
    }
    // Kinetic energy at the sample: the start energy, the elastic change pro-rated to the
    // distance travelled, less the electronic loss of the earlier samples and the potential.
    const double Ek = E0 + g * (k * h) - h * S - V;
    double s = 0.0;
    if (Ek >= 0.0) {
      const double n = Density(P.x, P.y, P.z);
      const double rs = std::cbrt(kThreeOverFourPi / n) * kBohrPerAngstrom;
      s = STP::Stopping(STP::StoppingCache, std::sqrt(Ek) * f, Z1, rs);
    }
    S += s;
    P += u * h;
  }
  return h * S;
}
