#include "physics/local_loss.h"

#include <cmath>
#include <cstdio>
#include <ostream>
#include <new>

#include "physics/table_files.h"
#include "support/physical_constants.h"

namespace {
const char kCorrect[] = "\033[70G\033[32m\033[1m CORRECT\033[0m";
constexpr double kBohrPerAngstrom = 2.1344602627814626;  // scale of the reduced distances
constexpr double kLossConstant = 7.549079e-15;
constexpr double kBohrVelocity = phys::kBohrVelocity;   // [m/s]
constexpr double kInvSquareVelocity = 2.0408163265306127;  // 1 / 0.7^2 [a.u.^-2]
constexpr double kJouleToEV = phys::kJouleToEV;
constexpr double kSpeedFactor = phys::kSpeedSquaredPerEVPerAmu;  // v^2 [a.u.] per (E/M [eV/amu])
}  // namespace

std::string Inel::TableFileName(int za, int zb) {
  char name[64];
  std::snprintf(name, sizeof name, "InelLocal_%02d_%02d.dat", zb, za);
  return TablesDirectory() + name;
}

void Inel::PrepareScreening(int za, int zb) {
  if (za == screenedA_ && zb == screenedB_) return;
  Screening.Init(za, zb, kUniversalPotential);  // the universal function: never fails
  ScreeningLength = Screening.ScreeningLength;
  screenedA_ = za;
  screenedB_ = zb;
}

// I(x) = sum over t = x, x + 0.02, ... < 30 of 0.02 phi(t)^2 / t; 1e-10 from x = 30 on.
double Inel::Integral(double x) const {
  if (x >= 30.0) return 1e-10;
  const double scale = 200.0 * ScreeningLength;  // grid nodes per unit of t
  double sum = 0.0;
  for (double t = x; t < 30.0; t += 0.02) {
    const double s = scale * t;
    double phi = 0.0;
    if (s < 998.0) {
      const int j = static_cast<int>(s);
      phi = Screening.Phi[j] + (s - j) * (Screening.Phi[j + 1] - Screening.Phi[j]);
    }
    sum += 0.02 * phi * phi / t;
  }
  return sum;
}

double Inel::Dloc(double r, double za, double zb) {
  PrepareScreening(static_cast<int>(za), static_cast<int>(zb));
  const double q = std::pow(zb / za, 0.16666666666666666);
  const double w = 1.0 / (1.0 + q);
  const double xa = std::pow(za, 0.3333333333333333) * w * r * kBohrPerAngstrom;
  const double xb = std::pow(zb, 0.3333333333333333) * (1.0 - w) * r * kBohrPerAngstrom;
  return (za * za * Integral(xa) + zb * zb * Integral(xb)) * kLossConstant;
}

namespace {
// The table of a pair that has none: no local loss.
const double kNoLocalLoss[Inel::kPoints] = {};
}  // namespace

double* Inel::BuildTable(int za, int zb) {
  if (FirstError) return nullptr;  // the run ends with it at the end of this step
  PrepareScreening(za, zb);
  std::unique_ptr<double[]> table(new (std::nothrow) double[kPoints]);
  if (!table) {
    KeepFirstError(FirstError, {302, "# Error: Inel::FFF, No memory\n"});
    return nullptr;
  }
  const std::string path = TableFileName(za, zb);
  std::ostream* out = OutOf(Messages);
  const TableOrigin origin = ReadOrMakeTable(
      path, TableKind::LocalLoss, kLocalLossTableVersion, table.get(), kTableBytes,
      [&] {
        if (out != nullptr) {
          *out << "# Generating     local inelastic stopping table, Z1 = " << za
               << ", Z2 = " << zb << " : " << std::flush;
        }
        for (int k = 0; k < kPoints; ++k) table[k] = Dloc(0.001 + 0.015 * k, za, zb);
        if (out != nullptr) *out << kPoints << kCorrect << "\n";
      },
      out);
  if (origin == TableOrigin::Read && out != nullptr)
    *out << "# Reading " << path << kCorrect << "\n";
  if (origin == TableOrigin::NotSaved)
    KeepFirstError(FirstError, {301, "# Error: Inel::FFF, Can't write in " + path + "\n"});
  Tables[za][zb] = std::move(table);
  return Tables[za][zb].get();
}

