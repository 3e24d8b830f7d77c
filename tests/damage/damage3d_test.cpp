// Damage grid: index rule and depth growth, the Kinchin-Pease deposit with saturation, the
// previous damage file, the exchange with the workers, and the binary damage file.

#include "damage/damage3d.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "input/parameters.h"

namespace fs = std::filesystem;

namespace {

// A fresh output directory for the files the damage object writes.
class DamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vyrant_damage_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string DamageFile() const { return dir_ + "/Target.damage3D.bin"; }

  // A damage object at level 2 (one displacement per call) with a small cell volume.
  static void SetUpLevel2(Damage3D& d, double area, double amorph) {
    d.Initialize(area, 2, 0.06, 0.8, amorph, 0.15, 15.0, 5.431, 5.431, 0, "", std::cout);
  }

  std::string dir_;
};

double ColumnTotal(const Grid3D& g, int iy, int iz2) {
  double sum = 0.0;
  for (int iz = 0; iz < kDamageDepthCells; ++iz) sum += g.Cell(iz, iy, iz2) * double(g.DZ);
  return sum;
}

TEST_F(DamageTest, RebinPreservesColumnTotalsAndAveragesExactly) {
  Grid3D g;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (float& v : g.Data) v = u(rng);
  for (int iz = 0; iz < kDamageDepthCells; ++iz) g.Cell(iz, 7, 13) = 0.0f;  // an empty column
  g.Cell(99, 20, 0) = 0.0f;                                                  // and a gap
  const Grid3D before = g;

  // Narrower cells are refused.
  EXPECT_FALSE(g.Rebin(0.0f, 900.0f));
  EXPECT_EQ(g.Data, before.Data);
  EXPECT_EQ(g.DZ, 10.0f);

  // Doubling the range: every new cell is the mean of two old ones, the deeper half is empty.
  ASSERT_TRUE(g.Rebin(0.0f, 2000.0f));
  EXPECT_EQ(g.DZ, 20.0f);
  EXPECT_EQ(g.ZMax, 2000.0f);
  for (int iy : {0, 7, 20}) {
    for (int iz2 : {0, 13, 20}) {
      for (int l = 0; l < 50; ++l) {
        const double mean =
            (double(before.Cell(2 * l, iy, iz2)) + double(before.Cell(2 * l + 1, iy, iz2))) / 2;
        EXPECT_EQ(g.Cell(l, iy, iz2), static_cast<float>(mean));
      }
      for (int l = 50; l < 100; ++l) EXPECT_EQ(g.Cell(l, iy, iz2), 0.0f);
    }
  }

  // An uneven growth (cells 13.7 A wide) keeps every column total.
  Grid3D h = before;
  ASSERT_TRUE(h.Rebin(0.0f, 1370.0f));
  for (int iy = 0; iy < kDamageLateralCells; ++iy) {
    for (int iz2 = 0; iz2 < kDamageLateralCells; ++iz2) {
      EXPECT_NEAR(ColumnTotal(h, iy, iz2), ColumnTotal(before, iy, iz2),
                  1e-5 * ColumnTotal(before, iy, iz2));
    }
  }
}

