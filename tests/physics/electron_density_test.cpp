// Radial and 3D electron density tables: file reading, interpolation rules and binary files.

#include "physics/electron_density.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/said.h"
#include "physics/table_dir.h"
#include "physics/table_files.h"

namespace {

std::string Rows(std::initializer_list<std::pair<double, double>> rows) {
  std::ostringstream out;
  out.precision(17);
  for (const auto& [r, rho] : rows) out << r << " " << rho << "\n";
  return out.str();
}

// ---------------------------------------------------------------------------------------------
// EDT1D

TEST(RadialDensity, InterpolatesLinearlyInLogRhoAndIgnoresRowZero) {
  TableDir dir;
  // Row 0 holds r = 0 with a huge density: the lookup must never use it. Rows 1..3 follow
  // rho = 5 exp(-2 r) up to r = 1, then rho = 5 exp(-2) exp(-0.5 (r - 1)).
  const double rhoAt1 = 5.0 * std::exp(-2.0);
  dir.Write("N05.den", Rows({{0.0, 1e9},
                             {0.25, 5.0 * std::exp(-0.5)},
                             {0.5, 5.0 * std::exp(-1.0)},
                             {1.0, rhoAt1},
                             {3.0, rhoAt1 * std::exp(-1.0)}}));
  EDT1D table;
  table.ReadTable("N05.den");
  EXPECT_EQ(table.Last, 4);

  const struct {
    double r, expected;
  } cases[] = {
      {0.01, 5.0 * std::exp(-0.02)},   // below row 1: extrapolated from rows 1 and 2
      {0.25, 5.0 * std::exp(-0.5)},    // exactly on row 1
      {0.7, 5.0 * std::exp(-1.4)},     // inside [row 2, row 3]
      {2.0, rhoAt1 * std::exp(-0.5)},  // inside the last interval
      {5.0, rhoAt1 * std::exp(-2.0)},  // beyond the last row: extrapolated
  };
  for (const auto& c : cases) EXPECT_NEAR(table.Density(c.r), c.expected, 1e-12 * c.expected) << c.r;
  EXPECT_EQ(table.Density(0.0), 0.0);
  EXPECT_EQ(table.Density(-1.0), 0.0);
}

// A density file must parse whole: every row that is not blank two numbers r >= 0 and rho > 0,
// at most 2000 of them, at least three, with rising radii from row 1 on. Anything else is the
// error that ends the run, naming the file and the line, and the table stays as it was.
TEST(RadialDensity, ADamagedFileIsAnErrorNamingTheLine) {
  TableDir dir;
  const std::string good = Rows({{0.1, 1.0}, {0.2, 0.5}, {0.3, 0.25}, {0.4, 0.1}});
  std::string many;
  for (int i = 0; i < 2001; ++i) many += std::to_string(0.01 * (i + 1)) + " 1.0\n";
  struct Case {
    const char* File;
    std::string Content;  // empty: no file
    std::string Message;  // after "# Error: EDT1D::ReadTable, "
  };
  const std::string path = dir.Path();
  const std::vector<Case> cases = {
      {"missing.den", "", "File (1D) not found: " + path + "missing.den"},
      {"two.den", Rows({{0.1, 1.0}, {0.2, 0.5}}),
       "2 usable rows (at least 3 needed) in " + path + "two.den"},
      {"flat.den", Rows({{0.0, 1.0}, {0.2, 0.5}, {0.2, 0.4}, {0.3, 0.2}}),
       path + "flat.den line 3: the radius does not rise (row 2 of the table)"},
      {"unreadable.den", "0.1 1.0\n0.2 0.5\n0.3 0.2S\n0.4 0.1\n",
       path + "unreadable.den line 3: \"0.3 0.2S\" is not a row of two numbers \"r rho\""},
      {"one.den", "0.1 1.0\n0.2\n0.3 0.2\n",
       path + "one.den line 2: \"0.2\" is not a row of two numbers \"r rho\""},
      {"three.den", "0.1 1.0\n0.2 0.5 7\n0.3 0.2\n",
       path + "three.den line 2: \"0.2 0.5 7\" is not a row of two numbers \"r rho\""},
      {"zero.den", "0.1 1\n0.2 0.5\n0.3 0.25\n0.4 0\n0.5 0.1\n",
       path + "zero.den line 4: \"0.4 0\": r must be 0 or more and rho above 0"},
      {"negative.den", "0.1 1\n0.2 0.5\n-0.3 0.25\n0.4 0.1\n",
       path + "negative.den line 3: \"-0.3 0.25\": r must be 0 or more and rho above 0"},
      {"nan.den", good + "nan 1\n", path + "nan.den line 5: \"nan 1\" is not a row of two "
                                           "numbers \"r rho\""},
      {"many.den", many, path + "many.den line 2001: more than 2000 rows"},
      {"binary.den", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10),
       path + "binary.den line 1: \"?ELF??????\" is not a row of two numbers \"r rho\""},
  };
  for (const Case& c : cases) {
    if (!c.Content.empty()) dir.Write(c.File, c.Content);
    EDT1D table;
    const MaybeError error = table.ReadTable(c.File);
    ASSERT_TRUE(error) << c.File;
    EXPECT_EQ(error->Status, 300) << c.File;
    EXPECT_EQ(error->Message, "\n# Error: EDT1D::ReadTable, " + c.Message + "\n") << c.File;
    EXPECT_EQ(table.Last, 1) << c.File;  // not read
    EXPECT_EQ(table.Density(0.15), 0.0) << c.File;
  }

