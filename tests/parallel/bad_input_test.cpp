// Bad inputs given to the built program as a user would: each ends with its own message and
// status, and leaves nothing running. Every run gets a PVM_TMP of its own, so the daemon the
// master may start, and the slaves that daemon starts, are told apart from anyone else's by that
// variable in their environment.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "parallel/pvm_test_support.h"

namespace fs = std::filesystem;

namespace {

using pvmtest::ProgramRun;
using pvmtest::WriteFile;

using pvmtest::NothingLeftRunning;
using pvmtest::ProcessesOf;

class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pvmtest::UseSharedTables();
    WriteFile("load", "localhost 2\n");
  }
  pvmtest::WorkDirectory dir_;
};

// Errors found while the master reads and sets up its input, before it needs PVM: no daemon is
// started at all.
TEST_F(BadInputTest, InputErrorsEndBeforePvmWithTheirStatus) {
  struct Case {
    const char* What;
    std::string Input;  // empty: no input file is written
    int Status;
    std::string Message;
  };
  const std::vector<Case> cases = {
      {"missing input file", "", 300, "# Error: Input::ReadParameters, Can't open case.in\n"},
      {"unknown stopping model", pvmtest::BoronInSilicon(5, 1000.0, 1, "Stopping[ Fast ]"), 502,
       "# The stopping you can select are:\n# ?\n#  This help\n# Our\n#  Our model\n"
       "# ZBL\n#  BK stopping\n# None\n#  No stopping\n"},
      {"negative RareEvent", pvmtest::BoronInSilicon(5, 1000.0, 1, "RareEvent -1"), 402,
       "# Error: Hist::Initialize, RareEvent < 0\n"},
  };
  for (const Case& c : cases) {
    fs::remove("case.in");
    if (!c.Input.empty()) WriteFile("case.in", c.Input);
    pvmtest::TempDirectory pvmTmp;
    ProgramRun run({"case.in"}, {{"PVM_TMP", pvmTmp.Path()}});
    EXPECT_EQ(run.Wait(), c.Status & 255) << c.What;
    EXPECT_EQ(run.Err(), c.Message) << c.What;
    EXPECT_TRUE(fs::is_empty(pvmTmp.Path())) << c.What << ": a PVM daemon was started";
    EXPECT_TRUE(NothingLeftRunning(pvmTmp.Path())) << c.What;
    EXPECT_FALSE(fs::exists("Total_time")) << c.What;
  }
}

// A host list that cannot be used is one line naming what is wrong and where, with status 303,
// before any daemon is started or any table made.
TEST_F(BadInputTest, HostListFaultsEndBeforePvmInOneLine) {
  const std::string prefix = "# Error: host list \"load\", ";
  struct Case {
    std::string Load;
    std::string Message;
  };
  const std::vector<Case> cases = {
      {"localhost two\n",
       "line 1: \"two\" slaves on \"localhost\" is not a whole number: give a number of 1 to 99"},
      {"", "is empty: write a host name and a number of slaves on each line, for example "
           "\"localhost 2\""},
      {"localhost 0\n", "line 1: \"0\" slaves on \"localhost\" is no slave: give a number of 1 to 99"},
      {"localhost 100\n",
       "line 1: \"100\" slaves on \"localhost\" is more than a run can have: give a number of 1 to "
       "99"},
      {"localhost 60\nlocalhost 60\n", "line 2: 120 slaves in all, more than the 99 a run can have"},
  };
  WriteFile("case.in", pvmtest::BoronInSilicon(5));
  for (const Case& c : cases) {
    WriteFile("load", c.Load);
    pvmtest::TempDirectory pvmTmp;
    ProgramRun run({"case.in"}, {{"PVM_TMP", pvmTmp.Path()}});
    EXPECT_EQ(run.Wait(), 303 & 255) << c.Load;
    EXPECT_EQ(run.Err(), prefix + c.Message + "\n") << c.Load;
    EXPECT_EQ(run.Out().find("# Starting"), std::string::npos) << c.Load;
    EXPECT_TRUE(fs::is_empty(pvmTmp.Path())) << c.Load << ": a PVM daemon was started";
    EXPECT_FALSE(fs::exists("Total_time")) << c.Load;
  }
}

// An energy beyond the scattering tables (8.25 MeV) ends every slave with status 407 at its
// first collision. The master notices that no slave is left, says so (with no ion there is no
// result to write), ends with a non-zero status and halts the daemon it started; nothing of
// the run stays behind.
TEST_F(BadInputTest, EnergyBeyondTheTablesEndsEverySlaveAndThenTheMaster) {
  WriteFile("case.in", pvmtest::BoronInSilicon(20, 1e7));
  pvmtest::TempDirectory pvmTmp;
  ProgramRun run({"case.in"}, {{"PVM_TMP", pvmTmp.Path()}});
  // Status -1, as when no slave can be started.
  EXPECT_EQ(run.Wait(120.0), 255);
  const std::string err = run.Err();
  EXPECT_NE(err.find("# Error: CollectIons, every slave has ended before the simulation was "
                     "complete: 0 of 20 ions collected, no results written\n"),
            std::string::npos)
      << err;
  // The slaves' reason reaches the user.
  EXPECT_NE((run.Out() + err).find("Maximum energy tabulated reached"), std::string::npos)
      << run.Out() << err;
  EXPECT_EQ(pvmtest::IonLines(run.Out()), 0);
  EXPECT_TRUE(NothingLeftRunning(pvmTmp.Path()))
      << "left running: " << ProcessesOf(pvmTmp.Path()).size() << " processes";
}

}  // namespace
