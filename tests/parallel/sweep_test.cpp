// The implant-table sweep script end to end: every point a run of its own (a fresh wafer, its own
// seeds) under PVM, so that identical points agree within their statistics; lists of rotations
// and screen oxides; an interrupted sweep that keeps its finished points and a resumed one that
// runs only the others; the export in micrometres; and the checks of its arguments.

#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "parallel/pvm_test_support.h"

namespace fs = std::filesystem;

namespace {

using pvmtest::ReadFile;

const std::string kSweep = std::string(VYRANT_SOURCE_DIR) + "/scripts/sweep.sh";

// Rows of a CSV file as maps from the header's names to the values.
std::vector<std::map<std::string, std::string>> ReadCsv(const std::string& path) {
  const std::vector<std::string> lines = testfs::Lines(ReadFile(path));
  if (lines.empty()) return {};
  const std::vector<std::string> names = testfs::CsvFields(lines[0]);
  std::vector<std::map<std::string, std::string>> rows;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    const std::vector<std::string> values = testfs::CsvFields(line);
    EXPECT_EQ(values.size(), names.size()) << line;
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) row[names[i]] = values[i];
    rows.push_back(row);
  }
  return rows;
}

double Number(const std::map<std::string, std::string>& row, const std::string& column) {
  return std::stod(row.at(column));
}

std::vector<std::string> SweepArguments(const std::vector<std::string>& options,
                                        const std::string& out) {
  std::vector<std::string> args = {kSweep};
  args.insert(args.end(), options.begin(), options.end());
  for (const std::string& s : {std::string("--out"), out, std::string("--program"),
                               std::string(VYRANT_BINARY)}) {
    args.push_back(s);
  }
  return args;
}

// Three identical points of boron at 10 keV along the channel, 1e14 cm^-2: each from a fresh
// wafer, so that the projected ranges agree within three combined standard errors (dRp /
// sqrt(ions) each). In one run with the damage kept from point to point they fell from 93 to 75
// and 65 nm. One slave per point makes each point repeatable (its seeds are its own), so the
// comparison does not depend on the scheduling.
TEST(SweepTest, IdenticalPointsAgreeWithinTheirStatistics) {
  pvmtest::UseSharedTables();
  pvmtest::WorkDirectory dir;
  const std::string out = dir / "same";
  const int ions = 300;
  pvmtest::ProgramRun run(SweepArguments({"--energies", "10 10 10", "--tilts", "0", "--rotations",
                                          "0", "--doses", "1e14", "--ions",
                                          std::to_string(ions), "--slaves", "1", "--jobs", "2"},
                                         out),
                          {}, "/bin/bash");
  ASSERT_EQ(run.Wait(300.0), 0) << run.Out() << run.Err();

  const auto rows = ReadCsv(out + "/sweep.csv");
  ASSERT_EQ(rows.size(), 3u);
  std::vector<std::string> seeds;
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(rows[k].at("point"), std::to_string(k + 1));
    EXPECT_EQ(rows[k].at("energy_keV"), "10");
    EXPECT_EQ(rows[k].at("ions"), std::to_string(ions));
    EXPECT_EQ(rows[k].at("interrupted"), "0");
    // Each point is a run of its own, with its own seeds.
    const std::string input = ReadFile(out + "/points/00" + std::to_string(k + 1) + "/point.in");
    EXPECT_EQ(input.find("NextSimulation"), std::string::npos);
    seeds.push_back(input.substr(input.rfind("Seed1 ")));
  }
  EXPECT_NE(seeds[0], seeds[1]);
  EXPECT_NE(seeds[1], seeds[2]);
  for (int a = 0; a < 3; ++a) {
    for (int b = a + 1; b < 3; ++b) {
      const double errorA = Number(rows[a], "dRp_nm") / std::sqrt(ions);
      const double errorB = Number(rows[b], "dRp_nm") / std::sqrt(ions);
      EXPECT_LT(std::fabs(Number(rows[a], "Rp_nm") - Number(rows[b], "Rp_nm")),
                3.0 * std::hypot(errorA, errorB))
          << "points " << a + 1 << " and " << b + 1;
    }
  }
  EXPECT_NE(run.Out().find("3 of 3 points done"), std::string::npos) << run.Out();
  EXPECT_NE(run.Out().find("left"), std::string::npos);  // the time left of the whole sweep
}