  // A good file, blank lines and all, is read whole, with the checksum of its content.
  dir.Write("good.den", "\n" + good + "\n  \n");
  EDT1D table;
  EXPECT_FALSE(table.ReadTable("good.den"));
  EXPECT_EQ(table.Last, 3);
  EXPECT_EQ(table.Name, "good.den");
  const std::string content = "\n" + good + "\n  \n";
  EXPECT_EQ(table.Checksum, ContentChecksum(content.data(), content.size()));
}

TEST(RadialDensity, ATableNotReadGivesZero) {
  EDT1D table;
  EXPECT_EQ(table.Last, 1);
  EXPECT_EQ(table.Density(1.0), 0.0);
}

// ---------------------------------------------------------------------------------------------
// EDT

// Linear field a + b x + c y + d z sampled on the nodes of a cell centred on the origin.
struct LinearField {
  double a = 2.0, b = 0.3, c = -0.2, d = 0.1;
  double operator()(double x, double y, double z) const { return a + b * x + c * y + d * z; }
};

EDT MakeLinear(const LinearField& f, double lx, double ly, double lz, int nx, int ny, int nz) {
  EDT t;
  t.Create(lx, ly, lz, nx, ny, nz);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k)
        t.Set(i, j, k, f(-lx / 2 + i * lx / nx, -ly / 2 + j * ly / ny, -lz / 2 + k * lz / nz));
  return t;
}

TEST(GridDensity, CreateSetsGeometryAndStrides) {
  EDT t;
  t.Create(5.0, 6.0, 7.0, 4, 5, 6);
  EXPECT_EQ(t.Bytes, 8u * 4 * 5 * 6);
  EXPECT_EQ(t.StrideX, 30);
  EXPECT_EQ(t.StrideY, 6);
  t.Set(3, 4, 5, 1.5);
  EXPECT_EQ(t.Grid.back(), 1.5);
  EXPECT_EQ(t.At(3, 4, 5), 1.5);
}

