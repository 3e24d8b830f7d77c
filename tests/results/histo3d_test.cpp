// 3D histograms: lateral folding into the window, binning and normalisation, the binary, text
// and coordinates files, and the degenerate grids.

#include "common/entries.h"
#include "results/histo3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace {

using Histo3DTest = ScratchDirTest;

constexpr double kW = 5.431;

std::vector<Ion3DEntry> Entries(const Histo3D& h) { return Entries(h.Ions); }

TEST_F(Histo3DTest, FoldingIntoTheWindow) {
  auto h = std::make_unique<Histo3D>();
  struct Case {
    double oy, oz;
    std::vector<std::pair<double, double>> shifts;  // accepted image shifts (sy, sz)
  } cases[] = {
      {1.0, 2.0, {{-0.5 * kW, -0.5 * kW}}},  // origin inside [0, W): one image
      {-0.1, 3.0, {{0.5 * kW, -0.5 * kW}}},  // just below 0: shifted up
      {3.0 * kW + 1.0, 0.3, {{-3.5 * kW, -0.5 * kW}}},
      {0.0,
       0.0,
       {{-0.5 * kW, -0.5 * kW},
        {-0.5 * kW, 0.5 * kW},
        {0.5 * kW, -0.5 * kW},
        {0.5 * kW, 0.5 * kW}}},  // on the edges: four images
  };
  for (const Case& c : cases) {
    h->Clear();
    const Vector3D pos{120.0, c.oy + 7.0, c.oz - 4.0};
    h->AddFolded(pos, {0.0, c.oy, c.oz}, 0.25, 300.0, kW, kW);
    const std::vector<Ion3DEntry> e = Entries(*h);
    ASSERT_EQ(e.size(), c.shifts.size()) << c.oy << " " << c.oz;
    for (std::size_t i = 0; i < e.size(); ++i) {
      EXPECT_EQ(e[i].PosX, 120.0);
      EXPECT_NEAR(e[i].PosY, pos.y + c.shifts[i].first, 1e-12);
      EXPECT_NEAR(e[i].PosZ, pos.z + c.shifts[i].second, 1e-12);
      EXPECT_EQ(e[i].Weight, 0.25);
      EXPECT_EQ(e[i].Distance, 300.0);
      // The shifted origin lies in the central window.
      EXPECT_LE(std::fabs(c.oy + c.shifts[i].first), kW / 2 + 1e-12);
      EXPECT_LE(std::fabs(c.oz + c.shifts[i].second), kW / 2 + 1e-12);
    }
  }
}

