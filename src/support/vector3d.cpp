/*
 * Implements vector input and output, the matrix product and determinant, and the geometry built
 * on them: the crystal frame, the beam direction from two angles, a random rotation and the
 * beam-divergence sampler. The last two take their angles from RandomAngle and the generator
 * passed in, so their order and number of draws shape the rest of that generator's sequence.
 */
#include "support/vector3d.h"

#include <iomanip>
#include <ostream>

#include "support/random.h"
#include "support/physical_constants.h"

namespace {
constexpr double kSqrtHalfNineDigits = 0.707106781;

// Disc rejection for a uniform angle: returns cos and sin of a random angle in [0, 2 pi).
void RandomAngle(RandomGenerator& g, double& c, double& s) {
  double a, b;
  do {
    a = g.Uniform();
    b = g.Uniform();
  } while (a * a + b * b > 1.0);
  // An accepted point in the unit quarter disc has a uniform angle in [0, pi/2). The double-angle
  // formulas give cos and sin of twice that angle, in [0, pi), and the sign flip covers the other
  // half turn.
  const double r2 = a * a + b * b;
  c = (a * a - b * b) / r2;
  s = 2.0 * a * b / r2;
  if (g.Uniform() > 0.5) s = -s;
}
}  // namespace

std::ostream& operator<<(std::ostream& os, const Vector3D& v) {
  os << "( " << std::setw(9) << v.x << ", " << std::setw(9) << v.y << ", " << std::setw(9) << v.z
     << " )";
  return os;
}

std::istream& operator>>(std::istream& is, Vector3D& v) {
  is >> v.x >> v.y >> v.z;
  return is;
}

Matrix3 Matrix3::operator*(const Matrix3& o) const {
  Matrix3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
  return r;
}

double Matrix3::Determinant() const {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

void BuildCrystalFrame(Matrix3& M, const Vector3D& ABC, const Vector3D& FLAT, double Cut_Tha,
                       double Cut_Phi, std::ostream* report) {
  const Vector3D A = ABC.Normalized();
  const Vector3D F = FLAT.Normalized();
  const double T = Cut_Tha * phys::kPi / 180.0;
  const double P = Cut_Phi * phys::kPi / 180.0;
  const double cT = std::cos(T), sT = std::sin(T), cP = std::cos(P), sP = std::sin(P);
  // With ABC and FLAT perpendicular the rows are orthonormal; with both miscut angles 0 they are
  // ABC, FLAT and -(ABC x FLAT).
  const Vector3D N = A.Cross(F);
  const Vector3D B = cP * A + sP * F;
  M.SetRow(0, cT * B + sT * N);
  M.SetRow(1, cP * F - sP * A);
  M.SetRow(2, sT * B - cT * N);
  if (report != nullptr) {
    *report << "\n Axe X " << M.Row(0) << "\n Axe Y " << M.Row(1) << "\n Axe Z " << M.Row(2)
            << "\n";
  }
}

Vector3D BeamDirectionFromAngles(const Matrix3& frame, double Tha, double Phi) {
  const double t = Tha * phys::kPiTenDigits / 180.0;
  const double p = Phi * phys::kPiTenDigits / 180.0;
  const Vector3D v{std::cos(t), std::sin(t) * std::sin(p), std::sin(t) * std::cos(p)};
  return frame.TransposeTimes(v);
}

Matrix3 RandomRotation(RandomGenerator& g) {
  double cphi, sphi, cpsi, spsi;
  RandomAngle(g, cphi, sphi);
  // A cosine uniform in (-1, 1) with a uniform phi and psi spreads the rotations evenly over
  // orientations.
  double ctheta = g.Uniform();
  if (g.Uniform() > 0.5) ctheta = -ctheta;
  const double stheta = std::sqrt(1.0 - ctheta * ctheta);
  RandomAngle(g, cpsi, spsi);
  Matrix3 r;
  r.m[0][0] = cpsi * ctheta * cphi - spsi * sphi;
  r.m[0][1] = -cpsi * sphi - spsi * ctheta * cphi;
  r.m[0][2] = stheta * cphi;
  r.m[1][0] = cpsi * ctheta * sphi + spsi * cphi;
  r.m[1][1] = cpsi * cphi - spsi * ctheta * sphi;
  r.m[1][2] = stheta * sphi;
  r.m[2][0] = -cpsi * stheta;
  r.m[2][1] = spsi * stheta;
  r.m[2][2] = ctheta;
  return r;
}

void SampleBeamDirection(RandomGenerator& g, Vector3D& d, int DivType, double Divergence) {
  double D = Divergence;
  if (DivType == 1 || DivType == 2) D *= kSqrtHalfNineDigits;
  D = D * phys::kPi / 180.0;
  const double cD = std::cos(D);
  // Helper axis that is not parallel to d: x, unless d lies within 1e-6 of it, then z.
  const Vector3D e = (1.0 - std::fabs(d.x) >= 1e-6) ? Vector3D{1, 0, 0} : Vector3D{0, 0, 1};

  double cw, sw;
  RandomAngle(g, cw, sw);

  double q;
  if (DivType == 0) {
    q = g.Uniform();
  } else if (DivType == 1) {
    double t, v;
    do {
      t = 2.0 * g.Uniform() - 1.0;
      v = g.Uniform();
    } while (2.0 * v > 1.0 + std::cos(phys::kPi * t));
    q = std::cos(phys::kPi * t);
  } else {
    q = 0.0;
  }

  // q = 0 puts the direction on the cone of half-angle D, and q = 1 puts it along d. Type 0's
  // uniform q makes the cosine uniform between cos D and 1, which is uniform over the cap.
  const double ca = cD + (1.0 - cD) * q;
  const double sa = std::sqrt(1.0 - ca * ca);
  // w and x are perpendicular to d and to each other, so cw and sw set the azimuth around d.
  const Vector3D w = e.Cross(d);
  const Vector3D x = d.Dot(e) * d - e;
  const Vector3D r = ca * d + sa * (cw * (w / w.Norm()) + sw * (x / x.Norm()));
  const double n = r.Norm();
  d = (n == 0.0) ? r : r / n;
}