TEST(GridDensity, TrilinearInterpolationReproducesALinearField) {
  // A linear field is reproduced exactly by trilinear interpolation, and also by the linear
  // extrapolation used in the last interval of each axis (which is clamped to N - 2). Odd and
  // even counts exercise both halves of the index rule.
  const LinearField f;
  for (const int n : {4, 5}) {
    const double L = 5.431;
    const EDT t = MakeLinear(f, L, 1.1 * L, 0.9 * L, n, n + 1, n + 2);
    for (double x : {-0.49 * L, -0.2 * L, 0.0, 0.33 * L, 0.499 * L})
      for (double y : {-0.41 * 1.1 * L, 0.1 * L, 0.47 * 1.1 * L})
        for (double z : {-0.3 * 0.9 * L, 0.05, 0.45 * 0.9 * L})
          EXPECT_NEAR(t.Density(x, y, z), f(x, y, z), 1e-12) << n << " " << x << " " << y << " " << z;
  }
}

TEST(GridDensity, PositionsWrapIntoTheCell) {
  const LinearField f;
  const double L = 4.0;
  const EDT t = MakeLinear(f, L, L, L, 8, 8, 8);
  const double node0 = f(-L / 2, 0.5, 0.25);
  const struct {
    double x, expected;
  } cases[] = {
      {L / 2, node0},           // the far face is the near face of the next cell: node 0
      {-L / 2, node0},          // node 0 itself
      {-1.5 * L, node0},        // a negative multiple of L away: still node 0, not the far face
      {0.3 + 3 * L, f(0.3, 0.5, 0.25)},
      {0.3 - 7 * L, f(0.3, 0.5, 0.25)},
  };
  for (const auto& c : cases) EXPECT_NEAR(t.Density(c.x, 0.5, 0.25), c.expected, 1e-9) << c.x;
}

TEST(GridDensity, EmptyCornersTakeTheLargestCornerAndZeroDensityIsFloored) {
  EDT t;
  t.Create(2.0, 2.0, 2.0, 2, 2, 2);
  EXPECT_EQ(t.Density(0.3, 0.1, -0.4), 1e-10);  // all zero: never 0

  // Corner (0,0,0) empty, the others c(i,j,k) = 1 + i + 2j + 4k; the empty corner takes the
  // largest, 8. Nodes sit at -1 and 0 on each axis, so (x, y, z) = (-0.5, -0.25, -0.75) has
  // fractions (0.5, 0.75, 0.25).
  double c[2][2][2];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) c[i][j][k] = 1 + i + 2 * j + 4 * k;
  c[0][0][0] = 0.0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) t.Set(i, j, k, c[i][j][k]);
  c[0][0][0] = 8.0;
  const double fx = 0.5, fy = 0.75, fz = 0.25;
  double expected = 0.0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k)
        expected += c[i][j][k] * (i ? fx : 1 - fx) * (j ? fy : 1 - fy) * (k ? fz : 1 - fz);
  EXPECT_NEAR(t.Density(-0.5, -0.25, -0.75), expected, 1e-12);

  // A negative interpolation result is floored as well.
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) t.Set(i, j, k, i == 0 ? 1.0 : 2.0);
  // x = 2.9 wraps to 0.9: clamped interval [-1, 0] with fraction 1.9 extrapolates to 2.9 > 0.
  EXPECT_NEAR(t.Density(2.9, 0.0, 0.0), 2.9, 1e-12);
  EXPECT_EQ(EDT().Density(0.0, 0.0, 0.0), 1e-10);  // no grid at all
}

// rs [bohr] of density n [electrons/Angstrom^3].
double Rs(double n) { return std::cbrt(3.0 / (4.0 * 3.14159265358979323846 * n)) / 0.529177210903; }

// Relative difference allowed between a radius from the single-precision grid and one from
// Density: the densities are rounded by 6e-8 relative, their cube roots by a third of that.
constexpr double kRadiusRounding = 1e-7;

