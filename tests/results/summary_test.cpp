// Summary of a simulation: the rows of summary.csv (header once, empty fields for measures that
// have no value), the ion name of molecular ions, the beam angles of a beam given by DIR, the
// ion copies behind each bin, and a species summarised from a histogram filled with ions.

#include "results/summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "input/parameters.h"
#include "results/histogram.h"
#include "scratch_dir.h"
#include "support/vector3d.h"
#include "target/species.h"

namespace {

using testfs::CsvFields;
using testfs::Lines;

// Value of a column of a summary row, by its header name.
std::string Column(const std::string& header, const std::string& row, const std::string& name) {
  const std::vector<std::string> names = CsvFields(header), values = CsvFields(row);
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
    if (names[i] == name) return values[i];
  }
  ADD_FAILURE() << "no column " << name;
  return "";
}

class SummaryTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    atoms.Add(Atom("B", 11.0, 5, 1400.0));
    atoms.Add(Atom("F", 19.0, 9, 300.0));
    atoms.Add(Atom("Si", 28.086, 14, 519.0));
  }
  List<Atom> atoms;
};

TEST_F(SummaryTest, RowsAppendUnderOneHeaderWithEmptyFieldsForMissingValues) {
  SummaryRow row;
  row.Simulation = 3;
  row.Ion = "BF2";
  row.Species = "F";
  row.EnergyKeV = 15;
  row.Tilt = 7;
  row.Rotation = 22;
  row.Dose = 1e14;
  row.Ions = 5000;
  row.Measures.Moments.Mean = 12.5;
  row.Measures.DoseDepths[0] = 11.0;
  row.Measures.FallDepths[2] = 60.25;
  row.Seconds = 42.5;
  ASSERT_FALSE(AppendSummaryRow(Out("summary.csv"), row));
  row.Simulation = 4;
  row.Fit.Valid = true;
  row.Fit.TailShare = 0.125;
  row.Fit.Tail.Rp = 80;
  ASSERT_FALSE(AppendSummaryRow(Out("summary.csv"), row));

  const std::vector<std::string> lines = Lines(ReadFile(Out("summary.csv")));
  ASSERT_EQ(lines.size(), 3u);
  const std::string& header = lines[0];
  EXPECT_EQ(header, kSummaryHeader);
  for (const std::string& line : lines) EXPECT_EQ(CsvFields(line).size(), 30u) << line;
  EXPECT_EQ(Column(header, lines[1], "simulation"), "3");
  EXPECT_EQ(Column(header, lines[1], "ion"), "BF2");
  EXPECT_EQ(Column(header, lines[1], "species"), "F");
  EXPECT_EQ(Column(header, lines[1], "dose_cm2"), "1e+14");
  EXPECT_EQ(Column(header, lines[1], "ions"), "5000");
  EXPECT_EQ(Column(header, lines[1], "Rp_nm"), "12.5");
  EXPECT_EQ(Column(header, lines[1], "depth_50pct_nm"), "11");
  EXPECT_EQ(Column(header, lines[1], "depth_90pct_nm"), "");
  EXPECT_EQ(Column(header, lines[1], "depth_1e16_nm"), "60.25");
  EXPECT_EQ(Column(header, lines[1], "depth_1e18_nm"), "");
  EXPECT_EQ(Column(header, lines[1], "tail_share"), "");  // no valid fit
  EXPECT_EQ(Column(header, lines[1], "run_time_s"), "42.5");
  EXPECT_EQ(Column(header, lines[2], "tail_share"), "0.125");
  EXPECT_EQ(Column(header, lines[2], "Rp2_nm"), "80");
}

TEST_F(SummaryTest, IonNamesCountTheAtomsOfEachSpecies) {
  const int boron[] = {1, 0, 0};
  const int bf2[] = {1, 2, 2, 0};
  const int mixed[] = {2, 1, 2, 3, 0};
  EXPECT_EQ(IonName(boron, 3, atoms), "B");
  EXPECT_EQ(IonName(bf2, 4, atoms), "BF2");
  EXPECT_EQ(IonName(mixed, 5, atoms), "F2BSi");
}

