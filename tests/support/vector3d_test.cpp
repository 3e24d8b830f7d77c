#include "support/vector3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "support/random.h"

namespace {
void ExpectRow(const Matrix3& m, int row, Vector3D v, double tol = 1e-12) {
  EXPECT_NEAR(m.m[row][0], v.x, tol) << "row " << row;
  EXPECT_NEAR(m.m[row][1], v.y, tol) << "row " << row;
  EXPECT_NEAR(m.m[row][2], v.z, tol) << "row " << row;
}
}  // namespace

TEST(CrystalFrame, EdgeCases) {
  const double s = std::sqrt(0.5);
  Matrix3 m;
  BuildCrystalFrame(m, {1, 0, 0}, {0, 1, 0}, 0, 0, nullptr);
  ExpectRow(m, 0, {1, 0, 0});
  ExpectRow(m, 1, {0, 1, 0});
  ExpectRow(m, 2, {0, 0, -1});

  BuildCrystalFrame(m, {1, 1, 0}, {0, 0, 1}, 0, 0, nullptr);
  ExpectRow(m, 0, {s, s, 0});
  ExpectRow(m, 1, {0, 0, 1});
  ExpectRow(m, 2, {-s, s, 0});

  // A miscut of 90 degrees turns row 0 into N = A x F and row 2 into B = A.
  BuildCrystalFrame(m, {1, 0, 0}, {0, 1, 0}, 90, 0, nullptr);
  ExpectRow(m, 0, {0, 0, 1});
  ExpectRow(m, 2, {1, 0, 0});
}

TEST(CrystalFrame, WritesTheThreeAxesToTheReportStreamGiven) {
  Matrix3 m;
  std::ostringstream out;
  BuildCrystalFrame(m, {1, 0, 0}, {0, 1, 0}, 0, 0, &out);
  EXPECT_EQ(out.str(),
            "\n Axe X (         1,         0,         0 )\n Axe Y (         0,         1,         0 )"
            "\n Axe Z (         0,         0,        -1 )\n");
}

TEST(BeamDirection, FromAngles) {
  Matrix3 m;
  BuildCrystalFrame(m, {1, 0, 0}, {0, 1, 0}, 0, 0, nullptr);
  const Vector3D d0 = BeamDirectionFromAngles(m, 0, 0);
  EXPECT_EQ(d0, Vector3D(1, 0, 0));
  // The ten-digit pi leaves cos(90 degrees) slightly negative.
  const Vector3D d90 = BeamDirectionFromAngles(m, 90, 0);
  EXPECT_NEAR(d90.x, -2.05e-10, 0.01e-10);
  EXPECT_LT(d90.x, 0.0);
  EXPECT_NEAR(d90.y, 0.0, 1e-15);
  EXPECT_NEAR(d90.z, -1.0, 1e-15);
}

TEST(Vector3D, TextForm) {
  std::ostringstream os;
  os << Vector3D(1, 0, 0);
  EXPECT_EQ(os.str(), "(         1,         0,         0 )");
  std::istringstream is("1.5 -2 3e2");
  Vector3D v;
  is >> v;
  EXPECT_EQ(v, Vector3D(1.5, -2, 300));
}

TEST(RandomRotation, OrthonormalWithDeterminantOne) {
  RandomGenerator g(11, 22);
  for (int n = 0; n < 1000; ++n) {
    const Matrix3 r = RandomRotation(g);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        ASSERT_NEAR(r.Row(i).Dot(r.Row(j)), i == j ? 1.0 : 0.0, 1e-12);
    ASSERT_NEAR(r.Determinant(), 1.0, 1e-12);
  }
}

