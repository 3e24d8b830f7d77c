#pragma once
// Small geometric toolkit: 3-vectors, 3x3 matrices, the crystal frame and the two direction
// samplers driven by the run's random generator.
// Target axes: x is the depth below the front surface, y and z are lateral; lengths in Angstrom.

#include <cmath>
#include <iosfwd>

class RandomGenerator;

struct Vector3D {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  constexpr Vector3D() = default;
  constexpr Vector3D(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

  constexpr Vector3D operator+(const Vector3D& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3D operator-(const Vector3D& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3D operator-() const { return {-x, -y, -z}; }
  constexpr Vector3D operator*(double s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3D operator/(double s) const { return {x / s, y / s, z / s}; }
  Vector3D& operator+=(const Vector3D& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector3D& operator-=(const Vector3D& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vector3D& operator*=(double s) { x *= s; y *= s; z *= s; return *this; }
  constexpr bool operator==(const Vector3D& o) const { return x == o.x && y == o.y && z == o.z; }
  constexpr bool operator!=(const Vector3D& o) const { return !(*this == o); }

  constexpr double Dot(const Vector3D& o) const { return x * o.x + y * o.y + z * o.z; }
  constexpr Vector3D Cross(const Vector3D& o) const {
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  constexpr double Norm2() const { return x * x + y * y + z * z; }
  double Norm() const { return std::sqrt(Norm2()); }
  // Unit vector along this one; a vector of length exactly 0 is returned unchanged.
  Vector3D Normalized() const {
    const double n = Norm();
    return n == 0.0 ? *this : *this / n;
  }
};

inline constexpr Vector3D operator*(double s, const Vector3D& v) { return v * s; }

// The two shared constant vectors.
inline constexpr Vector3D kZeroVector{0.0, 0.0, 0.0};
inline constexpr Vector3D kUnitX{1.0, 0.0, 0.0};

// Text form "( x, y, z )", each component in a field of width 9 with the stream's current
// precision and notation.
std::ostream& operator<<(std::ostream& os, const Vector3D& v);
// Reads three numbers x, y, z by stream extraction of doubles.
std::istream& operator>>(std::istream& is, Vector3D& v);

// 3x3 matrix, row-major.
struct Matrix3 {
  double m[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};

  static constexpr Matrix3 Identity() {
    Matrix3 r;
    r.m[0][0] = r.m[1][1] = r.m[2][2] = 1.0;
    return r;
  }
  Vector3D Row(int i) const { return {m[i][0], m[i][1], m[i][2]}; }
  void SetRow(int i, const Vector3D& v) { m[i][0] = v.x; m[i][1] = v.y; m[i][2] = v.z; }

  // Component i of M*(a, b, c): one transformed component without forming the whole vector.
  double RowDot(int i, double a, double b, double c) const {
    return m[i][0] * a + m[i][1] * b + m[i][2] * c;
  }
  double RowDot(int i, const Vector3D& v) const { return RowDot(i, v.x, v.y, v.z); }

  Vector3D operator*(const Vector3D& v) const {
    return {RowDot(0, v), RowDot(1, v), RowDot(2, v)};
  }
  // Transpose product M^T * v.
  Vector3D TransposeTimes(const Vector3D& v) const {
    return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z,
            m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
            m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
  }
  Matrix3 operator*(const Matrix3& o) const;
  double Determinant() const;
};

// The crystal frame: a matrix whose rows are the target axes x, y, z in crystal coordinates
// (target = M * crystal, crystal = M^T * target; the first row gives a point's depth). Fills
// `frame` from the crystal direction of the depth axis (ABC), the crystal direction of
// target y (FLAT) and the miscut angles in degrees. Writes the three axes to `report` unless it
// is null.
void BuildCrystalFrame(Matrix3& frame, const Vector3D& ABC, const Vector3D& FLAT, double Cut_Tha,
                       double Cut_Phi, std::ostream* report);

// Beam direction in crystal axes from the polar angle and azimuth in degrees, converted with
// the ten-digit pi 3.141592654: M^T * (cos t, sin t sin p, sin t cos p).
Vector3D BeamDirectionFromAngles(const Matrix3& frame, double Tha, double Phi);

// Uniformly distributed random rotation Rz(phi) Ry(theta) Rz(psi), with a fixed draw order.
Matrix3 RandomRotation(RandomGenerator& generator);

// Replaces the unit direction `d` by the initial direction of one ion around it.
// DivType 0: uniform in the cone of half-angle Divergence (degrees); 1: density falling to zero
// at the rim of a cone of about Divergence; 2: on the cone of 0.707 Divergence; other
// values: on the cone of Divergence. The azimuth draws are made even when Divergence is 0.
void SampleBeamDirection(RandomGenerator& generator, Vector3D& d, int DivType, double Divergence);