TEST_F(DamageTest, CellIndexRuleAndGrowth) {
  Damage3D d;
  SetUpLevel2(d, 4.0, 4.99e-3);  // lateral cells of 2 A
  // Depth cells of DZ; laterally every position counts in the column below the window (the
  // wafer is implanted uniformly), near it or far to the side.
  struct Case {
    Vector3D p;
    int iz;
  } cases[] = {
      {{0.0, 0.0, 0.0}, 0},  {{15.0, -0.5, 1.99}, 1},  {{999.9, 2.0, -2.0}, 99},
      {{5.0, 1e6, -1e6}, 0}, {{5.0, -19.0, 19.9}, 0},
  };
  for (const Case& c : cases) {
    const DamageCell cell = d.Locate(c.p);
    EXPECT_TRUE(cell.inside);
    EXPECT_EQ(cell.iz, c.iz) << c.p.x;
    EXPECT_EQ(cell.iy, 10) << c.p.y;
    EXPECT_EQ(cell.iz2, 10) << c.p.z;
  }
  EXPECT_FALSE(d.Locate({-0.001, 0.0, 0.0}).inside);
  double fraction = -1.0;
  EXPECT_FALSE(d.AmorphousFraction({-5.0, 0.0, 0.0}, &fraction));
  EXPECT_EQ(d.Defects.ZMax, 1000.0f);

  // A deposit at exactly 100 DZ grows the range to 101 DZ and lands in the last cell; the
  // column's defects are spread over the wider cells with their total kept.
  d.AddDamage({500.0, 0.0, 0.0}, 0.0, 'B', 1.0);
  const double area = 4.0;
  const double before = ColumnTotal(d.Defects, 10, 10) * area;
  d.AddDamage({1000.0, 0.0, 0.0}, 0.0, 'B', 1.0);
  EXPECT_FLOAT_EQ(d.Defects.ZMax, 1010.0f);
  EXPECT_FLOAT_EQ(d.Defects.DZ, 10.1f);
  EXPECT_GT(d.Defects.Cell(99, 10, 10), 0.0f);
  EXPECT_NEAR(ColumnTotal(d.Defects, 10, 10) * area, d.IonDefects, 1e-6 * d.IonDefects);
  EXPECT_GT(d.IonDefects, before);
  // The exchange grid follows the defect grid.
  EXPECT_EQ(d.Increment.DZ, d.Defects.DZ);
  EXPECT_EQ(d.Factor.ZMax, d.Defects.ZMax);
}

TEST_F(DamageTest, KinchinPeaseDepositCapAndSaturation) {
  // Level 1: the energy of one deposit is capped by CutOff * V.
  Damage3D d1;
  const double area = 100.0;
  d1.Initialize(area, 1, 0.06, 0.8, 4.99e-3, 0.15, 15.0, 5.431, 5.431, 0, "", std::cout);
  const double V = area * 10.0;
  d1.AddDamage({5.0, 0.0, 0.0}, 1e6, 'B', 1.0);
  const double capped = 0.15 * V * 0.8 / (2 * 15.0) * 0.06;
  EXPECT_DOUBLE_EQ(d1.IonDefects, capped);
  EXPECT_FLOAT_EQ(d1.Defects.Cell(0, 10, 10), static_cast<float>(capped / V));
  // Below the cap the energy is used as given.
  d1.IonDefects = 0.0;
  d1.AddDamage({505.0, 0.0, 0.0}, 30.0, 'B', 1.0);
  EXPECT_DOUBLE_EQ(d1.IonDefects, 30.0 * 0.8 / 30.0 * 0.06);

  // Level 2: every call stands for one displacement per real ion; the density approaches the
  // amorphization density geometrically, c_n = A (1 - (1 - a / A)^n), a = N1 / V.
  Damage3D d2;
  const double A = 0.05;
  SetUpLevel2(d2, 1.0, A);
  const double a = 15.0 * 0.8 / 30.0 * 0.06 / 10.0;
  for (int n = 1; n <= 400; ++n) {
    d2.AddDamage({5.0, 0.0, 0.0}, 123.0, 'B', 1.0);
    const double expected = A * (1.0 - std::pow(1.0 - a / A, n));
    ASSERT_NEAR(d2.Defects.Cell(0, 10, 10), expected, 1e-5 * A) << n;
    ASSERT_LE(d2.Defects.Cell(0, 10, 10), A);
  }
  // A cell at the amorphization density takes nothing more and is amorphous.
  d2.Defects.Cell(3, 10, 10) = static_cast<float>(A);
  d2.AddDamage({35.0, 0.0, 0.0}, 1.0, 'B', 1.0);
  EXPECT_EQ(d2.Defects.Cell(3, 10, 10), static_cast<float>(A));
  double fraction = 0.0;
  ASSERT_TRUE(d2.AmorphousFraction({35.0, 0.0, 0.0}, &fraction));
  EXPECT_NEAR(fraction, 1.0, 1e-7);
  // Zero inputs: no displacement energy or amorphization density adds nothing and stays finite.
  Damage3D d3;
  d3.Initialize(0.0, 2, 0.06, 0.8, 0.0, 0.15, 0.0, 5.431, 5.431, 0, "", std::cout);
  d3.AddDamage({5.0, 3.0, 3.0}, 10.0, 'B', 1.0);
  EXPECT_EQ(d3.IonDefects, 0.0);
  for (float v : d3.Defects.Data) ASSERT_TRUE(std::isfinite(v));
}

