#include "physics/nonlocal_loss.h"

#include <cmath>

#include "physics/electron_density.h"
#include "physics/screening.h"
#include "physics/stopping.h"
#include "support/physical_constants.h"
#include "support/vector_clones.h"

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

constexpr double kCoulombEVAngstrom = phys::kCoulombEVAngstrom;  // e^2 / (4 pi eps0) [eV A]
constexpr double kSpeedFactor = phys::kSpeedSquaredPerEVPerAmu;  // v^2 [a.u.] per (E/M [eV/amu])
constexpr int kSamples = 30;                                   // samples per segment
constexpr double kScreeningCut = 998.0 / 200.0;  // the table gives 0 from here [screening lengths]

// Potential energy term of each sample: Kc times the sum over the nearby atoms of phi(r / a) / r.
// Only atoms that come nearer to the segment than the screening function's cut contribute; the
// others (most of the atoms within 3 Angstrom) are left out before the samples are visited, and
// so are the samples beyond the cut from an atom (phi is 0 there).
void AddPotential(const List<Vector3D>& nearby, const Vector3D& start, const Vector3D& u,
                  double h, double a, double Kc, double V[kSamples]) {
  const double length = h * (kSamples - 1);  // last sample
  const double cut = kScreeningCut * a * (1.0 + 1e-9);
  const double cut2 = cut * cut;
  for (const Vector3D& atom : nearby) {
    const Vector3D q = atom - start;
    double along = q.Dot(u);
    along = along < 0.0 ? 0.0 : (along > length ? length : along);
    if ((q - u * along).Norm2() > cut2) continue;
    Vector3D P = start;
    for (int k = 0; k < kSamples; ++k, P += u * h) {
      const double r2 = (atom - P).Norm2();
      if (r2 > cut2) continue;
      const double r = std::sqrt(r2);
      V[k] += Kc * (TabulatedUniversalScreening(r / a) / r);
    }
  }
}

// Speeds f sqrt(E[k]) [a.u.] of the samples' kinetic energies E [eV] (f: speed per square root
// of energy), 0 where an energy is not positive, on vectors (the square roots of a pass do not
// wait for each other; this file is built without errno for them, see CMakeLists.txt).
VECTOR_CLONES void Speeds(const double E[kSamples], double f, double v[kSamples]) {
  for (int k = 0; k < kSamples; ++k) v[k] = std::sqrt(E[k] >= 0.0 ? E[k] : 0.0) * f;
}

// Stopping of every sample [eV/Angstrom] at kinetic energies E [eV] and speeds v [a.u.], 0
// where an energy is negative, the models evaluated for a sample beyond the table; returns their
// sum in sample order. What the sample loops hand over whole when a sample lies beyond the table
// (rare; out of line, so that the loops keep nothing of this call in their registers).
[[gnu::cold, gnu::noinline]] double StoppingWithModels(const STP::TableRows rows[kSamples],
                                                     const double E[kSamples],
                                                     const double v[kSamples], double Z1,
                                                     const double rs[kSamples], double layerRS0,
                                                     SelectedModels models, double S[kSamples]) {
  double sum = 0.0;
  for (int k = 0; k < kSamples; ++k) {
    S[k] = E[k] >= 0.0 ? STP::Interpolate(rows[k], v[k], Z1, rs[k], layerRS0, models) : 0.0;
    sum += S[k];
  }
  return sum;
}

}  // namespace

double TabulatedUniversalScreening(double x) {
  const double s = 200.0 * x;
  if (!(s >= 0.0 && s < 998.0)) return 0.0;
  const double* T = UniversalTable().Phi;
  const int j = static_cast<int>(s);
  return T[j] + (s - j) * (T[j + 1] - T[j]);
}

double EDT::NonLocalLoss(double Z1, double M1, double x, double y, double z, double ux, double uy,
                         double uz, double E0, double E1, double L, double Z2,
                         const List<Vector3D>& nearby, const STP::StoppingLayer& layer,
                         STP::StoppingTables& stopping) const {
  if (!(L > 0.0)) return 0.0;
  const double h = L * 0.03333333333333333;
  const double g = (E1 - E0) / L;  // elastic energy change per Angstrom
  const double f = std::sqrt(kSpeedFactor / M1);
  const Vector3D u{ux, uy, uz};
  const Vector3D start{x, y, z};

  // The one-electron radius at every sample first: the grid reads do not wait for each other.
  double rs[kSamples];
  OneElectronRadii(start, u * h, kSamples, rs);
  // Potential energy of the ion among the nearby atoms (collision steps only).
  double V[kSamples] = {};
  if (Z2 != 0.0) {
    AddPotential(nearby, start, u, h, UniversalScreeningLength(Z1, Z2),
                 Z1 * Z2 * kCoulombEVAngstrom, V);
  }

  // The table rows at each sample's radius do not depend on the loss either.
  const double* table = stopping.TableOf(Z1, layer);
  STP::TableRows rows[kSamples];
  if (table != nullptr) {
    for (int k = 0; k < kSamples; ++k) rows[k] = STP::RowsAt(table, rs[k]);
  }
  // Kinetic energy at each sample: the start energy, the elastic change pro-rated to the distance
  // travelled, less the potential and the electronic loss of the earlier samples. That loss is
  // taken in two passes whose samples do not wait for each other: the first gives the stopping
  // without the segment's own loss, the second the stopping after the loss that the first gives
  // to the earlier samples. A segment loses a small fraction x of the energy; the two passes
  // differ from a sample-by-sample sum by about x^2 / 4 of its loss.
  // The sample loops take the stopping from the table; a sample beyond it hands the whole pass
  // over to the models (StoppingWithModels), which give the same values for the others.
  bool beyond = false;
  const auto tabulated = [&](int k, double Ek, double v) {
    double s = 0.0;
    if (Ek >= 0.0 && !STP::InterpolateInTable(rows[k], v, s)) beyond = true;
    return s;
  };
  double elastic[kSamples];  // kinetic energy before electronic losses [eV]
  double speed[kSamples];    // [a.u.]
  double first[kSamples];    // stopping of the first pass [eV/Angstrom]
  for (int k = 0; k < kSamples; ++k) elastic[k] = E0 + g * (k * h) - V[k];
  Speeds(elastic, f, speed);
  for (int k = 0; k < kSamples; ++k) first[k] = tabulated(k, elastic[k], speed[k]);
  if (beyond) StoppingWithModels(rows, elastic, speed, Z1, rs, layer.RS0, stopping.Models, first);
  double after[kSamples];  // kinetic energy after the first pass's loss before the sample [eV]
  double before = 0.0;     // sum of the first pass over the earlier samples [eV/Angstrom]
  for (int k = 0; k < kSamples; ++k) {
    after[k] = elastic[k] - h * before;
    before += first[k];
  }
  Speeds(after, f, speed);
  beyond = false;
  double S = 0.0;  // sum of the stopping samples [eV/Angstrom]
  for (int k = 0; k < kSamples; ++k) S += tabulated(k, after[k], speed[k]);
  if (beyond) {
    double second[kSamples];
    S = StoppingWithModels(rows, after, speed, Z1, rs, layer.RS0, stopping.Models, second);
  }
  return h * S;
}