TEST(GridDensity, OneElectronRadiusIsThatOfTheInterpolatedDensity) {
  // Not the interpolation of the nodes' radii: rs is convex in the density, and near the atom
  // cores, where the density changes by an order of magnitude over a cell, the two differ by
  // far more than the statistics of an implant can hide. Odd and even counts exercise both
  // halves of the index rule; points on the faces, beyond the cell and in the last interval
  // (extrapolation) too; a node without density takes the densest corner of its cell.
  for (const int n : {4, 5}) {
    const double L = 5.431;
    EDT t;
    t.Create(L, 1.1 * L, 0.9 * L, n, n + 1, n + 2);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n + 1; ++j)
        for (int k = 0; k < n + 2; ++k)
          t.Set(i, j, k, (i + j + k) % 3 == 0 ? 0.0 : std::exp(0.7 * i - 0.5 * j + 0.9 * k - 2.0));
    // (Not at an inner node: the empty-corner rule makes the density jump there, and the two
    // lookups may round such a point into either cell.)
    for (double x : {-0.49 * L, 0.02, 0.499 * L, 0.3 + 3 * L, L / 2, -1.5 * L})
      for (double y : {-0.41 * 1.1 * L, 0.47 * 1.1 * L})
        for (double z : {0.05, 0.45 * 0.9 * L}) {
          const double expected = Rs(t.Density(x, y, z));
          EXPECT_NEAR(t.OneElectronRadius(x, y, z), expected, kRadiusRounding * expected)
              << n << " " << x << " " << y << " " << z;
        }
  }

  // An empty cell, and no grid at all, give the radius of the density floor 1e-10. Set after a
  // lookup is seen by the next one.
  EDT t;
  t.Create(2.0, 2.0, 2.0, 2, 2, 2);
  EXPECT_NEAR(t.OneElectronRadius(0.3, 0.1, -0.4), Rs(1e-10), 1e-6 * Rs(1e-10));
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) t.Set(i, j, k, i == 0 ? 0.0 : 0.2);
  EXPECT_NEAR(t.OneElectronRadius(-0.5, -0.25, -0.75), Rs(0.2), kRadiusRounding * Rs(0.2));
  // Uniform cells of densities over many decades, from far below a crystal's to above its cores',
  // and to the ends of what single precision holds (2^-133: below its normal numbers, exact).
  for (const double n : {std::ldexp(1.0, -133), 1e-37, 2e-10, 3.7e-6, 0.011, 0.175, 1.0, 64.0,
                         5.9e3, 2.2e5, 1e37}) {
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k) t.Set(i, j, k, n);
    EXPECT_NEAR(t.OneElectronRadius(0.4, -0.3, 0.1), Rs(n), kRadiusRounding * Rs(n)) << n;
  }
  EXPECT_NEAR(EDT().OneElectronRadius(0.0, 0.0, 0.0), Rs(1e-10), 1e-6 * Rs(1e-10));
}

