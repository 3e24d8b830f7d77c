// Summary of a simulation: the rows of summary.csv (header once, empty fields for measures that
// have no value, an older file moved aside), the ion name of molecular ions, the beam angles of
// a beam given by DIR, and a species summarised from a histogram filled with ions (its
// fixed-width profile, measures, lateral straggle and the facts of its run).

#include "results/summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/parameters.h"
#include "results/depth_files.h"
#include "results/histo3d.h"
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
  row.IonsRequested = 6000;
  row.Interrupted = true;
  row.Amorphous.Top = 0.0;
  row.Amorphous.Bottom = 33.5;
  row.RunId = "2024-06-01T12:00:00";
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
  for (const std::string& line : lines) EXPECT_EQ(CsvFields(line).size(), 36u) << line;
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
  EXPECT_EQ(Column(header, lines[1], "ions_requested"), "6000");
  EXPECT_EQ(Column(header, lines[1], "interrupted"), "1");
  EXPECT_EQ(Column(header, lines[1], "lateral_straggle_nm"), "");
  EXPECT_EQ(Column(header, lines[1], "amorphous_top_nm"), "0");
  EXPECT_EQ(Column(header, lines[1], "amorphous_depth_nm"), "33.5");
  EXPECT_EQ(Column(header, lines[1], "run_id"), "2024-06-01T12:00:00");
  EXPECT_EQ(Column(header, lines[2], "tail_share"), "0.125");
  EXPECT_EQ(Column(header, lines[2], "Rp2_nm"), "80");
}

// A summary.csv of an earlier version (other columns) is kept aside, not mixed with new rows.
TEST_F(SummaryTest, ASummaryWithOtherColumnsIsMovedAside) {
  const std::string old = "simulation,ion,Rp_nm\n1,B,42\n";
  for (const char* name : {"summary.csv", "summary_old_1.csv"}) {
    std::ofstream(Out(name)) << old;
  }
  SummaryRow row;
  row.Simulation = 1;
  ASSERT_FALSE(AppendSummaryRow(Out("summary.csv"), row));
  EXPECT_EQ(ReadFile(Out("summary_old_1.csv")), old);
  EXPECT_EQ(ReadFile(Out("summary_old_2.csv")), old);
  const std::vector<std::string> lines = Lines(ReadFile(Out("summary.csv")));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], kSummaryHeader);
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

