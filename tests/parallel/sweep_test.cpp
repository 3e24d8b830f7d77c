// The implant-table sweep script end to end: a table of two energies for boron into Si(100),
// written as one input, run by the built program under a PVM daemon of the script's own, and
// collected into sweep.csv and sweep.png.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "parallel/pvm_test_support.h"

namespace fs = std::filesystem;

namespace {

using pvmtest::ReadFile;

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

TEST(SweepTest, TwoEnergiesRunAsOneInputUnderPvm) {
  pvmtest::UseSharedTables();
  pvmtest::WorkDirectory dir;
  const std::string out = dir / "table";
  pvmtest::ProgramRun run({std::string(VYRANT_SOURCE_DIR) + "/scripts/sweep.sh", "--energies",
                           "1 4", "--tilts", "7", "--rotation", "22", "--doses", "1e13", "--ions",
                           "40", "--slaves", "2", "--out", out, "--program", VYRANT_BINARY},
                          {}, "/bin/bash");
  ASSERT_EQ(run.Wait(120.0), 0) << run.Out() << run.Err();

  // One input with one simulation per point, starting from the base example.
  const std::string input = ReadFile(out + "/sweep.in");
  EXPECT_EQ(pvmtest::CountOccurrences(input, "\nNextSimulation\n"), 1);
  EXPECT_NE(input.find("ENERGY 1000\nTha 7\nPhi 22\nDose 1e13\nNumberOfImplants 40\n"),
            std::string::npos);
  EXPECT_NE(input.find("ENERGY 4000\n"), std::string::npos);

  // The table: one row per point in order, from the program's summary.
  const auto rows = ReadCsv(out + "/sweep.csv");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(ReadFile(out + "/sweep.csv"), ReadFile(out + "/Dsweep.in/summary.csv"));
  const char* energies[] = {"1", "4"};
  for (int i = 0; i < 2; ++i) {
    const auto& row = rows[i];
    EXPECT_EQ(row.at("simulation"), std::to_string(i + 1));
    EXPECT_EQ(row.at("ion"), "B");
    EXPECT_EQ(row.at("energy_keV"), energies[i]);
    EXPECT_EQ(row.at("tilt_deg"), "7");
    EXPECT_EQ(row.at("rotation_deg"), "22");
    EXPECT_EQ(row.at("dose_cm2"), "1e+13");
    EXPECT_EQ(row.at("ions"), "40");
    EXPECT_GT(std::stod(row.at("Rp_nm")), 0.0);
    EXPECT_NE(row.at("depth_50pct_nm"), "");
  }
  // Boron at 4 keV reaches about twice as deep as at 1 keV (7 and 18 nm).
  EXPECT_GT(std::stod(rows[1].at("Rp_nm")), 1.5 * std::stod(rows[0].at("Rp_nm")));
  if (fs::exists(out + "/plot/groups")) {
    EXPECT_GT(fs::file_size(out + "/sweep.png"), 0u);
  }
  EXPECT_NE(run.Out().find("Sweep finished"), std::string::npos);
}

TEST(SweepTest, RefusesABaseInputOfSeveralSimulations) {
  pvmtest::WorkDirectory dir;
  pvmtest::WriteFile(dir / "two.in", pvmtest::BoronInSilicon(10, 1000.0, 2));
  pvmtest::ProgramRun run(
      {std::string(VYRANT_SOURCE_DIR) + "/scripts/sweep.sh", "--energies", "1", "--input",
       dir / "two.in", "--out", dir / "table", "--program", VYRANT_BINARY},
      {}, "/bin/bash");
  EXPECT_EQ(run.Wait(), 2);
  EXPECT_NE(run.Err().find("must describe one simulation"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "table"));
}

}  // namespace