// Two energies by two rotations by two screen oxides, interrupted once the first point is done:
// the finished points stay in sweep.csv, and --resume runs the others only. Then the export: one
// row per point, moments in micrometres, the twist from the flat beside Phi.
TEST(SweepTest, InterruptedSweepResumesAndExportsTheTable) {
  pvmtest::UseSharedTables();
  pvmtest::WorkDirectory dir;
  const std::string out = dir / "table";
  const std::vector<std::string> options = {
      "--energies", "2 3", "--tilts", "7", "--rotations", "0 22", "--oxides", "0 5",
      "--doses", "1e13", "--ions", "40", "--jobs", "1", "--slaves", "1"};
  {
    pvmtest::ProgramRun first(SweepArguments(options, out), {}, "/bin/bash");
    ASSERT_TRUE(first.WaitForOutput(
        [](const std::string& text) { return text.find("1 of 8 points done") != std::string::npos; },
        120.0))
        << first.Out() << first.Err();
    first.Signal(SIGINT);
    EXPECT_EQ(first.Wait(120.0), 130) << first.Out() << first.Err();
    EXPECT_NE(first.Err().find("--resume"), std::string::npos) << first.Err();
  }
  const std::size_t kept = ReadCsv(out + "/sweep.csv").size();
  ASSERT_GE(kept, 1u);
  ASSERT_LT(kept, 8u);
  const std::string stamp = ReadFile(out + "/points/001/done");

  pvmtest::ProgramRun second(SweepArguments([&] {
                               std::vector<std::string> resumed = options;
                               resumed.push_back("--resume");
                               return resumed;
                             }(),
                                            out),
                             {}, "/bin/bash");
  ASSERT_EQ(second.Wait(300.0), 0) << second.Out() << second.Err();
  EXPECT_NE(second.Out().find(std::to_string(kept) + " points kept"), std::string::npos)
      << second.Out();
  EXPECT_EQ(ReadFile(out + "/points/001/done"), stamp);  // not run again

  // Points in the order energy, rotation, oxide; the oxide point's input puts 5 nm of SiO2 in
  // front of the crystal.
  const auto rows = ReadCsv(out + "/sweep.csv");
  ASSERT_EQ(rows.size(), 8u);
  const char* rotations[] = {"0", "0", "22", "22"};
  const char* oxides[] = {"0", "5", "0", "5"};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(rows[k].at("point"), std::to_string(k + 1));
    EXPECT_EQ(rows[k].at("energy_keV"), k < 4 ? "2" : "3");
    EXPECT_EQ(rows[k].at("rotation_deg"), rotations[k % 4]);
    EXPECT_EQ(rows[k].at("screen_oxide_nm"), oxides[k % 4]);
  }
  const std::string oxide = ReadFile(out + "/points/002/point.in");
  EXPECT_NE(oxide.find("Amorphous 2\nLatticeParameter 5.661 5.661 5.661\nXMin 0\nXMax 50\n"
                       "XTal 2 6 0 0 0 15\nXTal 3 6 0.25 0.25 0.25 28\n"
                       "XTal 3 6 0.75 0.75 0.75 28\nNextLayer\nXMin 50\n"),
            std::string::npos)
      << oxide;
  EXPECT_NE(oxide.find("Atom O 8 15.999 470\n"), std::string::npos);
  EXPECT_EQ(ReadFile(out + "/points/001/point.in").find("Amorphous 2"), std::string::npos);

  const auto table = ReadCsv(out + "/implant_table.csv");
  ASSERT_EQ(table.size(), 8u);
  const std::vector<std::string> header =
      testfs::CsvFields(testfs::Lines(ReadFile(out + "/implant_table.csv"))[0]);
  EXPECT_EQ(header, (std::vector<std::string>{
                        "ion", "species", "energy_keV", "tilt_deg", "rotation_deg", "twist_deg",
                        "dose_cm2", "screen_oxide_um", "ions", "Rp_um", "dRp_um", "skewness",
                        "kurtosis", "lateral_straggle_um", "tail_share", "Rp1_um", "dRp1_um",
                        "skewness1", "kurtosis1", "Rp2_um", "dRp2_um", "skewness2", "kurtosis2",
                        "amorphous_depth_um"}));
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(table[k].at("twist_deg"), k % 4 < 2 ? "45" : "23");
    EXPECT_NEAR(Number(table[k], "screen_oxide_um"), k % 2 == 0 ? 0.0 : 0.005, 1e-12);
    EXPECT_NEAR(Number(table[k], "Rp_um"), Number(rows[k], "Rp_nm") / 1000.0,
                1e-5 * Number(rows[k], "Rp_nm"));
    EXPECT_NEAR(Number(table[k], "lateral_straggle_um"), Number(rows[k], "lateral_straggle_nm") / 1000.0,
                1e-5 * Number(rows[k], "lateral_straggle_nm"));
    EXPECT_GT(Number(table[k], "lateral_straggle_um"), 0.0);
    EXPECT_EQ(table[k].at("kurtosis"), rows[k].at("kurtosis"));
  }
  // Boron goes deeper at 3 keV than at 2 keV.
  EXPECT_GT(Number(rows[4], "Rp_nm"), Number(rows[0], "Rp_nm"));
}

// Arguments that would write an odd input are refused before anything runs.
TEST(SweepTest, RefusesArgumentsItCannotTurnIntoInputs) {
  pvmtest::WorkDirectory dir;
  pvmtest::WriteFile(dir / "two.in", pvmtest::BoronInSilicon(10, 1000.0, 2));
  pvmtest::WriteFile(dir / "layers.in", pvmtest::BoronInSilicon(10) + "XMin 0 XMax 100\n");
  const struct {
    std::vector<std::string> Options;
    const char* Message;
  } cases[] = {
      {{"--energies", "1", "--input", dir / "two.in"}, "must describe one simulation"},
      {{"--energies", "1", "--rotations", "0 x22"},
       "--rotations: \"x22\" (in \"0 x22\") is not an angle in degrees"},
      {{"--energies", "1", "--tilts", " "}, "--tilts is empty: it takes one or more values"},
      {{"--energies", "1", "--rare-event", "2 3"}, "--rare-event takes one value"},
      {{"--energies", "1 2 3", "--ions", "10 20"}, "--ions takes one number, or one per energy (3)"},
      {{"--energies", "1", "--oxides", "0 5", "--input", dir / "layers.in"},
       "must not set XMin"},
      {{"--energies", "1", "--doses", "1e14 0"}, "above 0"},
      {{"--tilts", "7"}, "--energies is required"},
  };
  for (const auto& c : cases) {
    pvmtest::ProgramRun run(SweepArguments(c.Options, dir / "table"), {}, "/bin/bash");
    EXPECT_EQ(run.Wait(), 2) << c.Message;
    EXPECT_NE(run.Err().find(c.Message), std::string::npos) << run.Err();
    EXPECT_FALSE(fs::exists(dir / "table")) << c.Message;
  }
}

}  // namespace