TEST_F(DamageTest, SaveFallsDueEveryIntervalOfDepositsOutsideTheGridToo) {
  Damage3D d;
  SetUpLevel2(d, 100.0, 4.99e-3);
  d.AddDamage({-10.0, 0.0, 0.0}, 1.0, 'B', 1.0);  // first deposit: due, though outside
  EXPECT_TRUE(d.SaveDue);
  for (float v : d.Defects.Data) ASSERT_EQ(v, 0.0f);
  d.SaveDue = false;
  for (long long i = 1; i < kDamageSaveInterval; ++i) d.AddDamage({-10.0, 0.0, 0.0}, 1.0, 'B', 1.0);
  EXPECT_FALSE(d.SaveDue);
  d.AddDamage({-10.0, 0.0, 0.0}, 1.0, 'B', 1.0);  // deposit number kDamageSaveInterval from 0
  EXPECT_TRUE(d.SaveDue);
  EXPECT_EQ(d.Deposits, kDamageSaveInterval + 1);
  // A worker's copy is never saved; deposits write no file themselves.
  Damage3D worker;
  SetUpLevel2(worker, 100.0, 4.99e-3);
  worker.Worker = true;
  worker.AddDamage({-10.0, 0.0, 0.0}, 1.0, 'B', 1.0);
  EXPECT_FALSE(worker.SaveDue);
  EXPECT_FALSE(fs::exists(DamageFile()));
}

TEST_F(DamageTest, BinaryFileLayoutByteForByte) {
  Damage3D d;
  const double A = 4.99e-3;
  d.Initialize(9.0, 1, 0.06, 0.8, A, 0.15, 15.0, 5.431, 5.431, 0, "", std::cout);
  d.Defects.Rebin(0.0f, 1234.5f);
  for (std::size_t i = 0; i < kDamageCells; ++i) d.Defects.Data[i] = float(i % 977) * 1e-5f;
  d.Defects.Cell(7, 3, 4) = static_cast<float>(A);  // saturated: 100 percent
  ASSERT_FALSE(d.Save(dir_));

  std::vector<char> expected;
  auto put = [&expected](const void* p, std::size_t n) {
    const char* c = static_cast<const char*>(p);
    expected.insert(expected.end(), c, c + n);
  };
  const std::int32_t shape[3] = {100, 21, 21};
  put(shape, sizeof shape);
  const float dz = d.Defects.DZ, w = 3.0f;  // lateral cells of sqrt(9) A
  const double edges[6] = {
      0.0, double(100 * dz), double(-10 * w), double(10 * w), double(-10 * w), double(10 * w)};
  put(edges, sizeof edges);
  for (std::size_t i = 0; i < kDamageCells; ++i) {
    const double pct = static_cast<float>(d.Defects.Data[i] * 100.0f / static_cast<float>(A));
    put(&pct, sizeof pct);
  }
  std::ifstream in(DamageFile(), std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 12u + 48u + 8u * kDamageCells);
  EXPECT_TRUE(bytes == expected);
  double saturated = 0.0;
  std::memcpy(&saturated, bytes.data() + 60 + 8 * Grid3D::Index(7, 3, 4), 8);
  EXPECT_NEAR(saturated, 100.0, 1e-4);
}

TEST_F(DamageTest, SaveFailsWithStatus301) {
  Damage3D d;
  const MaybeError error = d.Save(dir_ + "/missing/dir");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Status, 301);
  EXPECT_EQ(error->Message, "# I can't write in " + dir_ +
                                "/missing/dir/Target.damage3D.bin: No such file or directory\n");
}

