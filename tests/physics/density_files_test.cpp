// The shipped radial density files data/density/N01.den .. N92.den.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/physical_constants.h"
#include "physics/electron_density.h"

namespace {

constexpr double kBohrRadius = 0.529177210903;  // [Angstrom]
const std::string kDensityDir = std::string(VYRANT_SOURCE_DIR) + "/data/density/";
// The source data sits beside the project (shared/ next to the repository's root).
const std::string kSourceDir = std::string(VYRANT_SOURCE_DIR) + "/../shared/data/atomic-density/";

// Reads N%02d.den of the shipped directory through EDTDIR.
class ShippedDensity {
 public:
  explicit ShippedDensity(int z) {
    const char* old = std::getenv("EDTDIR");
    const std::string saved = old ? old : "";
    ::setenv("EDTDIR", kDensityDir.c_str(), 1);
    char name[16];
    std::snprintf(name, sizeof name, "N%02d.den", z);
    table.ReadTable(name);
    if (old) {
      ::setenv("EDTDIR", saved.c_str(), 1);
    } else {
      ::unsetenv("EDTDIR");
    }
  }
  EDT1D table;
};

// 4 pi int_0^R r^2 rho(r) dr through EDT1D::Density, by Simpson's rule in t = ln r from
// r = 1e-7 Angstrom (the charge below is negligible: rho r^3 < 1e-10 electrons).
double Electrons(const EDT1D& table, double R) {
  const int n = 4000;
  const double t0 = std::log(1e-7), t1 = std::log(R), h = (t1 - t0) / n;
  double sum = 0.0;
  for (int i = 0; i <= n; ++i) {
    const double r = std::exp(t0 + i * h);
    const double w = (i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0);
    sum += w * r * r * r * table.Density(r);
  }
  return 4.0 * phys::kPi * sum * h / 3.0;
}

TEST(ShippedDensityFiles, EveryElementHoldsZElectronsWithin10Angstrom) {
  // Si, As and Au first: the elements of the usual silicon and GaAs targets and a heavy atom.
  for (int z : {14, 33, 79}) {
    ShippedDensity d(z);
    EXPECT_NEAR(Electrons(d.table, 10.0), z, 0.01 * z) << "Z = " << z;
  }
  for (int z = 1; z <= 92; ++z) {
    ShippedDensity d(z);
    EXPECT_GE(d.table.Last, 600) << z;
    EXPECT_NEAR(Electrons(d.table, 10.0), z, 0.01 * z) << "Z = " << z;
  }
}

TEST(ShippedDensityFiles, ParseBackToTheSourceValues) {
  for (int z : {14, 33, 79}) {
    char name[32];
    std::snprintf(name, sizeof name, "z_%03d.den", z);
    std::ifstream source(kSourceDir + name);
    if (!source) GTEST_SKIP() << "source data not found beside the project: " << kSourceDir;
    std::vector<std::pair<double, double>> rows;
    std::string line;
    while (std::getline(source, line)) {
      if (line.find('#') != std::string::npos) continue;
      std::istringstream fields(line);
      double r, rho;
      if (fields >> r >> rho) rows.emplace_back(r * kBohrRadius, rho / std::pow(kBohrRadius, 3));
    }
    ShippedDensity d(z);
    ASSERT_EQ(d.table.Last + 1, static_cast<int>(rows.size())) << z;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_NEAR(d.table.Radius[i], rows[i].first, 1e-10 * rows[i].first) << z << " row " << i;
      EXPECT_NEAR(d.table.LogRho[i], std::log(rows[i].second), 1e-9) << z << " row " << i;
    }
  }
}

}  // namespace