TEST_F(SummaryTest, BeamAnglesOfABeamGivenByDirection) {
  Parameters p;
  p.Tha = 7.0;
  p.Phi = 22.0;
  double tilt = 0.0, rotation = 0.0;
  Matrix3 frame = Matrix3::Identity();
  BeamAngles(p, frame, &tilt, &rotation);
  EXPECT_EQ(tilt, 7.0);
  EXPECT_EQ(rotation, 22.0);
  // A direction made from angles in a turned frame gives those angles back.
  BuildCrystalFrame(frame, {1, 1, 0}, {0, 0, 1}, 0.0, 0.0, nullptr);
  for (const auto& [tha, phi] : {std::pair{7.0, 22.0}, {45.0, -30.0}, {0.5, 170.0}}) {
    p.Miller = 1;
    p.DIR = BeamDirectionFromAngles(frame, tha, phi) * 3.0;  // any length
    BeamAngles(p, frame, &tilt, &rotation);
    EXPECT_NEAR(tilt, tha, 1e-6);
    EXPECT_NEAR(rotation, phi, 1e-6);
  }
}

// A histogram of ions from a known exponential-like profile: entries per bin, the profile in
// nm and at/cm^3, and the summary files of the species.
TEST_F(SummaryTest, SummarisesASpeciesFromItsHistogram) {
  Hist h;
  EXPECT_FALSE(h.Initialize(0, 1e10, 1e14));
  // 20000 ions of equal weight at depths 0 to 1000 Angstrom, a Gaussian-like peak and a tail.
  unsigned x = 12345;
  for (int i = 0; i < 20000; ++i) {
    double u = 0.0;
    for (int k = 0; k < 4; ++k) {
      x = x * 1664525u + 1013904223u;
      u += (x >> 8) / 16777216.0;
    }
    h.Add(300.0 + 100.0 * (u - 2.0) + (i % 10 == 0 ? 300.0 * (x >> 8) / 16777216.0 : 0.0), 0.5,
          0.0);
  }
  h.MakeHisto();
  const std::vector<double> entries = HistEntries(h);
  double sum = 0.0;
  for (int i = 0; i < kHistogramBins; ++i) {
    sum += entries[i];
    EXPECT_EQ(entries[i], std::round(entries[i]));
  }
  EXPECT_EQ(sum, 19999.0);  // the deepest ion lies beyond the written bins
  const ConcentrationProfile profile = HistProfile(h);
  EXPECT_NEAR(profile.Edge.back(), h.DepthMax * 0.1, 1e-9);  // [nm]
  EXPECT_NEAR(ProfileDose(profile), 1e14 * 19999.0 / 20000.0, 1e9);

  Parameters p;
  p.Atoms = atoms;
  p.Projectiles[0] = 1;
  p.ENERGY = 10000.0;
  p.Dose = 1e14;
  const Result<ProfileCurve> summarised =
      SummariseSpecies(OutDir(), p, Matrix3::Identity(), h, 2, 1, 20000, 3.0);
  ASSERT_TRUE(summarised.Ok());
  const ProfileCurve& curve = summarised.Value();
  const std::vector<std::string> csv = Lines(ReadFile(Out("DualPearson_02_01.csv")));
  ASSERT_EQ(csv.size(), 3u);
  const std::vector<std::string> lines = Lines(ReadFile(Out("summary.csv")));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Column(lines[0], lines[1], "energy_keV"), "10");
  // Rp of the profile, in nm: close to the mean of the ion depths (about 31 nm).
  double mean = 0.0;
  h.Ions.ForEach([&](const HistEntry& e) { mean += e.Depth * 0.1 / h.Ions.Count(); });
  EXPECT_NEAR(std::stod(Column(lines[0], lines[1], "Rp_nm")), mean, 0.2);
  EXPECT_NE(Column(lines[0], lines[1], "Rp1_nm"), "");
  EXPECT_EQ(curve.Label, "B dual Pearson fit");
  ASSERT_FALSE(curve.X.empty());
  EXPECT_LE(curve.X.back(), h.DepthMax * 0.1);
}

}  // namespace