TEST_F(Histo3DTest, BinningNormalisationAndFiles) {
  auto h = std::make_unique<Histo3D>();
  h->Add(100.0, -10.0, -5.0, 1.0, 150.0);
  h->Add(50.0, 10.0, 5.0, 2.0, 80.0);  // at every maximum: last cells
  h->Add(0.0, 0.0, 0.0, 0.5, 20.0);
  h->Add(-3.0, 1.0, 1.0, 0.5, 10.0);  // above the surface: outside
  const double dose = 1e15, area = kW * kW;
  EXPECT_FALSE(h->Save(OutDir(), 4, dose, area, true));

  const double dX = 100.0 * 0.02, dY = 20.0 * 0.02, dZ = 10.0 * 0.02;
  const double V = dX * dY * dZ;
  const double F = dose / 4.0 * area / V * 1e8;
  std::ifstream in(Out("Ion.04.histo3D.bin"), std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 12u + 48u + 8u * 125000u);
  std::int32_t shape[3];
  double bounds[6];
  std::memcpy(shape, bytes.data(), 12);
  std::memcpy(bounds, bytes.data() + 12, 48);
  EXPECT_EQ(shape[0], 50);
  EXPECT_EQ(shape[2], 50);
  const double expectedBounds[6] = {0.0, 100.0, -10.0, 10.0, -5.0, 5.0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bounds[i], expectedBounds[i]);
  auto cell = [&bytes](int i, int j, int k) {
    double v;
    std::memcpy(&v, bytes.data() + 60 + 8 * ((i * 50 + j) * 50 + k), 8);
    return v;
  };
  EXPECT_NEAR(cell(49, 0, 0), 1.0 * F, 1e-9 * F);
  EXPECT_NEAR(cell(25, 49, 49), 2.0 * F, 1e-9 * F);
  EXPECT_NEAR(cell(0, 25, 25), 0.5 * F, 1e-9 * F);
  // Atoms in the grid: the dose over the window, less the share of the outside weight.
  double atoms = 0.0;
  for (int i = 0; i < 50; ++i)
    for (int j = 0; j < 50; ++j)
      for (int k = 0; k < 50; ++k) atoms += cell(i, j, k) * V * 1e-24;
  EXPECT_NEAR(atoms, dose * area * 1e-16 * 3.5 / 4.0, 1e-9 * atoms);

  const std::string text = ReadFile(Out("Ion.04.histo3D.dat"));
  EXPECT_EQ(text.rfind("# Real Ions    = 4.0\n# Virtual Ions = 4\n# Real Ions outside = 12.50 %\n"
                       "# Volume cell  = 1.6e-25 cm^3\n# Format:\n"
                       "#   X (nm)     Y (nm)     Z (nm) Conc(at/cm^3)\n",
                       0),
            0u);
  // 125000 data lines, a blank line after every 50, another after every 2500.
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 6u + 125000u + 2500u + 50u);
  char expectedLine[80];
  // The cell of the ion at the origin: lower corner at (0, 25 dY - 10, 25 dZ - 5) A.
  std::snprintf(expectedLine, sizeof expectedLine, "%10.2lf %10.2lf %10.2lf %13.4lg\n", 0.0,
                (25 * dY - 10.0) * 0.1, (25 * dZ - 5.0) * 0.1, 0.5 * F);
  EXPECT_NE(text.find(expectedLine), std::string::npos);

  h->SaveCoordinates(OutDir(), 4, dose);
  EXPECT_EQ(ReadFile(Out("Ion.04.coordinates.dat")),
            "# Format\n#    X (A)      Y (A)      Z (A) Stat. Weigth Dist. travel. (A)\n"
            "    100.00     -10.00      -5.00     1.000000     150.00\n"
            "     50.00      10.00       5.00     2.000000      80.00\n"
            "      0.00       0.00       0.00     0.500000      20.00\n"
            "     -3.00       1.00       1.00     0.500000      10.00\n"
            "# Dose (at/cm^2) Real_Ions Virtual_Ions\n"
            "#          1e+15         4            4\n");
}

TEST_F(Histo3DTest, FlatGridAndEmptyList) {
  // A single ion on the axis: no lateral extent, so no cell volume. Nothing is divided by zero
  // and no file holds nan or inf.
  auto h = std::make_unique<Histo3D>();
  h->Add(40.0, 0.0, 0.0, 1.0, 60.0);
  EXPECT_FALSE(h->Save(OutDir(), 1, 1e14, kW * kW, true));
  std::ifstream in(Out("Ion.01.histo3D.bin"), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 12u + 48u + 8u * 125000u);
  for (std::size_t i = 12; i < bytes.size(); i += 8) {
    double v;
    std::memcpy(&v, bytes.data() + i, 8);
    ASSERT_TRUE(std::isfinite(v));
  }
  const std::string text = ReadFile(Out("Ion.01.histo3D.dat"));
  EXPECT_EQ(text.find("nan"), std::string::npos);
  EXPECT_EQ(text.find("inf"), std::string::npos);

  h->Clear();
  std::filesystem::remove(Out("Ion.01.histo3D.bin"));
  const MaybeError error = h->Save(OutDir(), 1, 1e14, kW * kW, false);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Status, 403);
  EXPECT_EQ(error->Message, "RealIons <=0\n");
  EXPECT_FALSE(std::filesystem::exists(Out("Ion.01.histo3D.bin")));
}

}  // namespace