TEST(RandomRotation, DrawOrder) {
  // Replays the draws of the rotation with a twin generator.
  RandomGenerator g(3, 4), twin(3, 4);
  const Matrix3 r = RandomRotation(g);
  double a, b;
  do {
    a = twin.Uniform();
    b = twin.Uniform();
  } while (a * a + b * b > 1.0);
  double cphi = (a * a - b * b) / (a * a + b * b), sphi = 2 * a * b / (a * a + b * b);
  if (twin.Uniform() > 0.5) sphi = -sphi;
  double ct = twin.Uniform();
  if (twin.Uniform() > 0.5) ct = -ct;
  const double st = std::sqrt(1 - ct * ct);
  do {
    a = twin.Uniform();
    b = twin.Uniform();
  } while (a * a + b * b > 1.0);
  double cpsi = (a * a - b * b) / (a * a + b * b), spsi = 2 * a * b / (a * a + b * b);
  if (twin.Uniform() > 0.5) spsi = -spsi;
  EXPECT_DOUBLE_EQ(r.m[0][2], st * cphi);
  EXPECT_DOUBLE_EQ(r.m[1][2], st * sphi);
  EXPECT_DOUBLE_EQ(r.m[2][0], -cpsi * st);
  EXPECT_DOUBLE_EQ(r.m[2][1], spsi * st);
  EXPECT_DOUBLE_EQ(r.m[2][2], ct);
  EXPECT_EQ(g.Uniform(), twin.Uniform());  // same number of draws
}

TEST(SampleBeamDirection, ZeroDivergenceKeepsDirectionButConsumesDraws) {
  // Draws consumed per kind with Divergence 0: azimuth (disc + sign), then kind 0 one more,
  // kind 1 its acceptance loop, kind 2 none.
  for (int kind : {0, 1, 2, 5}) {
    RandomGenerator g(7, 8), twin(7, 8);
    Vector3D d{0.6, 0.8, 0.0};
    SampleBeamDirection(g, d, kind, 0.0);
    EXPECT_NEAR(d.x, 0.6, 1e-12) << kind;
    EXPECT_NEAR(d.y, 0.8, 1e-12) << kind;
    EXPECT_NEAR(d.z, 0.0, 1e-12) << kind;
    double a, b;
    do {
      a = twin.Uniform();
      b = twin.Uniform();
    } while (a * a + b * b > 1.0);
    twin.Uniform();
    if (kind == 0) twin.Uniform();
    if (kind == 1) {
      double t, v;
      do {
        t = 2 * twin.Uniform() - 1;
        v = twin.Uniform();
      } while (2 * v > 1 + std::cos(M_PI * t));
    }
    EXPECT_EQ(g.Uniform(), twin.Uniform()) << kind;
  }
}

TEST(SampleBeamDirection, ConeAnglesByKind) {
  const double div = 2.0;
  const double rad = M_PI / 180.0;
  for (int kind : {0, 1, 2, 3}) {
    RandomGenerator g(100, 200);
    double maxAngle = 0.0, minAngle = 10.0;
    for (int n = 0; n < 2000; ++n) {
      Vector3D d{1, 0, 0};  // along x: the z axis is the reference
      SampleBeamDirection(g, d, kind, div);
      ASSERT_NEAR(d.Norm(), 1.0, 1e-12);
      const double angle = std::acos(std::min(1.0, d.x)) / rad;
      maxAngle = std::max(maxAngle, angle);
      minAngle = std::min(minAngle, angle);
    }
    switch (kind) {
      case 0:
        EXPECT_LE(maxAngle, div + 1e-6);
        EXPECT_GT(maxAngle, 0.95 * div);
        break;
      case 1:  // q = cos(pi t) down to -1 reaches sqrt(2) * 0.707 * Divergence
        EXPECT_LE(maxAngle, div * 1.0001);
        EXPECT_GT(maxAngle, 0.8 * div);
        break;
      case 2:
        EXPECT_NEAR(minAngle, 0.707106781 * div, 1e-5);
        EXPECT_NEAR(maxAngle, 0.707106781 * div, 1e-5);
        break;
      default:
        EXPECT_NEAR(minAngle, div, 1e-5);
        EXPECT_NEAR(maxAngle, div, 1e-5);
    }
  }
}