TEST(GridDensity, FoldedCopyOfAFaceCentredGridGivesTheRadiiOfTheWholeGrid) {
  // A cubic grid that repeats under the face-centred translations, with unrelated values at the
  // nodes of one quarter (some empty): its copy is folded, and every lookup, single or along a
  // walk, anywhere (the last interval of each axis, the faces, far outside the cell), reads the
  // cell that the whole grid would, to float rounding. Changing one node keeps the copy whole.
  for (const int n : {6, 8}) {
    const int h = n / 2;
    const double L = 5.431;
    EDT t;
    t.Create(L, L, L, n, n, n);
    std::mt19937_64 engine(n);
    std::uniform_real_distribution<double> value(0.2, 2.0);
    std::vector<double> quarter(static_cast<std::size_t>(h) * h * n);
    for (double& v : quarter) v = engine() % 8 == 0 ? 0.0 : value(engine);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) {
          // The image in the quarter: x and y below h, z moved by h for each of them moved.
          const int kq = (k + (i / h + j / h) * h) % n;
          t.Set(i, j, k, quarter[(static_cast<std::size_t>(i % h) * h + j % h) * n + kq]);
        }
    EXPECT_TRUE(t.CopyIsFolded()) << n;

    std::uniform_real_distribution<double> coordinate(-2.5 * L, 2.5 * L);
    std::vector<Vector3D> points;
    for (int m = 0; m < 3000; ++m)
      points.emplace_back(coordinate(engine), coordinate(engine), coordinate(engine));
    const double last = 0.5 - 0.3 / n;  // inside the last interval [cell sides]
    for (double a : {-0.5, last, 0.5})
      for (double b : {-0.5, last, 0.1}) {
        points.emplace_back(a * L, b * L, last * L);
        points.emplace_back(b * L, last * L, a * L);
      }
    // Unrelated neighbouring values make steep cells, and extrapolation in the last interval
    // triples the rounding of a corner; a cell read wrongly would differ by tens of percent.
    const double rounding = 3 * kRadiusRounding;
    for (const Vector3D& p : points) {
      const double expected = Rs(t.Density(p.x, p.y, p.z));
      ASSERT_NEAR(t.OneElectronRadius(p.x, p.y, p.z), expected, rounding * expected)
          << n << " " << p.x << " " << p.y << " " << p.z;
    }
    const Vector3D start(0.3, -1.7, 2.2), stride(0.11, -0.37, 0.25);
    double rs[30];
    t.OneElectronRadii(start, stride, 30, rs);
    for (int m = 0; m < 30; ++m) {
      const Vector3D p = start + stride * m;
      EXPECT_NEAR(rs[m], Rs(t.Density(p.x, p.y, p.z)), rounding * rs[m]) << n << " " << m;
    }

    t.Set(1, h, 2, t.At(1, h, 2) + 0.1);
    EXPECT_FALSE(t.CopyIsFolded()) << n;
  }
}

TEST(GridDensity, RadiiAlongAWalkAreThoseOfEachPoint) {
  // Samples start + n stride across several cells, forwards and backwards, with strides below
  // and above a cell side (and just below one, which crosses a cell at nearly every sample), on
  // even and odd grids with empty nodes, in one or several chunks of samples: each equals its
  // own lookup.
  for (const int n : {6, 7}) {
    EDT t;
    t.Create(5.431, 4.0, 6.0, n, n + 1, n + 2);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n + 1; ++j)
        for (int k = 0; k < n + 2; ++k) t.Set(i, j, k, (i + 2 * j + 3 * k) % 5 * 0.05);
    const Vector3D start(0.3, -1.7137, 2.2291);  // no sample within 1e-6 cells of an interval end
    constexpr int kCount = 100;
    for (const Vector3D& stride :
         {Vector3D(0.11, -0.07, 0.05), Vector3D(-0.4, 0.3, -0.9), Vector3D(7.0, -0.2, 13.0),
          Vector3D(-0.97 * 5.431, 0.99 * 4.0, 0.93 * 6.0), Vector3D(0.0, 0.0, 0.0)}) {
      double rs[kCount];
      t.OneElectronRadii(start, stride, kCount, rs);
      for (int m = 0; m < kCount; ++m) {
        const Vector3D p = start + stride * m;
        EXPECT_NEAR(rs[m], t.OneElectronRadius(p.x, p.y, p.z), 1e-9 * rs[m]) << n << " " << m;
      }
    }
    EXPECT_TRUE(std::isnan(t.OneElectronRadius(NAN, 0.0, 0.0)));  // as Density: not a number
  }
}

