// Comparison with a measured profile: reading measured (SIMS-like CSV) and simulated profile
// files, and the comparison tool printing the same depth measures for both with its picture.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "results/histogram.h"
#include "results/profile_files.h"
#include "scratch_dir.h"

namespace {

using ProfileFilesTest = ScratchDirTest;

// C = 1e20 exp(-x / 10 nm): falls to 1e18 at 10 ln(100) = 46.05 nm.
std::string MeasuredCsv() {
  std::ostringstream csv;
  csv << "# A digitised trace, depth in nm\n"
         "species,energy_keV,tilt_deg,rotation_deg,dose_cm2,depth_nm,conc_cm3\n";
  for (int i = 100; i >= 1; --i) {  // out of order: the reader sorts
    csv << "B,10,7,22,1e14," << i * 1.0 << "," << 1e20 * std::exp(-i / 10.0) << "\n";
  }
  return csv.str();
}

TEST_F(ProfileFilesTest, MeasuredPointsFromChosenColumns) {
  testfs::WriteFile(Out("sims.csv"), MeasuredCsv());
  ConcentrationProfile p;
  std::string error;
  ASSERT_TRUE(ReadPointProfileFile(Out("sims.csv"), 6, 7, &p, &error)) << error;
  ASSERT_EQ(p.Depth.size(), 100u);
  EXPECT_EQ(p.Depth.front(), 1.0);
  EXPECT_EQ(p.Depth.back(), 100.0);
  EXPECT_NEAR(*FallDepth(p, 1e18), 10.0 * std::log(100.0), 1e-3);
  // Two columns separated by white space, a point above the surface left out.
  testfs::WriteFile(Out("two.txt"), "-1 5e18\n0.5\t1e19\n2 3e18\n");
  ASSERT_TRUE(ReadPointProfileFile(Out("two.txt"), 1, 2, &p, &error)) << error;
  EXPECT_EQ(p.Depth, (std::vector<double>{0.5, 2.0}));
  // Errors: no file, no numbers in the columns asked.
  EXPECT_FALSE(ReadPointProfileFile(Out("none.csv"), 1, 2, &p, &error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
  EXPECT_FALSE(ReadPointProfileFile(Out("sims.csv"), 1, 2, &p, &error));
  EXPECT_NE(error.find("fewer than two points"), std::string::npos);
}

TEST_F(ProfileFilesTest, SimulatedProfilesAsTheProgramWritesThem) {
  // A final profile written by SaveHisto: 100 bins from the surface.
  Hist h;
  EXPECT_FALSE(h.Initialize(0, 1e10, 1e14));
  for (int i = 0; i < 1000; ++i) h.Add(10.0 + 0.5 * i, 1.0, 0.0);
  h.MakeHisto();
  SaveHisto(OutDir(), h, 1, "Histo1D.01", true, 1000, 1000);
  ConcentrationProfile p;
  std::string error;
  ASSERT_TRUE(ReadBinnedProfileFile(Out(".Histo1D.01_01"), &p, &error)) << error;
  ASSERT_EQ(p.Conc.size(), 100u);
  EXPECT_NEAR(p.Edge.back(), h.DepthMax * 0.1, 1e-3);
  for (int i = 0; i < 100; ++i)
    EXPECT_NEAR(p.Conc[i], h.Conc[i] * h.ConcFactor(), 1e-5 * p.Conc[i]);
  // A joined profile: two columns, comment lines after the data.
  testfs::WriteFile(Out("Histo1D.01_01"), "# 10 1 10 0\n0 1e18\n1.5 2e18\n3 1e17\n# note\n");
  ASSERT_TRUE(ReadBinnedProfileFile(Out("Histo1D.01_01"), &p, &error)) << error;
  EXPECT_EQ(p.Edge, (std::vector<double>{0.0, 1.5, 3.0, 4.5}));
  // Not equal bins from the surface.
  testfs::WriteFile(Out("uneven"), "0 1e18\n1 2e18\n3 1e17\n");
  EXPECT_FALSE(ReadBinnedProfileFile(Out("uneven"), &p, &error));
  EXPECT_NE(error.find("equal bins"), std::string::npos);
}

// Runs the comparison tool with `arguments`: its status and its standard output and error.
std::pair<int, std::string> RunCompareTool(const std::string& arguments) {
  const std::string command = std::string(VYRANT_COMPARE_TOOL) + " " + arguments + " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  std::string text;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// The simulated exponential of MeasuredCsv in 1 nm bins to 150 nm, as a profile file.
void WriteSimulatedExponential(const std::string& path) {
  std::ostringstream sim;
  sim << "# 1000 1 1000 0\n";
  for (int k = 0; k < 150; ++k) sim << k << " " << 1e20 * std::exp(-(k + 0.5) / 10.0) << " 0 0\n";
  testfs::WriteFile(path, sim.str());
}

// The depths of the measured trace in um, moved 5 nm deeper: the simulated profile reaches
// every level 5 nm shallower, and lies 0.217 decades (5 / 10 log10 e) lower at every point.
TEST_F(ProfileFilesTest, CompareToolGivesTheDifferencesInNumbers) {
  std::ostringstream csv;
  csv << "depth_um;conc_cm3\n";
  for (int i = 1; i <= 100; ++i) csv << i / 1000.0 << ";" << 1e20 * std::exp(-i / 10.0) << "\n";
  testfs::WriteFile(Out("um.csv"), csv.str());
  WriteSimulatedExponential(Out("Profile_01_01.dat"));
  const auto [status, text] =
      RunCompareTool("--depth-unit um --depth-offset 5 --png " + Out("cmp.png") + " " +
                     Out("um.csv") + " " + Out("Profile_01_01.dat"));
  ASSERT_EQ(status, 0) << text;
  EXPECT_NE(text.find("measured                      5.5-105.5"), std::string::npos) << text;
  EXPECT_NE(text.find("points): 0.217 decades\n"), std::string::npos) << text;
  EXPECT_NE(text.find("depth at 1e18, 1e17, 1e16 cm^-3 (nm):                       -5.0    "
                      "-5.0    -5.0\n"),
            std::string::npos)
      << text;
}

// Columns that are not depth and concentration end the tool with status 1 and the reason,
// before any picture.
TEST_F(ProfileFilesTest, CompareToolRefusesColumnsThatAreNoProfile) {
  testfs::WriteFile(Out("sims.csv"), MeasuredCsv());
  testfs::WriteFile(Out("um.csv"), "0.001 1e19\n0.05 1e18\n0.1 1e17\n");
  WriteSimulatedExponential(Out("Profile_01_01.dat"));
  const struct {
    std::string Options;
    const char* Reason;
  } cases[] = {
      {"--columns 7,6 " + Out("sims.csv"), "deeper than any implant"},
      {"--columns 5,7 " + Out("sims.csv"), "its depths span only 0 nm"},
      {Out("um.csv"), "its depths span only 0.099 nm: check the depth unit"},
      {"--columns 6,7 --depth-unit um " + Out("sims.csv"),
       "the measured depths (500 to 100500 nm) lie beyond the simulated profile (to 150 nm)"},
  };
  for (const auto& c : cases) {
    const auto [status, text] =
        RunCompareTool("--png " + Out("no.png") + " " + c.Options + " " + Out("Profile_01_01.dat"));
    EXPECT_EQ(status, 1) << c.Options;
    EXPECT_NE(text.find(c.Reason), std::string::npos) << c.Options << ": " << text;
    EXPECT_FALSE(std::filesystem::exists(Out("no.png"))) << c.Options;
  }
  testfs::WriteFile(Out("zigzag.csv"), "1 1e19\n3 1e18\n2 1e18\n4 1e17\n");
  const auto [status, text] = RunCompareTool(Out("zigzag.csv") + " " + Out("Profile_01_01.dat"));
  EXPECT_EQ(status, 1);
  EXPECT_NE(text.find("its depths go up and down (point 3, 2 nm after 3 nm)"), std::string::npos)
      << text;
}

// The tool on a measured trace and a simulated profile: a row of measures for each, one for the
// simulated profile over the measured range, and the picture.
TEST_F(ProfileFilesTest, CompareToolPrintsTheMeasuresOfBothProfiles) {
  testfs::WriteFile(Out("sims.csv"), MeasuredCsv());
  // Simulated: the same exponential in 1 nm bins to 150 nm.
  std::ostringstream sim;
  sim << "# 1000 1 1000 0\n";
  for (int k = 0; k < 150; ++k) sim << k << " " << 1e20 * std::exp(-(k + 0.5) / 10.0) << " 0 0\n";
  testfs::WriteFile(Out(".Histo1D.01_01"), sim.str());
  const std::string command = std::string(VYRANT_COMPARE_TOOL) + " --columns 6,7 --png " +
                              Out("cmp.png") + " " + Out("sims.csv") + " " + Out(".Histo1D.01_01");
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  ASSERT_EQ(pclose(pipe), 0) << text;

  std::vector<std::string> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    for (const char* name : {"measured ", "simulated ", "simulated,"}) {
      if (line.rfind(name, 0) == 0) rows.push_back(line);
    }
  }
  ASSERT_EQ(rows.size(), 3u) << text;
  EXPECT_EQ(rows[2].rfind("simulated, measured range", 0), 0u);
  // Every row: the 1e18, 1e17 and 1e16 crossings at 10 ln(100), 10 ln(1000) and 10 ln(10000)
  // nm, all within both ranges.
  for (const std::string& row : rows) {
    EXPECT_NE(row.find("    46.1    69.1    92.1"), std::string::npos) << row;
  }
  if (text.find("Picture:") != std::string::npos) {
    EXPECT_GT(std::filesystem::file_size(Out("cmp.png")), 0u);
  }
}

}  // namespace
