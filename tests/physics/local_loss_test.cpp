// Local inelastic loss: the tabulated loss function of a pair and its integral past a partner.

#include "physics/local_loss.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "common/said.h"
#include "physics/table_dir.h"
#include "support/physical_constants.h"

namespace {

const std::string kCorrect = "\033[70G\033[32m\033[1m CORRECT\033[0m\n";

// Dloc from its definition, with the analytic universal screening function in place of the
// tabulated one (the table is linear between nodes 0.005 Angstrom apart).
double AnalyticDloc(double r, double za, double zb) {
  const double a = 0.4683766 / (std::pow(za, 0.23) + std::pow(zb, 0.23));
  auto phi = [&](double t) {
    if (a * t >= 4.99) return 0.0;  // the table's cut at node 998
    const double x = t;  // t is already r/a in the loss integral's variable
    return 0.18179 * std::exp(-3.2 * x) + 0.50986 * std::exp(-0.9423 * x) +
           0.28018 * std::exp(-0.4029 * x) + 0.02817 * std::exp(-0.2016 * x);
  };
  auto I = [&](double x) {
    if (x >= 30) return 1e-10;
    double s = 0;
    for (double t = x; t < 30; t += 0.02) s += 0.02 * phi(t) * phi(t) / t;
    return s;
  };
  // Reduced distances: each atom takes the share of r set by its size, (Z^(1/3) / a0).
  const double q = std::pow(zb / za, 1.0 / 6.0), w = 1 / (1 + q), toBohr = 1 / 0.4685;
  return (za * za * I(std::cbrt(za) * w * r * toBohr) + zb * zb * I(std::cbrt(zb) * (1 - w) * r * toBohr)) *
         7.549079e-15;
}

TEST(LocalLossFunction, OneTablePerUnorderedPairWithItsFile) {
  TableDir dir;
  Said said;
  Inel inel;
  inel.Messages = &said.streams;
  testing::internal::CaptureStdout();
  const double f = inel.FFF(1.0, 14.0, 5.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // said on the table's stream only
  EXPECT_EQ(said.Out(),
            "# Generating     local inelastic stopping table, Z1 = 14, Z2 = 5 : 1000" + kCorrect);
  EXPECT_EQ(inel.FFF(1.0, 5.0, 14.0), f);
  EXPECT_EQ(said.Out(), "");
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"InelLocal_05_14.dat"});
  EXPECT_TRUE(inel.Tables[14][5]);
  EXPECT_FALSE(inel.Tables[5][14]);
  EXPECT_EQ(Inel::TableFileName(14, 5), dir.Path() + "InelLocal_05_14.dat");
}

TEST(LocalLossFunction, TableNodesInterpolationAndDirectFormula) {
  TableDir dir;
  Inel inel;
  inel.FFF(1.0, 14.0, 5.0);
  const double* T = inel.Tables[14][5].get();
  // Entry k holds Dloc at 0.001 + 0.015 k and answers for 0.015 k.
  for (int k : {0, 1, 60, 500, 999}) {
    EXPECT_EQ(T[k], inel.Dloc(0.001 + 0.015 * k, 14, 5)) << k;
    if (k < 999) {
      EXPECT_NEAR(inel.FFF(0.015 * k, 14, 5), T[k], 1e-9 * T[k]) << k;
    }
  }
  // r = 14.98 Angstrom: k = 998, interpolated towards entry 999; r = 14.99: computed directly.
  EXPECT_NEAR(inel.FFF(14.98, 14, 5), T[998] + (14.98 / 0.015 - 998) * (T[999] - T[998]),
              1e-9 * T[998]);
  EXPECT_EQ(inel.FFF(14.99, 14, 5), inel.Dloc(14.99, 14, 5));
  EXPECT_EQ(inel.FFF(40.0, 5, 14), inel.Dloc(40.0, 14, 5));

  // The loss falls with distance.
  for (int k = 1; k < 1000; ++k) ASSERT_LE(T[k], T[k - 1]) << k;
  // Against the definition with the analytic screening function.
  for (double r : {0.05, 0.3, 1.0, 2.5, 6.0})
    EXPECT_NEAR(inel.Dloc(r, 14, 5), AnalyticDloc(r, 14, 5), 5e-3 * AnalyticDloc(r, 14, 5)) << r;
}