TEST(GridDensity, BinaryFileRoundTripsBitForBit) {
  TableDir dir;
  EDT t;
  t.Create(5.431, 5.431, 7.5, 3, 4, 5);
  for (std::size_t n = 0; n < t.Grid.size(); ++n) t.Grid[n] = std::sqrt(2.0 + n) / 3.0;
  t.Sources = {{"N14.den", 0x0123456789abcdefull}, {"N05.den", 42}};
  Said said;
  t.SaveBinTable3D(dir / "EDT_Si", said.out);
  EXPECT_EQ(said.Out(), "# Binary 3D density table written (" + dir.Path() + "EDT_Si.lit)\n");

  // The header, the grid, and the two sources: a count, then checksum, name length and name.
  const std::string bytes = TablePayload(dir.Read("EDT_Si.lit"));
  ASSERT_EQ(bytes.size(), 301u + t.Bytes + 4 + 2 * (8 + 4 + 7));
  EXPECT_EQ(bytes[300], '\n');
  const std::string text(bytes.c_str());  // up to the NUL
  EXPECT_EQ(text, " EDT File ( " + dir.Path() +
                      "EDT_Si.lit ) \n  LADO (A)   N_POINTS\n 5.431000 3\n 5.431000 4\n "
                      "7.500000 5 ");
  EXPECT_EQ(bytes.find_first_not_of(' ', text.size() + 1), 300u);
  EXPECT_EQ(std::memcmp(bytes.data() + 301, t.Grid.data(), t.Bytes), 0);
  EXPECT_EQ(dir.Files().size(), 1u);  // no temporary file left behind

  EDT back;
  ASSERT_EQ(back.ReadTable3D("EDT_Si", 0, said.streams).Value(), 0);
  EXPECT_EQ(said.Out(),
            "# 3D binary density table read\n#\t(" + dir.Path() + "EDT_Si.lit) 480/480\n");
  EXPECT_EQ(back.Lx, t.Lx);
  EXPECT_EQ(back.Lz, t.Lz);
  EXPECT_EQ(back.Nx, 3);
  EXPECT_EQ(back.Ny, 4);
  EXPECT_EQ(back.Nz, 5);
  EXPECT_EQ(back.StrideX, 20);
  EXPECT_EQ(back.StrideY, 5);
  ASSERT_EQ(back.Grid.size(), t.Grid.size());
  EXPECT_EQ(std::memcmp(back.Grid.data(), t.Grid.data(), t.Bytes), 0);
  ASSERT_EQ(back.Sources.size(), 2u);  // their files are not there: nothing to compare
  EXPECT_EQ(back.Sources[0].Name, "N14.den");
  EXPECT_EQ(back.Sources[0].Checksum, 0x0123456789abcdefull);
  EXPECT_EQ(back.Sources[1].Name, "N05.den");
  EXPECT_EQ(back.Sources[1].Checksum, 42u);
}

// A table records the checksums of the files it was made from: once one of them has changed, the
// table is made again (here: no text twin, so the caller is told to build it); a file that is
// gone changes nothing.
TEST(GridDensity, ATableOfChangedSourcesIsMadeAgain) {
  TableDir dir;
  const std::string density = Rows({{0.1, 1.0}, {0.2, 0.5}, {0.3, 0.25}});
  dir.Write("N14.den", density);
  EDT made;
  made.Create(1.0, 1.0, 1.0, 2, 2, 2);
  made.Sources = {{"N14.den", ContentChecksum(density.data(), density.size())}};
  Said said;
  made.SaveBinTable3D(dir / "EDT_Si", said.out);
  said.Out();

  EDT t;
  EXPECT_EQ(t.ReadTable3D("EDT_Si", 0, said.streams).Value(), 0);  // unchanged: used
  said.Out();
  dir.Write("N14.den", density + "0.4 0.1\n");
  EXPECT_EQ(t.ReadTable3D("EDT_Si", 0, said.streams).Value(), 1);
  EXPECT_EQ(said.Out(), "# Table " + dir.Path() +
                            "EDT_Si.lit is not usable (N14.den has changed since the table was "
                            "made from it): it is made again\n");
  said.Err();
  std::remove((dir / "N14.den").c_str());
  EXPECT_EQ(t.ReadTable3D("EDT_Si", 0, said.streams).Value(), 0);  // gone: used
}

