#include "physics/trajectory_integrator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <limits>
#include <new>

#include "physics/scattering_tables.h"
#include "physics/table_files.h"

const double EnergyGrid[kEnergyCount] = {
    10.0,       12.11527659, 14.67799268, 20.08546611, 21.5443469,  26.10157216,
    31.6227766, 38.31186849, 46.41588834, 56.23413252, 68.12920691, 82.54041852,
    100.0,       121.1527569, 146.7799268, 200.8546611, 215.443469,  261.0157216,
    316.227766,  383.1186849, 464.1588834, 562.3413252, 681.2920691, 825.4041852,
    1000.0,      1211.527569, 1467.799268, 2008.546611, 2154.43469,  2610.157216,
    3162.27766,  3831.186849, 4641.588834, 5623.413252, 6812.920691, 8254.041852,
    10000.0,     12115.27569, 14677.99268, 20085.46611, 21544.3469,  26101.57216,
    31622.7766,  38311.86849, 46415.88834, 56234.13252, 68129.20691, 82540.41852,
    100000.0,    121152.7569, 146779.9268, 200854.6611, 215443.469,  261015.7216,
    316227.766,  383118.6849, 464158.8834, 562341.3252, 681292.0691, 825404.1852,
    1000000.0,   1211527.569, 1467799.268, 2008546.611, 2154434.69,  2610157.216,
    3162277.66,  3831186.849, 4641588.834, 5623413.252, 6812920.691, 8254041.852,
};

const double ImpactGrid[kImpactCount + 1] = {
    0.0005, 0.001, 0.005, 0.01, 0.03, 0.05, 0.1, 0.15, 0.2, 0.3, 0.4, 0.6, 0.8, 1.0, 1.2, 1.4,
    1.6,    1.8,   2.0,   2.2,  2.4,  2.6,  2.8, 3.0,  3.2, 3.4, 3.6, 3.8, 4.0, 5.0,
    std::numeric_limits<double>::infinity()};

MaybeError TC::Init(double z1, double z2, double M1, double M2, int n, int potentialType) {
  Z1 = z1;
  Z2 = z2;
  m1 = M1 * kMassUnit;
  m2 = M2 * kMassUnit;
  ScreeningLength = 4.685335362646e-11 / (std::pow(Z1, 0.23) + std::pow(Z2, 0.23));
  const int iz1 = static_cast<int>(Z1), iz2 = static_cast<int>(Z2);
  if (MaybeError error = ssf.Init(iz1, iz2, potentialType)) return error;

  if (n < 0 || n > kEnergyCount) n = kEnergyCount;
  const std::size_t values = static_cast<std::size_t>(n) * kImpactCount * kNodeValues;
  work.reset(new (std::nothrow) float[values > 0 ? values : 1]);
  if (!work)
    return Error{302, "\n# Error: TC::Init, Can not allocate " +
                          std::to_string(n * kBytesPerEnergy) + " bytes\n\n"};
  for (std::size_t v = 0; v < values; ++v) work[v] = 1.0f;
  count = n;
  K = kCoulomb * kElementaryCharge * kElementaryCharge * Z1 * Z2;
  return std::nullopt;
}

void TC::SetFrame(double a, double b, double c) {
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  const double cc = std::cos(c), sc = std::sin(c);
  // A = Rx(c) Ry(b) Rz(a).
  A.m[0][0] = cb * ca;
  A.m[0][1] = cb * sa;
  A.m[0][2] = -sb;
  A.m[1][0] = sc * sb * ca - cc * sa;
  A.m[1][1] = sc * sb * sa + cc * ca;
  A.m[1][2] = sc * cb;
  A.m[2][0] = cc * sb * ca + sc * sa;
  A.m[2][1] = cc * sb * sa - sc * ca;
  A.m[2][2] = cc * cb;
  for (int r = 0; r < 3; ++r)
    for (int s = 0; s < 3; ++s) AT.m[r][s] = A.m[s][r];
}

void TC::Launch(double E, double pA) {
  const Vector3D ex = A.Row(0), ez = A.Row(2);
  const double energy = E * kElementaryCharge;  // [J]
  p = pA * 1e-10;
  const double vs = std::sqrt(2.0 * energy / m1);
  vp = ex * vs;
  rp = ex * -kStartDistance + ez * p;
  rt = kZeroVector;
  vt = kZeroVector;
  reserved5 = 0.0;
  reserved6 = 0.0;
  dt = 0.0;
  steps = 0;
  Accelerations();
}