// The lines of a complete previous damage file: depth, lateral, lateral, density, percent; the
// last line gives the grid (1000, 100, 100).
std::vector<std::string> PreviousDamageLines() {
  std::vector<std::string> lines;
  int n = 0;
  for (int iz = 0; iz < kDamageDepthCells; ++iz) {
    for (int iy = 0; iy < kDamageLateralCells; ++iy) {
      for (int iz2 = 0; iz2 < kDamageLateralCells; ++iz2, ++n) {
        std::ostringstream line;
        line << 10.0 * (iz + 1) << " " << -100.0 + 10.0 * iy << " " << -100.0 + 10.0 * iz2
             << " " << 1e-7 * (n % 1000) << " 12.0";
        lines.push_back(line.str());
      }
    }
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST_F(DamageTest, PreviousDamageFile) {
  const std::string name = dir_ + "/previous.dat";
  const std::vector<std::string> lines = PreviousDamageLines();
  {
    std::ofstream out(name);
    out << Joined(lines) << "\n  \n";  // blank lines at the end are no cells
  }
  Damage3D d;
  const std::string text = name + " ";  // the reader's trailing separator
  std::ostringstream said;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(d.Initialize(100.0, 1, 0.06, 0.8, 4.99e-3, 0.15, 15.0, 5.431, 5.431, 0,
                            text.c_str(), said));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // said on the stream given only
  EXPECT_EQ(said.str(), "# Reading (" + name + ")\n");
  EXPECT_FLOAT_EQ(d.Defects.Cell(0, 0, 1), 1e-7f);
  EXPECT_FLOAT_EQ(d.Defects.Cell(1, 20, 20), float(1e-7 * 881));
  EXPECT_FLOAT_EQ(d.Defects.Cell(99, 20, 20), float(1e-7 * (44099 % 1000)));
  // Geometry from the last cell: (1000, 100, 100).
  EXPECT_FLOAT_EQ(d.Defects.ZMax, 1000.0f);
  EXPECT_FLOAT_EQ(d.Defects.DZ, 10.0f);
  EXPECT_FLOAT_EQ(d.Defects.HalfY, 100.0f);
  EXPECT_FLOAT_EQ(d.Defects.WY, float(200.0 / 21));
  EXPECT_FLOAT_EQ(d.Defects.WZ, float(200.0 / 21));

  // An empty name reads nothing; a missing file gives the error that stops the run.
  Damage3D e;
  EXPECT_FALSE(
      e.Initialize(100.0, 1, 0.06, 0.8, 4.99e-3, 0.15, 15.0, 5.431, 5.431, 0, "", std::cout));
  EXPECT_EQ(e.Defects.ZMax, 1000.0f);
  EXPECT_FLOAT_EQ(e.Defects.WY, 10.0f);  // square lateral cells of sqrt(100) A
  const std::string missing = dir_ + "/none.dat ";
  const MaybeError error =
      e.Initialize(100.0, 1, 0.06, 0.8, 4.99e-3, 0.15, 15.0, 5.431, 5.431, 0, missing.c_str(),
                   said);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Status, 300);
  EXPECT_EQ(error->Message, "# I can't open (" + dir_ + "/none.dat)\n");
}

// A damaged previous damage file is an error naming the file and what is wrong with it, and
// leaves the grid as it was: cut short, a word among the numbers, a field missing, a binary
// file, a negative density, one line too many, a last line without a grid.
TEST_F(DamageTest, DamagedPreviousDamageFileChangesNothing) {
  const std::vector<std::string> lines = PreviousDamageLines();
  std::vector<std::string> cut(lines.begin(), lines.begin() + 1000);
  std::vector<std::string> word = lines;
  word[9] = "10 -10 20 x 12";
  std::vector<std::string> four = lines;
  four[399] = "40 -10 20 1e-7";
  std::vector<std::string> negative = lines;
  negative[5] = "10 -50 -50 -1e-4 12";
  std::vector<std::string> extra = lines;
  extra.push_back(lines.back());
  std::vector<std::string> flat = lines;
  flat.back() = "1000 100 0 0 0";
  const std::string layout = ": a previous damage file holds 100 x 21 x 21 lines of five numbers "
                             "(depth, y, z, defect density, percentage)\n";
  struct Case {
    std::string What;
    std::string Content;
    std::string Problem;  // after the file name
  };
  const std::vector<Case> cases = {
      {"cut", Joined(cut), "holds 1000 of the 44100 cells"},
      {"word", Joined(word), "line 10 is not five numbers: \"10 -10 20 x 12\""},
      {"four fields", Joined(four), "line 400 is not five numbers: \"40 -10 20 1e-7\""},
      {"binary", std::string("\x01\0\0\0d\0\0\0\x15\0", 10) + std::string(5000, '\0'),
       "line 1 is not five numbers: \"????d" + std::string(35, '?') + "...\""},
      {"negative", Joined(negative),
       "line 6 has a negative defect density, or one beyond single precision: \"10 -50 -50 "
       "-1e-4 12\""},
      {"extra", Joined(extra), "has more than 44100 cells (line 44101)"},
      {"flat", Joined(flat),
       "gives no grid on its last line (the end of the depth range and the two lateral "
       "half-widths, each above 0 and below 1e30 A)"}};
  for (const Case& c : cases) {
    const std::string name = dir_ + "/" + c.What + ".dat";
    {
      std::ofstream out(name, std::ios::binary);
      out << c.Content;
    }
    Damage3D d;
    d.Defects.Cell(5, 5, 5) = 3e-4f;
    std::ostringstream said;
    const MaybeError error = d.ReadPreviousDamage(name, said);
    ASSERT_TRUE(error) << c.What;
    EXPECT_EQ(error->Status, 300) << c.What;
    EXPECT_EQ(error->Message,
              "# Error: Damage3D::ReadPreviousDamage, " + name + " " + c.Problem + layout)
        << c.What;
    EXPECT_EQ(d.Defects.Cell(5, 5, 5), 3e-4f) << c.What;
    EXPECT_EQ(d.Defects.Cell(0, 0, 1), 0.0f) << c.What;
    EXPECT_EQ(d.Defects.ZMax, 1000.0f) << c.What;
    EXPECT_EQ(d.Defects.WY, float(2.0 * 10.0 / 21.0)) << c.What;
  }
}

TEST_F(DamageTest, WorkerDamageMergesIntoTheMasterGrid) {
  // A worker deposits during one ion; its Increment grid carries exactly what it added.
  Damage3D worker;
  SetUpLevel2(worker, 4.0, 4.99e-3);
  worker.AddDamage({15.0, 0.0, 0.0}, 0.0, 'B', 1.0);
  worker.AddDamage({1500.0, 3.0, -3.0}, 0.0, 'B', 0.5);  // grows the worker's grid
  EXPECT_EQ(worker.Increment.Data, worker.Defects.Data);
  const double created = worker.IonDefects;

  // The master receives Factor and Increment (geometry included) and folds them in.
  Damage3D master;
  SetUpLevel2(master, 4.0, 4.99e-3);
  master.Defects.Cell(0, 10, 10) = 1e-4f;
  const double previous = 1e-4 * 4.0 * 10.0;  // defects already in the master's cell
  master.Factor = worker.Factor;
  master.Increment = worker.Increment;
  master.MergeWorkerDamage();
  EXPECT_EQ(master.Defects.ZMax, worker.Defects.ZMax);
  EXPECT_NEAR(master.IonDefects, created, 1e-6 * created);
  EXPECT_NEAR(master.Defects.Sum() * 4.0 * master.Defects.DZ, created + previous,
              1e-5 * (created + previous));
  for (float v : master.Increment.Data) ASSERT_EQ(v, 0.0f);
  for (float v : master.Factor.Data) ASSERT_EQ(v, 1.0f);
}

}  // namespace