TEST(GridDensity, LongPathsAreShortenedInTheHeader) {
  EDT t;
  t.Create(1.0, 2.0, 3.0, 2, 2, 2);
  const std::string path = "/" + std::string(400, 'd') + "/x\ny.lit";
  const std::string header = t.BinaryHeader(path);
  ASSERT_EQ(header.size(), 301u);
  EXPECT_EQ(header[300], '\n');
  EXPECT_EQ(std::string(header.c_str()).find('\n'), std::string(header.c_str()).find("\n  LADO"));
  double l[3];
  int n[3];
  const char* numbers = std::strstr(header.c_str(), "N_POINTS\n");
  ASSERT_NE(numbers, nullptr);
  ASSERT_EQ(std::sscanf(numbers + 9, "%lf %d %lf %d %lf %d", &l[0], &n[0], &l[1], &n[1], &l[2], &n[2]), 6);
  EXPECT_EQ(l[2], 3.0);
  EXPECT_EQ(n[2], 2);
  EXPECT_NE(header.find("x?y.lit ) "), std::string::npos);
}

TEST(GridDensity, TextFileIsReadThenSavedAsBinary) {
  TableDir dir;
  // The rest of the geometry line is ignored.
  dir.Write("EDT_X", "any title\nanything\n 2.0 2 4.0 2 6.0 3 trailing words\n"
                     "1 2 3 4 5 6\n7 8 0 10 11 12e-1\n");
  EDT t;
  Said said;
  ASSERT_EQ(t.ReadTable3D("EDT_X", 1, said.streams).Value(), 0);
  EXPECT_EQ(said.Out(), "# 3D ASCII density table read\n\t(" + dir.Path() +
                            "EDT_X)\n# Binary 3D density table written (" + dir.Path() +
                            "EDT_X.lit)\n");
  const double expected[12] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 10, 11, 1.2};
  ASSERT_EQ(t.Grid.size(), 12u);
  for (int n = 0; n < 12; ++n) EXPECT_EQ(t.Grid[n], expected[n]) << n;
  EXPECT_EQ(t.At(1, 1, 2), 1.2);
  EXPECT_EQ(t.Lz, 6.0);

  // The next read takes the binary twin, even once the text is gone.
  std::remove((dir / "EDT_X").c_str());
  EDT again;
  ASSERT_EQ(again.ReadTable3D("EDT_X", 1, said.streams).Value(), 0);
  EXPECT_NE(said.Out().find("96/96"), std::string::npos);
  EXPECT_EQ(std::memcmp(again.Grid.data(), expected, sizeof expected), 0);

  // A text that has changed since is read again, and its binary twin made anew.
  dir.Write("EDT_X", "t\nt\n 2.0 2 4.0 2 6.0 3\n1 2 3 4 5 6 7 8 9 10 11 99\n");
  EDT changed;
  ASSERT_EQ(changed.ReadTable3D("EDT_X", 1, said.streams).Value(), 0);
  EXPECT_EQ(said.Out(), "# Table " + dir.Path() +
                            "EDT_X.lit is not usable (EDT_X has changed since the table was made "
                            "from it): it is made again\n# 3D ASCII density table read\n\t(" +
                            dir.Path() + "EDT_X)\n# Binary 3D density table written (" +
                            dir.Path() + "EDT_X.lit)\n");
  EXPECT_EQ(changed.At(1, 1, 2), 99.0);
}