TEST(LocalLossFunction, FarAtomsAndEqualAtomicNumbers) {
  TableDir dir;
  Inel inel;
  // Both reduced distances beyond 30: (za^2 + zb^2) 1e-10 7.549079e-15.
  EXPECT_DOUBLE_EQ(inel.FFF(20.0, 14, 14), (196 + 196) * 1e-10 * 7.549079e-15);
  EXPECT_DOUBLE_EQ(inel.Dloc(50.0, 33, 5), (33 * 33 + 25) * 1e-10 * 7.549079e-15);
  // Equal atomic numbers: both halves of the distance contribute equally.
  for (double r : {0.2, 1.0, 3.0})
    EXPECT_NEAR(inel.Dloc(r, 14, 14), AnalyticDloc(r, 14, 14), 5e-3 * AnalyticDloc(r, 14, 14)) << r;
}

// A table file that fails its check is rebuilt, with one line saying why: one cut short, one
// of the right size whose content is damaged, an empty one, one without the table header (the
// raw table of earlier versions), one of another kind of table.
TEST(LocalLossFunction, FileIsReadBackBitForBitAndUnusableFilesAreRebuilt) {
  TableDir dir;
  std::string file, bytes;
  {
    Inel inel;
    inel.FFF(1.0, 33.0, 14.0);
    file = dir.Read("InelLocal_14_33.dat");
    bytes = TablePayload(file);
    ASSERT_EQ(bytes.size(), 8000u);
    EXPECT_EQ(std::memcmp(bytes.data(), inel.Tables[33][14].get(), 8000), 0);
  }
  Said said;
  {
    Inel inel;
    inel.Messages = &said.streams;
    inel.FFF(1.0, 14.0, 33.0);
    EXPECT_EQ(said.Out(),
              "# Reading " + dir.Path() + "InelLocal_14_33.dat" + kCorrect);
    EXPECT_EQ(std::memcmp(bytes.data(), inel.Tables[33][14].get(), 8000), 0);
  }
  std::string damaged = file;
  damaged[32 + 4000] ^= 0x10;  // one bit of one value
  std::string otherKind = file;
  otherKind[8] = 3;  // the kind of a stopping table
  const std::pair<std::string, std::string> cases[] = {
      {file.substr(0, 100), "68 bytes of table, 8000 expected"},
      {damaged, "checksum mismatch"},
      {"", "empty file"},
      {bytes, "no table header: an older or foreign file"},
      {otherKind, "a table of kind 3, not 4"}};
  for (const auto& [content, reason] : cases) {
    dir.Write("InelLocal_14_33.dat", content);
    Inel inel;
    inel.Messages = &said.streams;
    inel.FFF(1.0, 14.0, 33.0);
    EXPECT_NE(said.Out().find(
                  "# Table " + dir.Path() + "InelLocal_14_33.dat is not usable (" + reason +
                  "): it is made again\n# Generating"),
              std::string::npos)
        << reason;
    EXPECT_EQ(dir.Read("InelLocal_14_33.dat"), file) << reason;
  }
}

TEST(LocalLossFunction, UnsupportedPairsAndUnwritableDirectoryAreRecorded) {
  TableDir dir;
  const struct {
    double Z1, Z2;
    int status;
    std::string message;
  } cases[] = {
      {79.0, 14.0, 408,
       "# Error: Inel::FFF, no local inelastic table for Z1 = 79, Z2 = 14 (atomic numbers must "
       "be below 60)\n"},
      {5.0, 60.0, 408,
       "# Error: Inel::FFF, no local inelastic table for Z1 = 5, Z2 = 60 (atomic numbers must be "
       "below 60)\n"},
      {5.0, 14.0, 301, "# Error: Inel::FFF, Can't write in /nonexistent-dir/InelLocal_05_14.dat\n"},
  };
  for (const auto& c : cases) {
    if (c.status == 301) ::setenv("TABLES3DDIR", "/nonexistent-dir/", 1);
    Inel inel;
    const double loss = inel.FFF(1.0, c.Z1, c.Z2);
    ASSERT_TRUE(inel.FirstError) << c.message;
    EXPECT_EQ(inel.FirstError->Status, c.status);
    EXPECT_EQ(inel.FirstError->Message, c.message);
    if (c.status == 408) {
      EXPECT_EQ(loss, 0.0);  // no table: no local loss
    } else {
      EXPECT_EQ(inel.FFF(1.0, 6.0, 14.0), 0.0);  // no other table is built after the error
      ::setenv("TABLES3DDIR", dir.Path().c_str(), 1);
      Inel written;
      EXPECT_EQ(loss, written.FFF(1.0, 5.0, 14.0));  // the table built is used all the same
      EXPECT_FALSE(written.FirstError);
    }
    // A later failure leaves the first error in place.
    inel.FFF(1.0, 99.0, 14.0);
    EXPECT_EQ(inel.FirstError->Message, c.message);
  }
}

