// ReadInput: completion of what the file leaves out, dose splitting, output directory and
// Parameters.out.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/scratch.h"
#include "input/species_defaults.h"
#include "input/target_description.h"
#include "run/simulation.h"
#include "target/species.h"

namespace fs = std::filesystem;

namespace {

class ReadInputTest : public ::testing::Test {
 protected:
  void SetUp() override { sim.Simulations.Clear(); }

  // Writes `text` to `path` and runs SetDefaults and ReadInput on it.
  void ReadInput(const std::string& text, const std::string& path = "run.in") {
    scratch::WriteFile(path, text);
    sim.SetDefaults();
    std::string program = "vyrant";
    std::string argument = path;
    char* argv[] = {program.data(), argument.data(), nullptr};
    sim.ReadInput(2, argv);
  }

  std::vector<double> Doses() {
    std::vector<double> doses;
    for (const SimulationRecord& r : sim.Simulations) doses.push_back(r.Dose);
    return doses;
  }

  scratch::Directory dir;
  Simulation sim;
};

TEST_F(ReadInputTest, AnInputWithOneKeywordTakesTheDefaultsForTheRest) {
  ReadInput("only Verbose Off is set\n");
  ASSERT_EQ(sim.Simulations.Count(), 1);
  const SimulationRecord& r = sim.Simulations.At(1);
  EXPECT_EQ(r.DefaultProjectile, 1);
  EXPECT_EQ(r.Projectiles[0], 0);
  EXPECT_EQ(r.ENERGY, 200.0);
  EXPECT_EQ(r.DIR, Vector3D(1, 0, 0));
  EXPECT_EQ(r.NumberOfImplants, 10);
  EXPECT_EQ(r.Dose, 1e13);
  EXPECT_EQ(r.Temperature, 300.0);
  EXPECT_EQ(sim.Params.Layers.Count(), 1);

  // The two default species, projectile 1 being boron; silicon with its default Debye
  // temperature.
  ASSERT_EQ(sim.Params.Atoms.Count(), 2);
  EXPECT_EQ(sim.Params.Atoms.At(1), Atom("B", 11.0, 5, 519.0));
  EXPECT_EQ(sim.Params.Atoms.At(2), Atom("Si", 28.086, 14, 519.0));
  EXPECT_EQ(sim.Params.Atoms.At(1).TDebye, 519.0);
  EXPECT_EQ(sim.Params.Atoms.At(2).TDebye, DefaultDebyeTemperature(14));
  // The layer without basis atoms will be diamond silicon: the species nobody implants.
  EXPECT_EQ(DefaultBasisSpecies(sim.Params.Atoms.Count(), sim.Simulations), 2);

  EXPECT_EQ(sim.Params.FLAT, Vector3D(0, 1, 0));
  EXPECT_EQ(sim.InputFile, "run.in");
}

// The run pauses after each simulation as PAUSE asks (SaveResults reads the next value).
TEST_F(ReadInputTest, PauseIsTakenFromTheInput) {
  ReadInput("PAUSE 2\n");
  EXPECT_EQ(sim.PauseAfterSimulation, 2);
}

TEST_F(ReadInputTest, ThermalAmplitudesFollowTheLastTemperatureAndTherm) {
  ReadInput("Atom Si 14 28.086 645 XTal 1 6 0 0 0 15 Temperature 77 NextSimulation "
            "Temperature 500\n");
  EXPECT_EQ(sim.Params.Temperature, 500.0);
  EXPECT_DOUBLE_EQ(sim.Params.Atoms.At(1).TAmp, DebyeAmplitude(645.0, 28.086, 500.0));
  EXPECT_GT(sim.Params.Atoms.At(1).TAmp, DebyeAmplitude(645.0, 28.086, 77.0));
  EXPECT_EQ(sim.Transport.Engine.VibrationAmplitude[1], sim.Params.Atoms.At(1).TAmp);

  SetUp();
  ReadInput("Atom Si 14 28.086 645 XTal 1 6 0 0 0 15 Therm Off\n");
  EXPECT_EQ(sim.Params.Atoms.At(1).TAmp, 0.0);
}

TEST_F(ReadInputTest, FlatIsCompletedForTheTwoUsualNormals) {
  struct Case {
    std::string text;
    Vector3D flat;
  };
  const std::vector<Case> cases = {
      {"ENERGY 200", {0, 1, 0}},
      {"ABC 1 0 0", {0, 1, 0}},
      {"ABC 1 1 0", {0, 0, 1}},
      {"ABC 1 1 1 FLAT 1 -1 0", {1, -1, 0}},
      {"ABC 1 0 0 FLAT 0 0 1", {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SetUp();
    ReadInput(c.text + "\n");
    EXPECT_EQ(sim.Params.FLAT, c.flat) << c.text;
  }
}

TEST_F(ReadInputTest, DosesAreSplitIntoGrowingSteps) {
  struct Case {
    std::string text;
    std::vector<double> doses;
    std::vector<int> splitting;
  };
  // Automatic steps start at 1e14 and grow tenfold, the last one taking what remains.
  std::vector<double> tenSteps;
  for (int i = 0; i < kDoseSlots; ++i) tenSteps.push_back(i == 0 ? 1e14 : tenSteps.back() * 10.0);
  const std::vector<Case> cases = {
      {"DoseSplitting On Dose 5e15", {1e14, 1e15, 3.9e15}, {1, 1, 0}},
      {"DoseSplitting On Dose 1e15", {1e14, 9e14}, {1, 0}},
      {"DoseSplitting On Dose 1e14", {1e14}, {0}},
      {"DoseSplitting On Dose 1e15 DoseDistribution 2e14 5e14 0", {2e14, 5e14, 3e14}, {1, 1, 0}},
      {"DoseSplitting On Dose 1e16 DoseDistribution 3e14 0", {3e14, 9.7e15}, {1, 0}},
      // Past ten steps the rest of the dose is not simulated.
      {"DoseSplitting On Dose 1e30", tenSteps, std::vector<int>(kDoseSlots, 1)},
      // A split record with no dose is dropped; other records keep their place.
      {"Dose 2e13 NextSimulation DoseSplitting On Dose 0 NextSimulation DoseSplitting Off "
       "Dose 3e13",
       {2e13, 3e13}, {0, 0}},
      {"Dose 7e13 NextSimulation DoseSplitting On Dose 2e14", {7e13, 1e14, 1e14}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SetUp();
    ReadInput(c.text + "\n");
    ASSERT_EQ(sim.Simulations.Count(), static_cast<int>(c.doses.size())) << c.text;
    int i = 0;
    for (const SimulationRecord& r : sim.Simulations) {
      EXPECT_DOUBLE_EQ(r.Dose, c.doses[i]) << c.text << " step " << i;
      EXPECT_EQ(r.DoseSplitting, c.splitting[i]) << c.text << " step " << i;
      ++i;
    }
  }
}

TEST_F(ReadInputTest, SplitStepsRecordTheirDistribution) {
  ReadInput("DoseSplitting On Dose 5e15 ENERGY 3000\n");
  ASSERT_EQ(sim.Simulations.Count(), 3);
  const double expected[3] = {1e14, 1e15, 3.9e15};
  int n = 0;
  for (const SimulationRecord& r : sim.Simulations) {
    EXPECT_EQ(r.ENERGY, 3000.0);
    // Step k carries the steps up to and including its own.
    for (int i = 0; i < kDoseSlots; ++i) {
      EXPECT_EQ(r.DoseDistribution[i], i <= n ? expected[i] : 0.0) << "step " << n << " slot " << i;
    }
    ++n;
  }
}

TEST_F(ReadInputTest, OutputDirectoryIsNamedAfterTheLastPathComponent) {
  fs::create_directories("x");
  const std::string absolute = (dir.Path() / "x" / "run1").string();
  ReadInput("ENERGY 1000\n", absolute);
  EXPECT_EQ(sim.OutputDirectory, "Drun1");
  EXPECT_TRUE(fs::is_directory(dir.Path() / "Drun1"));
  EXPECT_FALSE(fs::exists(dir.Path() / "x" / "Drun1"));
  EXPECT_TRUE(fs::is_regular_file(dir.Path() / "Drun1" / "Parameters.out"));

  // A name without a directory part, read twice: the existing directory is fine.
  SetUp();
  ReadInput("ENERGY 1000\n", "si100.in");
  SetUp();
  ReadInput("ENERGY 2000\n", "si100.in");
  EXPECT_EQ(sim.OutputDirectory, "Dsi100.in");
  EXPECT_NE(scratch::ReadFile("Dsi100.in/Parameters.out").find(" = " + std::string(5, ' ') + "2000."),
            std::string::npos);
  // Names with shell metacharacters are plain names.
  SetUp();
  ReadInput("ENERGY 1000\n", "a;b $(x) 'c'");
  EXPECT_TRUE(fs::is_directory(dir.Path() / "Da;b $(x) 'c'"));
}

TEST_F(ReadInputTest, ParametersOutShowsTheSplitListAndTheUntrimmedHistogramName) {
  ReadInput("DoseSplitting On Dose 5e15\n", "split.in");
  const std::string text = scratch::ReadFile("Dsplit.in/Parameters.out");
  EXPECT_NE(text.find("HSTFile[ =          Histo1D. \n"), std::string::npos);
  // The record read (5e15) is shown among the keywords, the three steps under NextSimulation.
  EXPECT_NE(text.find("     Dose =  5.000e+15\n"), std::string::npos);
  std::vector<std::string> doses;
  for (std::size_t at = text.find("Dose           = "); at != std::string::npos;
       at = text.find("Dose           = ", at + 1)) {
    doses.push_back(text.substr(at + 17, text.find("at/cm^2", at) - at - 17));
  }
  EXPECT_EQ(doses, (std::vector<std::string>{"1.000e+14", "1.000e+15", "3.900e+15"}));
  // After the report the trailing space of the histogram name is gone.
  EXPECT_STREQ(sim.Params.HSTFile, "Histo1D.");
}

TEST_F(ReadInputTest, BracketTextsOtherThanTheHistogramNameKeepTheirSpace) {
  ReadInput("HSTFile[ B_in_Si ] Stopping[ ZBL ] EDTFile[ EDT_Si ] HSTFile[ ]\n");
  EXPECT_STREQ(sim.Params.HSTFile, "");
  EXPECT_STREQ(sim.Params.Stopping, "ZBL ");
  EXPECT_STREQ(sim.Params.Layers.At(1).EDTFile, "EDT_Si ");
  SetUp();
  ReadInput("HSTFile[ B_in_Si ]\n");
  EXPECT_STREQ(sim.Params.HSTFile, "B_in_Si");
}

}  // namespace