const double* Inel::PairOutsideTables(double Z1, double Z2, int* ia, int* ib) {
  char text[160];
  std::snprintf(text, sizeof text,
                "# Error: Inel::FFF, no local inelastic table for Z1 = %g, Z2 = %g (atomic "
                "numbers must be below %d)\n",
                Z1, Z2, kMaxZ);
  KeepFirstError(FirstError, {408, text});
  *ia = *ib = 1;
  return kNoLocalLoss;
}

const double* Inel::PairTable(double Z1, double Z2, int* ia, int* ib) {
  const double za = Z1 > Z2 ? Z1 : Z2, zb = Z1 > Z2 ? Z2 : Z1;
  const double ta = std::trunc(za), tb = std::trunc(zb);
  if (!(tb >= 0.0 && ta < kMaxZ)) return PairOutsideTables(Z1, Z2, ia, ib);
  *ia = static_cast<int>(ta);
  *ib = static_cast<int>(tb);
  if (Tables[*ia][*ib]) return Tables[*ia][*ib].get();
  if (const double* table = BuildTable(*ia, *ib)) return table;
  *ia = *ib = 1;
  return kNoLocalLoss;
}

double Inel::Interpolate(const double* T, int ia, int ib, double r) {
  // Entry k is taken to lie at 0.015 k Angstrom (it holds the value at 0.001 + 0.015 k).
  const double s = 66.66666666666667 * r;
  if (s >= 0.0 && s < 999.0) {
    const int k = static_cast<int>(s);
    return T[k] + (r * 1000.0 * 0.06666666666666667 - k) * (T[k + 1] - T[k]);
  }
  return Dloc(r, ia, ib);
}

double Inel::FFF(double r, double Z1, double Z2) {
  int ia, ib;
  const double* T = PairTable(Z1, Z2, &ia, &ib);
  return Interpolate(T, ia, ib, r);
}

double Inel::LocalLoss(double Z1, double M1, double x, double y, double z, double ux, double uy,
                       double uz, double E0, double E1, double L, double Z2, const Vector3D& A,
                       const Vector3D& B, const Vector3D& G, const Vector3D& N) {
  if (!(L > 0.0)) return 0.0;
  int ia, ib;
  const double* T = PairTable(Z1, Z2, &ia, &ib);  // FFF at each sample, the table found once
  const double h = L * 0.16666666666666666;
  const double f = std::sqrt(kSpeedFactor / M1);
  const double g = (E1 - E0) / L;
  const Vector3D u{ux, uy, uz};
  const Vector3D dA = (B - A) * 0.16666666666666666;
  Vector3D P{x, y, z};
  Vector3D Q = A;

  // Each sample weighs F by 0.7/V at low speed and by V at high speed (V = v in m/s), switching
  // over around v = 0.7 a.u.; a resting ion loses nothing (the limit at v = 0).
  double S1 = 0.0;
  for (int k = 0; k < 6; ++k) {
    const double E = E0 + k * h * g;
    const double v = E > 0.0 ? std::sqrt(E) * f : 0.0;
    const double F = Interpolate(T, ia, ib, (P - Q).Norm());
    if (v > 0.0) {
      const double V = kBohrVelocity * v;
      const double e = std::exp(-v * v * kInvSquareVelocity);
      S1 += F * (0.7 / V) + (F * V - F * (0.7 / V)) * (2.0 * e / (1.0 + e * e));
    }
    P += u * h;
    Q += dA;
  }

  // Outgoing path: the ion along N at its start speed, the partner along G by |dA| per sample.
  const double gNorm = G.Norm();
  const Vector3D step = (gNorm > 0.0 ? G / gNorm : G) * dA.Norm();
  const double v = E0 > 0.0 ? std::sqrt(E0) * f : 0.0;
  const double V = kBohrVelocity * v;
  const double e = std::exp(-v * v * kInvSquareVelocity);
  const double weight = 2.0 * e / (1.0 + e * e);
  double S2 = 0.0;
  for (int k = 0; k < 6; ++k) {
    const double F = Interpolate(T, ia, ib, (P - Q).Norm());
    if (v > 0.0) S2 += F * (0.7 / V) + F * weight * (V - 0.7 / V);
    P += N * h;
    Q += step;
  }
  return (S1 + S2) * h * 1e-10 * kJouleToEV;
}