// The loss integral written out with closed-form sample positions: incoming samples at
// start + k h u against A + k (B - A)/6, outgoing samples from start + 6 h u along N against the
// partner moving from B along G by |B - A|/6 per sample.
double ReferenceLocalLoss(Inel& inel, double Z1, double M1, Vector3D start, Vector3D u, double E0,
                          double E1, double L, double Z2, Vector3D A, Vector3D B, Vector3D G,
                          Vector3D N) {
  const double h = L / 6, f = std::sqrt(phys::kSpeedSquaredPerEVPerAmu / M1);
  auto term = [](double F, double v) {
    const double V = phys::kBohrVelocity * v, e = std::exp(-v * v / 0.49);
    return F * (0.7 / V) + (F * V - F * 0.7 / V) * (2 * e / (1 + e * e));
  };
  double S = 0;
  for (int k = 0; k < 6; ++k) {
    const double v = std::sqrt(E0 + k * h * (E1 - E0) / L) * f;
    S += term(inel.FFF(((start + u * (k * h)) - (A + (B - A) * (k / 6.0))).Norm(), Z1, Z2), v);
  }
  const Vector3D g = G.Norm() > 0 ? G / G.Norm() : G;
  const double step = (B - A).Norm() / 6;
  for (int k = 0; k < 6; ++k) {
    const Vector3D P = start + u * (6 * h) + N * (k * h);
    const Vector3D Q = B + g * (k * step);
    S += term(inel.FFF((P - Q).Norm(), Z1, Z2), std::sqrt(E0) * f);
  }
  return S * h * 1e-10 / 1.602176634e-19;
}

TEST(LocalLoss, SumsTwelveSamplesAlongTheIncomingAndOutgoingPaths) {
  TableDir dir;
  Inel inel;
  const Vector3D start{0.0, 0.0, 0.0}, u{1.0, 0.0, 0.0};
  const Vector3D A{1.0, 0.3, 0.0}, B{1.05, 0.25, 0.02};
  const Vector3D N = Vector3D{1.0, 0.2, 0.0}.Normalized();
  const struct {
    double E0, E1, L;
    Vector3D G;
  } cases[] = {
      {1000.0, 900.0, 1.2, {0.3, -1.0, 0.1}},
      {50000.0, 49000.0, 0.8, {0.0, -2.0, 0.0}},
      {1000.0, 0.0, 1.2, {0.0, 0.0, 0.0}},  // partner not moving afterwards
  };
  for (const auto& c : cases) {
    const double loss =
        inel.LocalLoss(5, 11.009, start.x, start.y, start.z, u.x, u.y, u.z, c.E0, c.E1, c.L, 14, A, B, c.G, N);
    const double ref = ReferenceLocalLoss(inel, 5, 11.009, start, u, c.E0, c.E1, c.L, 14, A, B, c.G, N);
    EXPECT_GT(loss, 0.0);
    EXPECT_NEAR(loss, ref, 1e-6 * ref) << c.E0 << " " << c.L;
  }
}

TEST(LocalLoss, EmptySegmentLosesNothingAndTouchesNoTable) {
  TableDir dir;
  Inel inel;
  const Vector3D A{1.0, 0.3, 0.0};
  for (double L : {0.0, -1.0})
    EXPECT_EQ(inel.LocalLoss(5, 11.009, 0, 0, 0, 1, 0, 0, 1000, 900, L, 14, A, A, A, A), 0.0);
  for (auto& row : inel.Tables)
    for (auto& t : row) ASSERT_FALSE(t);
  EXPECT_TRUE(dir.Files().empty());
}

}  // namespace