// A histogram of ions from a known profile, a Gaussian-like peak and a tail: its fixed-width
// profile, the summary files of the species, and the lateral straggle of its 3D positions.
TEST_F(SummaryTest, SummarisesASpeciesFromItsHistogram) {
  Hist h;
  EXPECT_FALSE(h.Initialize(0, 1e10, 1e14));
  Histo3D positions;
  // 20000 ions of equal weight at depths 0 to 1000 Angstrom, and 100 backscattered; laterally
  // uniform over +-100 Angstrom along y and z (straggle 100 / sqrt(3) Angstrom).
  unsigned x = 12345;
  auto uniform = [&x] {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) / 16777216.0;
  };
  double sum = 0.0;
  for (int i = 0; i < 20000; ++i) {
    double u = 0.0;
    for (int k = 0; k < 4; ++k) u += uniform();
    const double depth = 300.0 + 100.0 * (u - 2.0) + (i % 10 == 0 ? 300.0 * uniform() : 0.0);
    h.Add(depth, 0.5, 0.0);
    sum += depth;
    positions.Add(depth, 200.0 * uniform() - 100.0, 200.0 * uniform() - 100.0, 0.5, 0.0);
  }
  for (int i = 0; i < 100; ++i) {
    h.Add(-5.0, 0.5, 0.0);
    positions.Add(-5.0, 5000.0, 5000.0, 0.5, 0.0);  // above the surface: no lateral spread
  }
  const Result<FixedWidthProfile> made = MakeFixedWidthProfile(h, 2.0);
  ASSERT_TRUE(made.Ok());
  const FixedWidthProfile& binned = made.Value();
  EXPECT_EQ(binned.BinNm, 2.0);
  double copies = 0.0;
  for (double n : binned.Copies) copies += n;
  EXPECT_EQ(copies, 20000.0);  // every ion in the target, the deepest too
  EXPECT_NEAR(ProfileDose(binned.Profile), 1e14 * 20000.0 / 20100.0, 1e9);

  Parameters p;
  p.Atoms = atoms;
  p.Projectiles[0] = 1;
  p.ENERGY = 10000.0;
  p.Dose = 1e14;
  p.ProfileBinWidth = 2.0;
  p.Randomize = 0;
  SimulationFacts facts;
  facts.Simulation = 2;
  facts.IonsCollected = 20100;
  facts.IonsRequested = 20100;
  facts.Seconds = 3.0;
  facts.RunId = "2024-06-01T12:00:00";
  facts.Amorphous.Top = 10.0;
  const Result<ProfileCurve> summarised =
      SummariseSpecies(OutDir(), p, Matrix3::Identity(), h, positions, 1, facts);
  ASSERT_TRUE(summarised.Ok());
  const ProfileCurve& curve = summarised.Value();
  const std::vector<std::string> csv = Lines(ReadFile(Out("DualPearson_02_01.csv")));
  ASSERT_EQ(csv.size(), 3u);
  const std::vector<std::string> lines = Lines(ReadFile(Out("summary.csv")));
  ASSERT_EQ(lines.size(), 2u);
  const std::string& header = lines[0];
  EXPECT_EQ(Column(header, lines[1], "energy_keV"), "10");
  EXPECT_EQ(Column(header, lines[1], "backscattered_share"), "0.00497512");
  EXPECT_EQ(Column(header, lines[1], "interrupted"), "0");
  EXPECT_EQ(Column(header, lines[1], "amorphous_top_nm"), "10");
  EXPECT_EQ(Column(header, lines[1], "amorphous_depth_nm"), "");
  EXPECT_EQ(Column(header, lines[1], "run_id"), "2024-06-01T12:00:00");
  // Rp of the 2 nm profile, in nm: the mean of the ion depths within a tenth of a bin.
  EXPECT_NEAR(std::stod(Column(header, lines[1], "Rp_nm")), sum / 20000.0 * 0.1, 0.2);
  EXPECT_NEAR(std::stod(Column(header, lines[1], "lateral_straggle_nm")), 10.0 / std::sqrt(3.0),
              0.1);
  EXPECT_NE(Column(header, lines[1], "Rp1_nm"), "");
  EXPECT_EQ(curve.Label, "B dual Pearson fit");
  ASSERT_FALSE(curve.X.empty());
  EXPECT_LE(curve.X.back(), binned.Profile.Edge.back());

  // The profile file: its rows are the bins up to the deepest ion, at 2 nm.
  const std::vector<std::string> profile = Lines(ReadFile(Out("Profile_02_01.dat")));
  ASSERT_EQ(profile.size(), 3 + binned.Profile.Conc.size());
  EXPECT_EQ(profile[0].rfind("# Depth profile of species 1 at the end of simulation 2, bins of 2 nm",
                             0),
            0u);
  EXPECT_EQ(profile[2], "# depth_nm conc_cm3 lower_cm3 upper_cm3 copies");
  std::istringstream last(profile.back());
  double start = 0.0, conc = 0.0, lower = 0.0, upper = 0.0, inBin = 0.0;
  ASSERT_TRUE(last >> start >> conc >> lower >> upper >> inBin);
  EXPECT_NEAR(start, binned.Profile.Edge[binned.Profile.Conc.size() - 1], 1e-9);
  EXPECT_GE(inBin, 1.0);
}

// Lateral straggle of folded positions: the entry points' spread over the window is taken out.
TEST_F(SummaryTest, LateralStraggleLeavesOutTheWindow) {
  Histo3D positions;
  // Displacements +-30 Angstrom (straggle 30 Angstrom), entry points at -5, 0 and 5 Angstrom:
  // variance 50/3 Angstrom^2, as entries uniform over a window of sqrt(200) Angstrom give.
  for (double entry : {-5.0, 0.0, 5.0}) {
    for (double d : {-30.0, 30.0}) positions.Add(100.0, entry + d, entry - d, 1.0, 0.0);
  }
  const double window = std::sqrt(200.0);  // [Angstrom]
  EXPECT_NEAR(*LateralStraggle(positions, window, window, true), 3.0, 1e-12);
  EXPECT_NEAR(*LateralStraggle(positions, window, window, false),
              std::sqrt(900.0 + 50.0 / 3.0) * 0.1, 1e-12);
  EXPECT_FALSE(LateralStraggle(Histo3D{}, window, window, true));
}

}  // namespace
