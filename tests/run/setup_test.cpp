// Run set-up: model selection, transport constants, seeding and the crystal frame.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/said.h"
#include "input/target_description.h"
#include "physics/stopping_models.h"
#include "run/simulation.h"
#include "support/random.h"
#include "support/vector3d.h"
#include "target/species.h"

namespace {

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.SetDefaults();
    // The two species the reader adds when an input defines none; the target needs them.
    sim.Params.Atoms.Add(Atom("B", 11.0, 5, 519.0));
    sim.Params.Atoms.Add(Atom("Si", 28.086, 14, 519.0));
    sim.Params.FLAT = Vector3D(0, 1, 0);  // as completed by the reader for ABC (1, 0, 0)
  }
  void RunSetup() {
    std::string program = "vyrant";
    std::string input = "run.in";
    char* argv[] = {program.data(), input.data(), nullptr};
    sim.Setup(2, argv, 0, 1);
  }

  Said said;  // the run's streams
  Simulation sim{said.streams};
};

TEST_F(SetupTest, ModelsAreSelectedByTheirKeyWithoutTheReadersSpace) {
  struct Case {
    const char* stopping;
    int stoppingRow;
    const char* ionization;
    int ionizationRow;
  };
  const std::vector<Case> cases = {
      {"Our ", 2, "ZBL ", 0}, {"None ", 0, "BK ", 1}, {"ZBL ", 1, "CGJ ", 2}, {"? ", 3, "MP ", 3}};
  for (const Case& c : cases) {
    SetUp();
    std::strcpy(sim.Params.Stopping, c.stopping);
    std::strcpy(sim.Params.Ionization, c.ionization);
    sim.Transport.Engine.StoppingTables.Models = {-1, -1};
    RunSetup();
    const SelectedModels& selected = sim.Transport.Engine.StoppingTables.Models;
    EXPECT_EQ(selected.StoppingModelIndex, c.stoppingRow) << c.stopping;
    EXPECT_EQ(selected.IonizationModelIndex, c.ionizationRow) << c.ionization;
    EXPECT_STREQ(sim.Params.Stopping, StoppingMenu[c.stoppingRow].Key);
    EXPECT_STREQ(sim.Params.Ionization, IonizationMenu[c.ionizationRow].Key);
  }
}

TEST_F(SetupTest, VerboseRunsReportTheModelsChosen) {
  testing::internal::CaptureStdout();
  RunSetup();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  SetUp();
  sim.Params.Verbose = 1;
  std::strcpy(sim.Params.Ionization, "MP ");
  testing::internal::CaptureStdout();
  RunSetup();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string correct = "\033[70G\033[32m\033[1m CORRECT\033[0m\n";
  const std::string stopping = " Using Our for stopping. Our model" + correct;
  const std::string ionization = " Using MP as ionization. MP  ionization" + correct;
  EXPECT_EQ(out.rfind(stopping + ionization, 0), 0u) << out;
}

// What the layers below say during the set-up goes to the run's streams, none of it to the
// console: with Verbose, the crystal axes and the layer report; for seeds outside their ranges,
// the warning.
TEST_F(SetupTest, LayersBelowSayWhatTheyDoOnTheRunsStreams) {
  sim.Params.Verbose = 1;
  sim.Params.Seed1 = 31329;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  RunSetup();
  const std::string console =
      testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  const std::string out = said.Out();
  EXPECT_EQ(out.find("\n Axe X (         1,         0,         0 )\n Axe Y "), 0u) << out;
  for (const char* line : {"    Cell volume        = ", "    Front surface at 0 A\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line;
    EXPECT_EQ(console.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(said.Err(), kSeedRangeWarning);
  EXPECT_EQ(console.find("SEED"), std::string::npos);
}

TEST_F(SetupTest, ModelKeysOutsideTheMenusEndTheRun) {
  std::strcpy(sim.Params.Stopping, "ZBL");  // the reader's space missing: "ZB" is looked up
  EXPECT_EXIT(RunSetup(), testing::ExitedWithCode(502 & 255),
              "# The stopping you can select are:\n# \\?\n");
  SetUp();
  std::strcpy(sim.Params.Ionization, "");
  EXPECT_EXIT(RunSetup(), testing::ExitedWithCode(503 & 255),
              "# The ionization you can select are:\n# MP\n#  MP  ionization\n");
}

TEST_F(SetupTest, AnErrorOfTheTargetBuildEndsTheRunWithItsStatusAndMessage) {
  for (int n = 0; n < 6; ++n) sim.Params.Layers.Add(Layer{});
  EXPECT_EXIT(RunSetup(), testing::ExitedWithCode(601 & 255),
              "# Error: Target::BuildTarget, Too many layers: 6 \\(at most 5\\)\n");
}

TEST_F(SetupTest, TransportConstantsAreAdjusted) {
  struct Case {
    double distance, sd2;
    double expectedDistance, expectedSd2;
  };
  const std::vector<Case> cases = {
      {0.5, 0.25, 0.5, 0.25}, {-1.0, -0.1, 0.0, 0.0}, {0.0, 2.0, 0.0, 2.0}};
  for (const Case& c : cases) {
    SetUp();
    sim.Params.SimultaneousDistance = c.distance;
    sim.Params.SD2 = c.sd2;
    sim.Params.GhiLimit = 0.2;
    sim.Results.CrossSectionMean = 3.0;
    RunSetup();
    EXPECT_EQ(sim.Params.SimultaneousDistance, c.expectedDistance);
    EXPECT_EQ(sim.Params.SD2, c.expectedSd2);
    EXPECT_DOUBLE_EQ(sim.Params.GhiLimit, 0.2 + 1.0862e-05);
    EXPECT_EQ(sim.Params.BlockSize, 1.5);
    EXPECT_EQ(sim.Results.CrossSectionMean, 0.0);
  }
}

TEST_F(SetupTest, TheGeneratorIsSeededFromTheInput) {
  sim.Params.Seed1 = 4711;
  sim.Params.Seed2 = 815;
  RunSetup();
  RandomGenerator reference(4711, 815);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(sim.Random.Uniform(), reference.Uniform()) << i;
}

TEST_F(SetupTest, TheCrystalFrameFollowsAbcAndFlat) {
  Matrix3& frame = sim.Transport.Engine.CrystalFrame;
  frame = Matrix3{};
  RunSetup();
  const Vector3D rows[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR((frame.Row(i) - rows[i]).Norm(), 0.0, 1e-12) << "row " << i;
  }
}

}  // namespace