namespace {

// Cut of the pair potential: the screening table ends at node 998 [m].
constexpr double kCutDistance = 998.0 * SSF::kStep * 1e-10;
// A separation within this fraction of the cut counts as on it.
constexpr double kOnCut = 1e-9;

// Smallest time t >= 0 at which |d + v t| = R, for a relative position d and a relative
// velocity v of two particles on straight paths; negative when that never happens.
double TimeToSeparation(const Vector3D& d, const Vector3D& v, double R) {
  const double a = v.Norm2(), b = d.Dot(v), c = d.Norm2() - R * R;
  if (!(a > 0.0)) return -1.0;
  const double disc = b * b - a * c;
  if (disc < 0.0) return -1.0;
  if (c > 0.0) return b < 0.0 ? (-b - std::sqrt(disc)) / a : -1.0;  // coming in from outside
  return (-b + std::sqrt(disc)) / a;                                  // going out from inside
}

}  // namespace

void TC::Accelerations() {
  const Vector3D d = rp - rt;
  const double r = d.Norm();
  // Screening table in Angstrom: 200 nodes per Angstrom, no force beyond node 998 (a point on
  // the cut still feels the force, so that a step that starts or ends there sees it).
  const double x = r * 1e10 * 200.0;
  if (!(x <= 998.0 * (1.0 + kOnCut))) {
    ap = kZeroVector;
    at = kZeroVector;
    return;
  }
  const int j = std::min(static_cast<int>(x), 998);
  const double f = x - j;
  const double phi = ssf.Phi[j] + f * (ssf.Phi[j + 1] - ssf.Phi[j]);
  const double dphi = ssf.DPhi[j] + f * (ssf.DPhi[j + 1] - ssf.DPhi[j]);
  // V(r) = K Phi(r) / r, so dV/dr = K (Phi' - Phi / r) / r with Phi' in 1/m.
  const double dVdr = K * (dphi * 1e10 - phi / r) / r;
  const Vector3D n = d / r;
  ap = n * (-dVdr / m1);
  at = n * (dVdr / m2);
}

void TC::Integrate() {
  // Outside the potential both particles fly straight: jump to where their separation reaches
  // the cut, or end at once when it never does (no force acts).
  const double tIn = TimeToSeparation(rp - rt, vp - vt, kCutDistance);
  if (tIn < 0.0) return;
  rp += vp * tIn;
  rt += vt * tIn;
  Accelerations();

  for (;;) {
    const Vector3D d = rp - rt, dv = vp - vt;
    const double r = d.Norm();
    const bool receding = d.Dot(dv) > 0.0;
    if (receding && r >= kCutDistance * (1.0 - kOnCut)) break;  // out of the potential for good

    // Time scale of the collision at this point: the shorter of r / |v| and sqrt(r / |a|) for
    // the relative motion (the second one governs the turning point of a head-on collision,
    // where the relative speed vanishes).
    const Vector3D da = ap - at;
    const double v = dv.Norm(), a = da.Norm();
    double scale = v > 0.0 ? r / v : HUGE_VAL;
    if (a > 0.0) scale = std::min(scale, std::sqrt(r / a));
    dt = kStepFraction * scale;
    // On the way out the last step ends on the cut: the force stops there, and a step across
    // it would count the force over the whole step or not at all.
    if (receding) {
      const double tOut = TimeToSeparation(d, dv + da * (0.5 * dt), kCutDistance);
      if (tOut >= 0.0 && tOut < dt) dt = tOut;
    }

    // Velocity Verlet: half kick, drift, new accelerations, half kick.
    const double half = 0.5 * dt;
    vp += ap * half;
    vt += at * half;
    rp += vp * dt;
    rt += vt * dt;
    Accelerations();
    vp += ap * half;
    vt += at * half;
    ++steps;
  }
}

