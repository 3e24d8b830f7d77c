// Bad inputs given to the built program as a user would: each ends with its own message and
// status, and leaves nothing running. Every run gets a PVM_TMP of its own, so the daemon the
// master may start, and the slaves that daemon starts, are told apart from anyone else's by that
// variable in their environment.

#include <dirent.h>
#include <unistd.h>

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

// Processes (other than this test) whose environment holds PVM_TMP=`pvmTmp`: the master, the
// daemon it started and the slaves that daemon spawned all carry it.
std::vector<int> ProcessesOf(const std::string& pvmTmp) {
  const std::string needle = "PVM_TMP=" + pvmTmp;
  std::vector<int> pids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0 || pid == getpid()) continue;
    std::ifstream environ("/proc/" + std::string(entry->d_name) + "/environ", std::ios::binary);
    std::string variable;
    while (std::getline(environ, variable, '\0')) {
      if (variable == needle) {
        pids.push_back(static_cast<int>(pid));
        break;
      }
    }
  }
  closedir(proc);
  return pids;
}

// Waits until no process of the run is left (a halted daemon takes a moment to go).
bool NothingLeftRunning(const std::string& pvmTmp, double seconds = 10.0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (ProcessesOf(pvmTmp).empty() &&
        !fs::exists(pvmTmp + "/pvmd." + std::to_string(getuid()))) {
      return true;
    }
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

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
