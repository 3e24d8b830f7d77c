// Bad inputs given to the built program as a user would: each ends with its own message and
// status, and leaves nothing running. Every run gets a PVM_TMP of its own, so the daemon the
// master may start, and the slaves that daemon starts, are told apart from anyone else's by that
// variable in their environment.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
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
// started at all. Among them the density file that the slaves would need to make the target's
// density table, missing from EDTDIR (each slave would otherwise fail in its own set-up, and the
// master only say that every slave has ended), and a misspelt keyword under --strict.
TEST_F(BadInputTest, InputErrorsEndBeforePvmWithTheirStatus) {
  pvmtest::TempDirectory emptyTables;
  const std::string noDensities = emptyTables.Path() + "/";
  struct Case {
    const char* What;
    std::string Input;  // empty: no input file is written
    int Status;
    std::string Message;
    bool FileForOutputDirectory = false;  // a file "Dcase.in" is there before the run
    std::vector<std::string> Args = {"case.in"};
    std::string DensityDirectory = {};  // EDTDIR; empty: the shared table directory
  };
  // A previous damage file cut to 1,000 of its 44,100 lines.
  std::string cut;
  for (int line = 0; line < 1000; ++line) cut += "10 -100 -100 1e-4 2\n";
  WriteFile("cut.dat", cut);
  const std::string layout = ": a previous damage file holds 100 x 21 x 21 lines of five numbers "
                             "(depth, y, z, defect density, percentage)\n";
  // The start of a damage file as the program writes it (binary): 100, 21, 21 as 32-bit
  // integers, then doubles.
  const std::int32_t shape[3] = {100, 21, 21};
  WriteFile("damage.bin", std::string(reinterpret_cast<const char*>(shape), sizeof shape) +
                              std::string(64, '\0'));
  const std::vector<Case> cases = {
      {"missing input file", "", 300, "# Error: Input::ReadParameters, Can't open case.in\n"},
      {"energy beyond the tables", pvmtest::BoronInSilicon(20, 1e7), 604,
       "# Error: ReadInput, ENERGY 1e+07 of simulation 1: an atom of the ion (B) would start "
       "with 1e+07 eV, beyond the scattering tables (below 8.25404e+06 eV)\n"},
      {"a target element beyond the loss tables",
       pvmtest::BoronInSilicon(20, 1000.0, 1, "Atom Nd 60 144.24 150 XTal 3 6 0.5 0.5 0.5 15"),
       604,
       "# Error: ReadInput, Atom Nd 60: atomic numbers of 60 or more are beyond the local "
       "inelastic loss tables, and this species takes part in collisions\n"},
      {"a damaged previous damage file",
       pvmtest::BoronInSilicon(20, 1000.0, 1, "PreviousDamageFile[ cut.dat ]"), 300,
       "# Error: Damage3D::ReadPreviousDamage, cut.dat holds 1000 of the 44100 cells" + layout},
      {"a binary previous damage file",
       pvmtest::BoronInSilicon(20, 1000.0, 1, "PreviousDamageFile[ damage.bin ]"), 300,
       "# Error: Damage3D::ReadPreviousDamage, damage.bin line 1 is not five numbers: \"d" +
           std::string(39, '?') + "...\"" + layout},
      {"a file where the output directory goes", pvmtest::BoronInSilicon(20), 301,
       "# Error: ReadInput, The output directory Dcase.in cannot be made: Not a directory\n", true},
      {"result file names too long for the file system",
       pvmtest::BoronInSilicon(20, 1000.0, 1, "HSTFile[ " + std::string(250, 'h') + " ]"), 301,
       "# Error: ReadInput, The output directory Dcase.in takes file names of at most 255 "
       "characters: HSTFile[ " + std::string(250, 'h') + " ] makes result files such as " +
           std::string(250, 'h') + "01_09.png (259 characters)\n"},
      {"unknown stopping model", pvmtest::BoronInSilicon(5, 1000.0, 1, "Stopping[ Fast ]"), 502,
       "# The stopping you can select are:\n# ?\n#  This help\n# Our\n#  Our model\n"
       "# ZBL\n#  BK stopping\n# None\n#  No stopping\n"},
      {"negative RareEvent", pvmtest::BoronInSilicon(5, 1000.0, 1, "RareEvent -1"), 402,
       "# Error: Hist::Initialize, RareEvent < 0\n"},
      {"no density files", pvmtest::BoronInSilicon(5), 300,
       "# Error: The electron density file N14.den of Si is not in EDTDIR (" + noDensities +
           "), and the density table EDT_Si of the target is made from it: set EDTDIR to the "
           "directory holding N01.den ... N92.den (data/density/ of the source tree), with a "
           "final \"/\"\n",
       false, {"case.in"}, noDensities},
      {"misspelt keyword, strict", pvmtest::BoronInSilicon(5) + "Tilt 7\n", 606,
       "# Warning: case.in, line " +
           std::to_string(pvmtest::CountLines(pvmtest::BoronInSilicon(5)) + 1) +
           ": \"Tilt\" is not a keyword and is skipped: did you mean \"Tha\"?\n"
           "# Error: --strict: 1 word(s) of case.in look like misspelt keywords (see above): "
           "correct them, or run without --strict to take them as comments\n",
       false, {"--strict", "case.in"}},
  };
  for (const Case& c : cases) {
    fs::remove("case.in");
    if (!c.Input.empty()) WriteFile("case.in", c.Input);
    fs::remove_all("Dcase.in");
    if (c.FileForOutputDirectory) WriteFile("Dcase.in", "");
    pvmtest::TempDirectory pvmTmp;
    std::vector<std::pair<std::string, std::string>> environment = {{"PVM_TMP", pvmTmp.Path()}};
    if (!c.DensityDirectory.empty()) environment.push_back({"EDTDIR", c.DensityDirectory});
    ProgramRun run(c.Args, environment);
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

// A failure that only the slaves meet (the radial density of silicon in EDTDIR is there, as the
// master checks, but damaged: the slaves read it to build the layer's density table, the master
// needs none) ends every slave. The master notices that no slave is left, says so (with no ion
// there is no result to write), ends with a non-zero status and halts the daemon it started;
// nothing of the run stays behind.
TEST_F(BadInputTest, AFailureOfEverySlaveEndsTheMaster) {
  WriteFile("case.in", pvmtest::BoronInSilicon(20));
  pvmtest::TempDirectory pvmTmp;
  pvmtest::TempDirectory densities;
  WriteFile(densities.Path() + "/N14.den", "0 1\nnot a row\n");
  ProgramRun run({"case.in"}, {{"PVM_TMP", pvmTmp.Path()}, {"EDTDIR", densities.Path() + "/"}});
  // Status -1, as when no slave can be started.
  EXPECT_EQ(run.Wait(120.0), 255);
  const std::string err = run.Err();
  EXPECT_NE(err.find("# Error: CollectIons, every slave has ended before the simulation was "
                     "complete: 0 of 20 ions collected, no results written\n"),
            std::string::npos)
      << err;
  // The slaves' reason reaches the user.
  EXPECT_NE((run.Out() + err).find("# Error: EDT1D::ReadTable, " + densities.Path() +
                                   "/N14.den line 2: "),
            std::string::npos)
      << run.Out() << err;
  EXPECT_EQ(pvmtest::IonLines(run.Out()), 0);
  EXPECT_TRUE(NothingLeftRunning(pvmTmp.Path()))
      << "left running: " << ProcessesOf(pvmTmp.Path()).size() << " processes";
}

}  // namespace