ScatteringNode TC::Asymptotes() const {
  const Vector3D ex = A.Row(0), ez = A.Row(2);
  ScatteringNode node{};
  node.ProjectileEnergy = 0.5 * m1 * vp.Norm2() * kJouleToEV;
  node.RecoilEnergy = 0.5 * m2 * vt.Norm2() * kJouleToEV;

  // The projectile's asymptote meets its incoming line (at distance p from the axis) where it
  // has come back to that distance. A resting projectile (guarded divisor) counts as turned by
  // 90 degrees; rounding is kept inside acos's domain.
  const double vpx = vp.Dot(ex);
  double cosine = vpx / std::max(vp.Norm(), 1e-5);
  cosine = std::min(1.0, std::max(-1.0, cosine));
  const double tanTheta1 = std::tan(std::acos(cosine));
  if (std::fabs(tanTheta1) > 1e-10) {
    const double rpx = rp.Dot(ex);
    const double rho1 = std::sqrt(std::max(0.0, rp.Norm2() - rpx * rpx));
    node.ProjectileShift = (rpx - (rho1 - p) / tanTheta1) * 1e10;
  } else {
    node.ProjectileShift = 0.0;
  }

  const double vtx = vt.Dot(ex), vtz = vt.Dot(ez);
  double slope;
  if (std::fabs(vtx) >= 1e-10) {
    slope = vtz / vtx;
  } else {
    slope = vtz > 0.0 ? 1e30 : -1e30;
  }
  const double rtx = rt.Dot(ex);
  node.RecoilShift = std::fabs(slope) > 1e-10 ? (rtx - rt.Dot(ez) / slope) * 1e10 : rtx * 1e10;
  node.RecoilCos = vtx / std::max(vt.Norm(), 1e-5);
  node.Reserved5 = reserved5 * kJouleToEV;
  node.Reserved6 = reserved6 * 1e10;
  return node;
}

void TC::StoreNode(int i, int k, const ScatteringNode& node) {
  float* out = work.get() + (static_cast<std::size_t>(i) * kImpactCount + k) * kNodeValues;
  const double values[kNodeValues] = {node.ProjectileShift, node.RecoilShift,    node.RecoilCos,
                                      node.ProjectileEnergy, node.RecoilEnergy, node.Reserved5,
                                      node.Reserved6};
  for (int q = 0; q < kNodeValues; ++q) out[q] = static_cast<float>(values[q]);
}

void TC::ComputeNode(int i, int k) {
  SetFrame(0.0, 0.0, 0.0);
  Launch(EnergyGrid[i], ImpactGrid[k]);
  Integrate();
  StoreNode(i, k, Asymptotes());
}

namespace {
// Writes `text` followed by as many backspaces to `progress` (null: nowhere), so that the next
// progress text overwrites it.
void Progress(std::ostream* progress, const char* text) {
  if (progress == nullptr) return;
  *progress << text << std::string(std::string(text).size(), '\b');
  progress->flush();
}
}  // namespace

void TC::ComputeRow(int i, std::ostream* progress) {
  if (i < 0 || i >= count) return;
  const std::time_t t0 = std::time(nullptr);
  for (int k = 0; k < kImpactCount; ++k) ComputeNode(i, k);
  char text[80];
  std::snprintf(text, sizeof text, "(%3d:%3d) %lf seconds", i, 0,
                static_cast<double>(std::time(nullptr) - t0));
  Progress(progress, text);
}

void TC::ComputeIndex(int i, std::ostream* progress) {
  const std::time_t t0 = std::time(nullptr);
  ComputeRow(i, progress);
  char text[80];
  std::snprintf(text, sizeof text, "# Index %3d/%3d calculated in %.2lf seconds", i,
                kEnergyCount - 1, static_cast<double>(std::time(nullptr) - t0));
  Progress(progress, text);
}

std::string TextTableHeader() {
  char header[TC::kHeaderBytes];
  for (int b = 0; b < TC::kHeaderBytes - 1; ++b) header[b] = '%';
  header[TC::kHeaderBytes - 1] = '\n';
  std::snprintf(header, TC::kHeaderBytes, "nE=%2d,nS=%2d,nV=%1d", kEnergyCount, kImpactCount,
                kNodeValues);
  return std::string(header, TC::kHeaderBytes);
}

MaybeError TC::SAVE_ASCII(const std::string& path, int n) const {
  if (n > count) n = count;
  std::string content = TextTableHeader();
  content.reserve(TC::kHeaderBytes + static_cast<std::size_t>(n) * kImpactCount * 113);
  char line[160];
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < kImpactCount; ++k) {
      const float* v = Node(i, k);
      std::snprintf(line, sizeof line, "%15.6e %15.6e %15.6e %15.6e %15.6e %15.6e %15.6e\n", v[0],
                    v[1], v[2], v[3], v[4], v[5], v[6]);
      content += line;
    }
  if (!WriteTableFile(path, TableKind::ScatteringText, kScatteringTableVersion,
                      {{content.data(), content.size()}}))
    return Error{300, "# Error: TC::SAVE_ASCII, Can't open file " + path + "\n"};
  return std::nullopt;
}