TEST(GridDensity, MissingShortAndBadFiles) {
  TableDir dir;
  EDT t;
  Said said;
  // No table at all is not an error (the caller makes it, as on a first run): nothing is said.
  EXPECT_EQ(t.ReadTable3D("none", 1, said.streams).Value(), 1);
  EXPECT_EQ(said.Out(), "");
  EXPECT_EQ(said.Err(), "");

  dir.Write("short", "a\nb\n1 2 1 2 1 2\n1 2 3 4 5 6 7\n");
  dir.Write("flat", "a\nb\n1 1 1 2 1 2\n1 2 3 4\n");
  dir.Write("word", "a\nb\n1 2 1 2 1 2\n1 2 3 4\n5 6 abc 8\n");
  dir.Write("long", "a\nb\n1 2\n1 2\n1 2\n1 2 3 4\n5 6 7 8\n\n9\n");
  const std::pair<std::string, std::string> unusable[] = {
      {"short", dir.Path() + "short holds 7 of 8 density values\n"},
      {"flat", "unusable header in " + dir.Path() + "flat\n"},
      {"word", dir.Path() + "word line 5: \"abc\" is not a density value\n"},
      {"long", dir.Path() + "long line 9: more than the 8 density values of its grid\n"}};
  for (const auto& [name, message] : unusable) {
    const Result<int> read = t.ReadTable3D(name, 1, said.streams);
    ASSERT_FALSE(read.Ok()) << name;
    EXPECT_EQ(read.Failure().Status, 300);
    EXPECT_EQ(read.Failure().Message, "# Error: EDT::ReadTable3D, " + message);
    EXPECT_FALSE(dir.Exists(name + ".lit")) << name;  // nothing saved
  }

  // A binary file that fails its check is not used: without a text twin the table is
  // reported missing (and then built by the caller). A truncated file, an empty one, one whose
  // grid disagrees with its own header.
  EDT good;
  good.Create(1.0, 1.0, 1.0, 2, 2, 2);
  good.SaveBinTable3D(dir / "cut", said.out);
  const std::string file = dir.Read("cut.lit");
  EDT large;
  large.Create(1.0, 1.0, 1.0, 2, 2, 3);  // a header of 12 points before a grid of 8
  const std::string header = large.BinaryHeader("x");
  ASSERT_TRUE(WriteTableFile(dir / "mixed.lit", TableKind::Density3D, kDensityTableVersion,
                             {{header.data(), header.size()}, {good.Grid.data(), good.Bytes}}));
  const std::string goodHeader = good.BinaryHeader("x");
  const std::uint32_t sources = 3;  // but none follows
  ASSERT_TRUE(WriteTableFile(dir / "sources.lit", TableKind::Density3D, kDensityTableVersion,
                             {{goodHeader.data(), goodHeader.size()},
                              {good.Grid.data(), good.Bytes},
                              {&sources, sizeof sources}}));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cut", "361 bytes of table, 369 expected"},
      {"empty", "empty file"},
      {"mixed", "its grid does not match its header"},
      {"sources", "its list of source files is damaged"}};
  dir.Write("cut.lit", file.substr(0, file.size() - 8));
  dir.Write("empty.lit", "");
  said.Out();
  said.Err();
  for (const auto& [name, reason] : cases) {
    EXPECT_EQ(t.ReadTable3D(name, 0, said.streams).Value(), 1) << name;
    EXPECT_EQ(said.Out(),
              "# Table " + dir.Path() + name + ".lit is not usable (" + reason +
                  "): it is made again\n")
        << name;
    EXPECT_EQ(said.Err(), "") << name;
  }

  const MaybeError error = t.Create(1.0, 1.0, 1.0, 1, 2, 2);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Status, 300);
  EXPECT_EQ(error->Message, "# Error: EDT::Create, unusable density grid (1 1 1 2 1 2)\n");
}

TEST(GridDensity, UnwritableDirectoryGivesTheError301) {
  EDT t;
  ASSERT_FALSE(t.Create(1.0, 1.0, 1.0, 2, 2, 2));
  std::ostringstream said;
  const MaybeError error = t.SaveBinTable3D("/nonexistent-dir/EDT", said);
  EXPECT_EQ(said.str(), "# Binary 3D density table");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Status, 301);
  EXPECT_EQ(error->Message, "# Error: EDT::SaveBinTable3D, File not found: /nonexistent-dir/EDT\n");
}

}  // namespace
