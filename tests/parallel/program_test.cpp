// The built program as a user runs it: a master with slaves on a real PVM daemon, boron into
// silicon at 1 keV (tables in a shared directory of the build tree: the first run generates
// them in a few seconds).

#include <cstdio>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "input/species_defaults.h"
#include "parallel/pvm_test_support.h"
#include "physics/scattering_tables.h"
#include "physics/table_files.h"
#include "results/histogram.h"

namespace fs = std::filesystem;

namespace {

using pvmtest::CountLines;
using pvmtest::CountOccurrences;
using pvmtest::IonLines;
using pvmtest::ProgramRun;
using pvmtest::ReadFile;
using pvmtest::WriteFile;

const char kInput[] = "bsi.in";
const char kResults[] = "Dbsi.in";

std::string AddressFile(const std::string& pvmTmp) {
  return pvmTmp + "/pvmd." + std::to_string(getuid());
}

class ProgramTest : public ::testing::Test {
 protected:
  // The runs list their ions (standard output is a file here, which leaves them out unless
  // asked for).
  void SetUp() override {
    ASSERT_TRUE(pvmtest::DaemonRunning());
    pvmtest::UseSharedTables();
    setenv("VYRANT_ION_LINES", "on", 1);
  }
  void TearDown() override { unsetenv("VYRANT_ION_LINES"); }

  // The slaves of the master run in progress: tasks of the daemon started by another task.
  static std::vector<pvmtest::TaskInfo> Slaves() {
    std::vector<pvmtest::TaskInfo> slaves;
    for (const pvmtest::TaskInfo& t : pvmtest::DaemonTasks()) {
      if (t.Parent > 0 && fs::path(t.Executable).filename() == "vyrant") slaves.push_back(t);
    }
    return slaves;
  }

  // Waits until the master has listed `ions` ions.
  static bool WaitForIons(ProgramRun& run, int ions) {
    return run.WaitForOutput([ions](const std::string& out) { return IonLines(out) >= ions; },
                             60.0);
  }

  pvmtest::WorkDirectory dir_;
};

// Reads the profile file and returns the implanted dose it shows: the concentrations times the
// bin width [at/cm^2].
double ProfileDose(const std::string& path, int* trajectories) {
  std::istringstream in(ReadFile(path));
  std::string mark;
  double realIons = 0.0, virtualIons = 0.0, backscattered = 0.0;
  in >> mark >> *trajectories >> realIons >> virtualIons >> backscattered;
  std::vector<double> depth, conc;
  double x, c, lo, hi;
  while (in >> x >> c >> lo >> hi) {
    depth.push_back(x);
    conc.push_back(c);
  }
  if (depth.size() < 2) return 0.0;
  const double binCm = (depth[1] - depth[0]) * 1e-7;
  double sum = 0.0;
  for (double v : conc) sum += v * binCm;
  return sum;
}

// --help, -h, --version, and no argument at all (the usage, after the error line, on standard
// error).
TEST_F(ProgramTest, HelpAndVersionTouchNeitherPvmNorFiles) {
  pvmtest::TempDirectory pvmTmp;
  {
    ProgramRun run({}, {{"PVM_TMP", pvmTmp.Path()}});
    EXPECT_EQ(run.Wait(), 300 & 0xff);
    EXPECT_EQ(run.Out(), "");
    EXPECT_EQ(run.Err().rfind("# Error, I do not known the name of input file.\n\nUsage: vyrant "
                              "[--strict] INPUT_FILE [PLOT_ONLY]\n",
                              0),
              0u)
        << run.Err();
  }
  for (const char* word : {"--help", "-h", "--version"}) {
    ProgramRun run({word}, {{"PVM_TMP", pvmTmp.Path()}});
    EXPECT_EQ(run.Wait(), 0) << word;
    EXPECT_EQ(run.Err(), "") << word;
    if (std::string(word) != "--version") {
      const std::string out = run.Out();
      EXPECT_NE(out.find("Usage: vyrant [--strict] INPUT_FILE [PLOT_ONLY]"), std::string::npos);
      EXPECT_NE(out.find("TABLES3DDIR"), std::string::npos);
      EXPECT_NE(out.find("EDTDIR"), std::string::npos);
      EXPECT_NE(out.find("\"load\""), std::string::npos);
      EXPECT_NE(out.find("\"D\" followed by the file name"), std::string::npos);
    } else {
      EXPECT_EQ(run.Out(), std::string("vyrant ") + VYRANT_VERSION + "\n");
    }
  }
  EXPECT_TRUE(fs::is_empty(pvmTmp.Path()));       // no daemon was started
  EXPECT_TRUE(fs::is_empty(dir_.Path()));          // no output directory "D--help"
}

// Two slaves on "localhost", a small run: the result files, the listing and the statistics.
TEST_F(ProgramTest, TwoSlavesOnLocalhostWriteTheResults) {
  WriteFile(kInput, pvmtest::BoronInSilicon(20, 1000.0, 1, "Verbose On"));
  WriteFile("load", "localhost 2\n");
  ProgramRun run({kInput});
  ASSERT_EQ(run.Wait(), 0) << run.Err();
  const std::string out = run.Out();
  const std::string err = run.Err();

  EXPECT_NE(out.find("# Starting 2 processes in localhost"), std::string::npos);
  EXPECT_NE(out.find("CORRECT"), std::string::npos);
  EXPECT_NE(out.find("# Total slaves started : 2\n"), std::string::npos);
  EXPECT_NE(err.find("##### N_Total = 20\n"), std::string::npos);
  EXPECT_EQ(IonLines(out), 20);
  // What the slaves print reaches the master's standard output, marked with their task ids.
  EXPECT_GE(CountOccurrences(out, "] BEGIN"), 2);
  EXPECT_NE(out.find("Depth (nm)"), out.rfind("Depth (nm)"));
  EXPECT_EQ(err.find("libpvm"), std::string::npos) << err;

  // Statistics: the engine counters of the slaves arrive with each ion.
  for (const char* line : {"Mean Distance     = ", "NSimMean          = ",
                           "RotationMean      = ", "Simultaneous col. = ", "Sigma_0 = "}) {
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
  std::istringstream nsim(out.substr(out.find("NSimMean          = ") + 20));
  double atomsPerCollision = 0.0;
  nsim >> atomsPerCollision;
  EXPECT_GE(atomsPerCollision, 1.0);  // at least one partner per collision step

  // Result files.
  const std::string results = std::string(kResults) + "/";
  EXPECT_TRUE(fs::exists(results + "Parameters.out"));
  EXPECT_TRUE(fs::exists(results + "Ion.01.histo3D.bin"));
  EXPECT_EQ(fs::file_size(results + "Target.damage3D.bin"), 3 * 4 + 6 * 8 + 44100 * 8u);
  int trajectories = 0;
  const double dose = ProfileDose(results + ".Histo1D.01_01", &trajectories);
  EXPECT_EQ(trajectories, 20);
  // Every ion counts once: 1/20 of the dose per ion; the profile holds the ions that were not
  // backscattered (their share is in summary.csv) except the deepest one (bin 100, not written).
  const double ions = dose / 1e13 * 20.0;
  EXPECT_NEAR(ions, std::round(ions), 1e-3) << dose;
  const std::vector<std::string> summary = testfs::Lines(ReadFile(results + "summary.csv"));
  ASSERT_EQ(summary.size(), 2u);
  const std::vector<std::string> columns = testfs::CsvFields(summary[0]);
  const auto share = std::find(columns.begin(), columns.end(), "backscattered_share");
  ASSERT_NE(share, columns.end());
  const double backscattered =
      20.0 * std::stod(testfs::CsvFields(summary[1]).at(share - columns.begin()));
  EXPECT_NEAR(backscattered, std::round(backscattered), 1e-3);
  EXPECT_EQ(std::round(ions), 20.0 - std::round(backscattered) - 1.0) << backscattered;
  // Error bands: around the concentration and not below 0; an empty bin (there are many with
  // 20 ions) shows 0 with a band of zero width.
  {
    std::istringstream rows(ReadFile(results + ".Histo1D.01_01"));
    std::string header;
    std::getline(rows, header);
    double x, c, lo, hi;
    int empty = 0;
    while (rows >> x >> c >> lo >> hi) {
      EXPECT_GE(lo, 0.0) << x;
      EXPECT_LE(lo, c) << x;
      EXPECT_GE(hi, c) << x;
      if (c == 0.0) {
        ++empty;
        EXPECT_EQ(hi, 0.0) << x;
      }
    }
    EXPECT_GT(empty, 0);
  }
  EXPECT_TRUE(fs::exists(results + "Histo1D.01_01"));  // joined profile

  // One damage line per ion with the defects it added to the master's grid (none for an ion
  // that only struck atoms above the surface).
  const std::string ddbc = ReadFile("DDBC.dat");
  EXPECT_EQ(CountLines(ddbc), 20);
  std::istringstream lines(ddbc);
  double defects = 0.0;
  int damaging = 0;
  while (lines >> defects) {
    EXPECT_GE(defects, 0.0);
    damaging += defects > 0.0;
  }
  EXPECT_GE(damaging, 10);
  EXPECT_EQ(CountLines(ReadFile("CrossSectionOrvald_vs_Energy")), 1);
  const std::string total = ReadFile("Total_time");
  EXPECT_EQ(total.rfind(" Elapsed time : ", 0), 0u);
  EXPECT_NE(total.find(" sec.\t\tbsi.in\n"), std::string::npos);

  // The slaves worked here, not in the home directory; the test's daemon still runs.
  const char* home = std::getenv("HOME");
  if (home != nullptr) {
    EXPECT_FALSE(fs::exists(std::string(home) + "/" + kResults));
  }
  EXPECT_TRUE(fs::exists(AddressFile(pvmtest::DaemonDirectory())));
  EXPECT_TRUE(Slaves().empty());
}

// Without a daemon the master starts one, and halts it at the end; libpvm's complaints about
// the missing daemon are not shown. Two simulations: fresh slaves for each.
TEST_F(ProgramTest, OwnDaemonAndFreshSlavesForEachSimulation) {
  pvmtest::TempDirectory pvmTmp;
  WriteFile(kInput, pvmtest::BoronInSilicon(5, 1000.0, 2));
  WriteFile("load", "localhost 2\n");
  // A second argument that is not a number asks for a normal run.
  ProgramRun run({kInput, "x"}, {{"PVM_TMP", pvmTmp.Path()}});
  ASSERT_EQ(run.Wait(), 0) << run.Err();
  const std::string out = run.Out();
  EXPECT_EQ(run.Err().find("libpvm"), std::string::npos) << run.Err();
  EXPECT_EQ(CountOccurrences(out, "# Total slaves started : 2\n"), 2);
  EXPECT_EQ(IonLines(out), 10);
  // Each slave announces itself once: four different tasks.
  std::set<std::string> tasks;
  for (std::size_t at = out.find("] BEGIN"); at != std::string::npos;
       at = out.find("] BEGIN", at + 1)) {
    tasks.insert(out.substr(out.rfind("[t", at), at - out.rfind("[t", at)));
  }
  EXPECT_EQ(tasks.size(), 4u);
  EXPECT_TRUE(fs::exists(std::string(kResults) + "/.Histo1D.01_01"));
  EXPECT_TRUE(fs::exists(std::string(kResults) + "/.Histo1D.02_01"));
  EXPECT_EQ(CountLines(ReadFile("Total_time")), 1);
  EXPECT_TRUE(pvmtest::NothingLeftRunning(pvmTmp.Path())) << "the master's daemon still runs";
  // The daemon of the run's own virtual machine leaves no log behind.
  for (const auto& entry : fs::directory_iterator(pvmTmp.Path())) {
    EXPECT_NE(entry.path().filename().string().rfind("pvml.", 0), 0u) << entry.path();
  }
}

using pvmtest::IonCounters;

// More slaves than cores, each kIonsAhead ions ahead of the master: every ion is counted once,
// and the ions still in flight at the end are left out.
TEST_F(ProgramTest, SixSlavesOnTwoCoresCountEveryIonOnce) {
  const int n = 200;
  WriteFile(kInput, pvmtest::BoronInSilicon(n));
  WriteFile("load", "localhost 6\n");
  ProgramRun run({kInput});
  ASSERT_EQ(run.Wait(), 0) << run.Err();
  const std::string out = run.Out();
  EXPECT_NE(out.find("# Total slaves started : 6\n"), std::string::npos);
  std::vector<int> counters = IonCounters(out);
  std::sort(counters.begin(), counters.end());
  std::vector<int> expected(n);
  for (int k = 0; k < n; ++k) expected[k] = k + 1;
  EXPECT_EQ(counters, expected);
  EXPECT_EQ(CountLines(ReadFile("DDBC.dat")), n);
  int trajectories = 0;
  ProfileDose(std::string(kResults) + "/.Histo1D.01_01", &trajectories);
  EXPECT_EQ(trajectories, n);
  // Not a terminal: the progress display is one summary line.
  EXPECT_NE(run.Err().find("# 200 ions collected in "), std::string::npos) << run.Err();
  EXPECT_NE(run.Err().find(" kB of messages per ion\n"), std::string::npos) << run.Err();
  EXPECT_TRUE(Slaves().empty());
}

// Output to files, as in a batch job: no line per ion unless asked for, and no terminal control
// sequence (colours, cursor moves, the banner's screen clear) from the master or its slaves.
TEST_F(ProgramTest, RedirectedOutputIsPlainText) {
  WriteFile(kInput, pvmtest::BoronInSilicon(20, 1000.0, 1, "Verbose On"));
  WriteFile("load", "localhost 1\n");
  ProgramRun run({kInput}, {{"VYRANT_ION_LINES", ""}});
  ASSERT_EQ(run.Wait(), 0) << run.Err();
  const std::string out = run.Out(), err = run.Err();
  EXPECT_EQ(IonLines(out), 0);
  EXPECT_EQ(out.find('\033'), std::string::npos) << out;
  EXPECT_EQ(err.find('\033'), std::string::npos) << err;
  EXPECT_NE(out.find("# Starting 1 processes in localhost"), std::string::npos) << out;
  EXPECT_NE(out.find(" CORRECT\n"), std::string::npos) << out;
  EXPECT_NE(out.find("] # Found "), std::string::npos) << out;  // a slave's line, plain
  EXPECT_NE(err.find("# 20 ions collected in "), std::string::npos) << err;
}

// A comma-separated table without its column `name` (the run time of summary.csv, the one
// field of the result files that the clock decides).
std::string WithoutColumn(const std::string& table, const std::string& name) {
  std::istringstream in(table);
  std::string line, out;
  int column = -1;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    if (column < 0) {
      column = static_cast<int>(std::find(fields.begin(), fields.end(), name) - fields.begin());
    }
    for (int k = 0; k < static_cast<int>(fields.size()); ++k) {
      if (k != column) out += fields[k] + ",";
    }
    out += "\n";
  }
  return out;
}

// With one slave a run is repeatable, damage build-up included (full cascades at a dose that
// amorphizes the surface, so that what each ion sees of the damage changes its path): the same
// input and seeds give identical result files (but for the run time and the run id, its start
// time, in summary.csv). The second run leaves out the per-ion lines, which changes no result.
TEST_F(ProgramTest, OneSlaveRunsAreRepeatable) {
  const int n = 150;
  const std::string input =
      pvmtest::BoronInSilicon(n, 1000.0, 1, "LevelOfSimulation 2 Dose 1e16 PearsonIV On");
  for (const char* name : {"first", "second"}) {
    fs::create_directory(name);
    testfs::ScopedWorkDir work(dir_ / name);
    WriteFile(kInput, input);
    WriteFile("load", "localhost 1\n");
    const bool lines = std::string(name) == "first";
    ProgramRun run({kInput}, {{"VYRANT_ION_LINES", lines ? "on" : "off"}});
    ASSERT_EQ(run.Wait(), 0) << run.Err();
    EXPECT_EQ(IonLines(run.Out()), lines ? n : 0);
  }
  std::vector<std::string> files = {"DDBC.dat", "CrossSectionOrvald_vs_Energy"};
  for (const auto& entry : fs::directory_iterator(dir_ / ("first/" + std::string(kResults)))) {
    files.push_back(std::string(kResults) + "/" + entry.path().filename().string());
  }
  EXPECT_GE(files.size(), 10u);
  for (const std::string& f : files) {
    std::string first = ReadFile(dir_ / ("first/" + f));
    std::string second = ReadFile(dir_ / ("second/" + f));
    EXPECT_FALSE(first.empty()) << f;
    if (fs::path(f).filename() == "summary.csv") {
      ASSERT_NE(first.find("run_time_s"), std::string::npos);
      first = WithoutColumn(WithoutColumn(first, "run_time_s"), "run_id");
      second = WithoutColumn(WithoutColumn(second, "run_time_s"), "run_id");
    }
    EXPECT_TRUE(first == second) << f << " differs";
  }
  // The surface was amorphized: the damage file shows cells at 100 %.
  const std::string damage =
      ReadFile(dir_ / ("first/" + std::string(kResults) + "/Target.damage3D.bin"));
  ASSERT_EQ(damage.size(), 60 + 44100 * 8u);
  double largest = 0.0;
  for (std::size_t at = 60; at < damage.size(); at += 8) {
    double percent = 0.0;
    std::memcpy(&percent, damage.data() + at, 8);
    largest = std::max(largest, percent);
  }
  EXPECT_GT(largest, 90.0);
}

// A non-zero second argument replays the final profiles of an earlier run through gnuplot: no
// slave, no daemon, no timing line.
TEST_F(ProgramTest, PlotOnlyModeReplaysTheProfilesWithoutPvm) {
  WriteFile(kInput, pvmtest::BoronInSilicon(3));
  WriteFile("load", "localhost 1\n");
  {
    ProgramRun run({kInput});
    ASSERT_EQ(run.Wait(), 0) << run.Err();
  }
  fs::remove("Total_time");
  const std::string plotter = dir_ / "gnuplot-standin";
  WriteFile(plotter, "#!/bin/sh\ncat >> \"" + (dir_ / "plot.commands") + "\"\n");
  fs::permissions(plotter, fs::perms::owner_all);
  pvmtest::TempDirectory pvmTmp;
  ProgramRun run({kInput, "1"}, {{"PVM_TMP", pvmTmp.Path()}, {"VYRANT_GNUPLOT", plotter}});
  ASSERT_EQ(run.Wait(), 0) << run.Err();
  EXPECT_NE(run.Out().find("Implant 1. Press enter\n"), std::string::npos);
  EXPECT_EQ(run.Out().find("# Starting"), std::string::npos);
  // gnuplot outlives the program: its commands may still be on their way.
  const std::string plot = "plot \"Dbsi.in/.Histo1D.01_01\"";
  for (int i = 0; i < 500 && ReadFile("plot.commands").find(plot) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(ReadFile("plot.commands").find(plot), std::string::npos) << ReadFile("plot.commands");
  EXPECT_TRUE(fs::is_empty(pvmTmp.Path()));
  EXPECT_FALSE(fs::exists("Total_time"));

  // A damaged profile is not replayed: one line names the file and the line, the status says
  // it, and nothing is plotted (gnuplot would draw nothing, and leave an empty PostScript file).
  const std::string profile = std::string(kResults) + "/.Histo1D.01_01";
  const std::vector<std::string> rows = testfs::Lines(ReadFile(profile));
  ASSERT_EQ(rows.size(), 101u);
  std::string cut, word;
  for (int i = 0; i < 41; ++i) cut += rows[i] + "\n";
  for (int i = 0; i < 101; ++i) word += (i == 10 ? std::string("4.5 x 1 2") : rows[i]) + "\n";
  struct Damage {
    std::string Content;
    std::string Problem;
  };
  const std::string notAProfile = "; it is not a depth profile of this program\n";
  const std::vector<Damage> damages = {
      {cut, "line 42: the file ends after 40 of the 100 rows"},
      {word, "line 11: not a row of four numbers (depth, concentration, lower, upper)"},
      {"", "line 1: the header \"# trajectories real-ions virtual-ions backscattered\" is "
           "missing"}};
  for (const Damage& d : damages) {
    WriteFile(profile, d.Content);
    fs::remove("plot.commands");
    ProgramRun replay({kInput, "1"}, {{"PVM_TMP", pvmTmp.Path()}, {"VYRANT_GNUPLOT", plotter}});
    EXPECT_EQ(replay.Wait(), 300 & 255) << d.Problem;
    EXPECT_EQ(replay.Err(), "# Error: ShowFinalState1D, " + profile + " " + d.Problem + notAProfile);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ReadFile("plot.commands").find("plot \""), std::string::npos) << d.Problem;
  }
}

// Without a host list the run goes on localhost with one slave per core, and says so in one
// line.
TEST_F(ProgramTest, NoHostListRunsOneSlavePerCoreOnLocalhost) {
  pvmtest::TempDirectory pvmTmp;
  WriteFile(kInput, pvmtest::BoronInSilicon(5));
  ProgramRun run({kInput}, {{"PVM_TMP", pvmTmp.Path()}});
  ASSERT_EQ(run.Wait(), 0) << run.Err();
  const int cores = std::clamp(static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)), 1, 99);
  const std::string slaves = std::to_string(cores) + (cores == 1 ? " slave" : " slaves");
  EXPECT_EQ(CountOccurrences(run.Out(), "# No host list \"load\" here: " + slaves +
                                            " on localhost, one per core\n"),
            1)
      << run.Out();
  EXPECT_NE(run.Out().find("# Total slaves started : " + std::to_string(cores) + "\n"),
            std::string::npos);
  EXPECT_EQ(IonLines(run.Out()), 5);
  EXPECT_TRUE(pvmtest::NothingLeftRunning(pvmTmp.Path()));
}

// No slave starts: status -1 after leaving PVM, and the daemon the master started is halted.
TEST_F(ProgramTest, NoSlaveStartedEndsWithStatusMinusOne) {
  pvmtest::TempDirectory pvmTmp;
  WriteFile(kInput, pvmtest::BoronInSilicon(5));
  WriteFile("load", "nosuchhost.invalid 2\n");
  ProgramRun run({kInput}, {{"PVM_TMP", pvmTmp.Path()}});
  EXPECT_EQ(run.Wait(), 255);
  // (Why the host cannot join depends on the machine: an unknown name, or this host's own
  // name on a loopback address.)
  const std::string err = run.Err();
  EXPECT_EQ(err.rfind("# Host nosuchhost.invalid cannot join: ", 0), 0u) << err;
  EXPECT_EQ(CountLines(err), 4) << err;
  EXPECT_NE(err.find("\n\n\tUnknown host\n# Error: StartSlaves, no slave could be started: 0 of 2 "
                     "requested slaves ran\n"),
            std::string::npos)
      << err;
  const std::string out = run.Out();
  EXPECT_NE(out.find("# Starting 2 processes in nosuchhost.invalid ERROR"),
            std::string::npos);
  EXPECT_NE(out.find("# Total slaves started : 0\n"), std::string::npos);
  EXPECT_TRUE(pvmtest::NothingLeftRunning(pvmTmp.Path()));
  EXPECT_FALSE(fs::exists("Total_time"));
}

// Fewer slaves than the host list asks for (a host that cannot join): the run says which hosts
// and how many slaves run, completes every ion with the others, ends with "1 of 2 requested
// slaves ran" and status 506 (complete results, fewer slaves).
TEST_F(ProgramTest, FewerSlavesThanAskedCompleteWithTheirOwnStatus) {
  pvmtest::TempDirectory pvmTmp;
  WriteFile(kInput, pvmtest::BoronInSilicon(20));
  WriteFile("load", "localhost 1\nnosuchhost.invalid 1\n");
  ProgramRun run({kInput}, {{"PVM_TMP", pvmTmp.Path()}});
  EXPECT_EQ(run.Wait(), 506 & 255) << run.Err();
  EXPECT_NE(run.Out().find("# Slaves running: 1 on localhost (1 of 2 requested)\n"),
            std::string::npos)
      << run.Out();
  EXPECT_EQ(IonLines(run.Out()), 20);
  EXPECT_NE(run.Err().find("\n\tUnknown host\n"), std::string::npos) << run.Err();
  EXPECT_NE(run.Err().find("# 1 of 2 requested slaves ran\n# The results are complete, but fewer "
                           "slaves ran than \"load\" asks for (status 506)\n"),
            std::string::npos)
      << run.Err();
  EXPECT_EQ(CountLines(ReadFile("Total_time")), 1);
  EXPECT_TRUE(pvmtest::NothingLeftRunning(pvmTmp.Path()));
}

// A daemon that was killed leaves its address file and its socket behind; no daemon answers
// there. The run says so in one line, removes both and starts a daemon of its own, which it
// halts at the end.
TEST_F(ProgramTest, StaleDaemonFileIsReplacedByAFreshDaemon) {
  pvmtest::TempDirectory pvmTmp;
  const std::string address = AddressFile(pvmTmp.Path());
  const std::string socketPath = pvmTmp.Path() + "/pvmtmp999999.0";
  {
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    std::snprintf(local.sun_path, sizeof local.sun_path, "%s", socketPath.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    close(fd);  // the socket file stays, and nobody listens
  }
  WriteFile(address, socketPath + "\n");
  WriteFile(kInput, pvmtest::BoronInSilicon(5));
  WriteFile("load", "localhost 1\n");
  ProgramRun run({kInput}, {{"PVM_TMP", pvmTmp.Path()}});
  ASSERT_EQ(run.Wait(), 0) << run.Err();
  EXPECT_EQ(CountOccurrences(run.Out(),
                              "# No PVM daemon answers at " + address + ": stale file removed\n"),
            1)
      << run.Out();
  EXPECT_EQ(IonLines(run.Out()), 5);
  EXPECT_FALSE(fs::exists(address));
  EXPECT_FALSE(fs::exists(socketPath));
  EXPECT_TRUE(pvmtest::NothingLeftRunning(pvmTmp.Path()));
}

// Makes a socket file at `path` that nobody listens at, as a task that was killed leaves.
void MakeStaleSocket(const std::string& path) {
  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  std::snprintf(local.sun_path, sizeof local.sun_path, "%s", path.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return;
  bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  close(fd);
}

// The socket files PVM's tasks make in `directory` ("pvmtmp<pid>.<n>").
std::set<std::string> TaskSockets(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("pvmtmp", 0) == 0) names.insert(name);
  }
  return names;
}

// A task that was killed leaves its socket "pvmtmp<pid>.1" in PVM's temporary directory; a later
// task that gets the same process id could not bind its own, and master and slaves waited for
// each other for ever with no ion collected. Stale sockets for the next few thousand process
// ids, in the temporary directory of the test's daemon or in the PVM_TMP of a run that starts
// its own: the run still collects every ion, and leaves no socket of its own behind.
TEST_F(ProgramTest, StaleSocketsOfLaterProcessIdsNeverBlockARun) {
  constexpr int kStaleIds = 3000;
  for (const bool ownDaemon : {false, true}) {
    pvmtest::WorkDirectory dir;
    pvmtest::TempDirectory pvmTmp;
    const std::string sockets = ownDaemon ? pvmTmp.Path() : pvmtest::DaemonDirectory();
    const std::set<std::string> existing = TaskSockets(sockets);  // the daemon's own
    const int pidMax = std::stoi(ReadFile("/proc/sys/kernel/pid_max"));
    const int last = std::stoi(ReadFile("/proc/sys/kernel/ns_last_pid"));
    for (int k = 1; k <= kStaleIds; ++k) {
      const int pid = (last + k) % pidMax;
      char name[64];
      std::snprintf(name, sizeof name, "/pvmtmp%06d.%d", pid, k % 2 == 0 ? 1 : 2);
      MakeStaleSocket(sockets + name);
      std::snprintf(name, sizeof name, "/pvmtmp%06d.1", pid);
      MakeStaleSocket(sockets + name);
    }
    std::set<std::string> stale;
    for (const std::string& name : TaskSockets(sockets)) {
      if (existing.count(name) == 0) stale.insert(name);
    }
    ASSERT_GE(stale.size(), static_cast<std::size_t>(kStaleIds));
    WriteFile(kInput, pvmtest::BoronInSilicon(100));
    WriteFile("load", "localhost 2\n");
    std::vector<std::pair<std::string, std::string>> environment;
    if (ownDaemon) environment.emplace_back("PVM_TMP", pvmTmp.Path());
    ProgramRun run({kInput}, environment);
    const int status = run.Wait(60.0);
    std::set<std::string> left;  // the stale sockets still there, and any the run left
    for (const std::string& name : TaskSockets(sockets)) {
      if (existing.count(name) == 0) left.insert(name);
    }
    for (const std::string& name : left) fs::remove(sockets + "/" + name);
    ASSERT_EQ(status, 0) << ownDaemon << "\n" << run.Err();
    EXPECT_EQ(IonLines(run.Out()), 100) << ownDaemon;
    EXPECT_EQ(run.Out().find("Address already in use"), std::string::npos) << run.Out();
    for (const std::string& name : left) {
      EXPECT_EQ(stale.count(name), 1u) << name << " left by the run";
    }
    if (ownDaemon) {
      EXPECT_TRUE(pvmtest::NothingLeftRunning(pvmTmp.Path()));
    }
  }
}

// Nothing of a run outlives its master by more than a few seconds, however the master ends:
// SIGTERM while every slave is stopped (SIGSTOP) still ends the run at once with the results of
// the ions collected; after SIGKILL of the master, or two interrupts within a few milliseconds,
// the run's guard kills the slaves and halts the run's daemon; a slave stopped during a run that
// completes is killed with the run. With the run's own daemon and with one the user started.
TEST_F(ProgramTest, NothingOfTheRunOutlivesItsMaster) {
  enum class Fault { TermWithSlavesStopped, KillMaster, TwoQuickInterrupts, OneSlaveStopped };
  struct Case {
    Fault What;
    bool OwnDaemon;
    int Status;  // as the shell sees it; -1: ended by a signal
  };
  const Case cases[] = {
      {Fault::TermWithSlavesStopped, true, 128 + SIGTERM},
      {Fault::TermWithSlavesStopped, false, 128 + SIGTERM},
      {Fault::KillMaster, true, -1},
      {Fault::KillMaster, false, -1},
      {Fault::TwoQuickInterrupts, true, -1},
      {Fault::OneSlaveStopped, true, 0},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(static_cast<int>(c.What)) + " own daemon " +
                             std::to_string(c.OwnDaemon);
    pvmtest::WorkDirectory dir;
    pvmtest::TempDirectory pvmTmp;
    const int ions = c.What == Fault::OneSlaveStopped ? 300 : 5000;
    WriteFile(kInput, pvmtest::BoronInSilicon(ions));
    WriteFile("load", "localhost 2\n");
    std::vector<std::pair<std::string, std::string>> environment;
    if (c.OwnDaemon) environment.emplace_back("PVM_TMP", pvmTmp.Path());
    ProgramRun run({kInput}, environment);
    ASSERT_TRUE(WaitForIons(run, 10)) << what << "\n" << run.Err();
    // The slaves as their processes: the environment of each names the run's PVM_TMP.
    std::vector<int> slaves;
    for (int pid : pvmtest::ProcessesOf(c.OwnDaemon ? pvmTmp.Path() : pvmtest::DaemonDirectory())) {
      if (pid != run.Pid() && ReadFile("/proc/" + std::to_string(pid) + "/comm") == "vyrant\n" &&
          ReadFile("/proc/" + std::to_string(pid) + "/environ").find("PVMEPID=") !=
              std::string::npos) {
        slaves.push_back(pid);
      }
    }
    ASSERT_EQ(slaves.size(), 2u) << what;
    const auto start = std::chrono::steady_clock::now();
    switch (c.What) {
      case Fault::TermWithSlavesStopped:
        for (int pid : slaves) kill(pid, SIGSTOP);
        run.Signal(SIGTERM);
        break;
      case Fault::KillMaster:
        run.Signal(SIGKILL);
        break;
      case Fault::TwoQuickInterrupts:
        run.Signal(SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        run.Signal(SIGINT);
        break;
      case Fault::OneSlaveStopped:
        kill(slaves[0], SIGSTOP);
        break;
    }
    EXPECT_EQ(run.Wait(60.0), c.Status) << what << "\n" << run.Err();
    if (c.What != Fault::OneSlaveStopped) {
      EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                10.0)
          << what;
    }
    if (c.Status >= 0) {
      // The handler writes its line at once, wherever the listing is: take it out again.
      std::string out = run.Out();
      const std::string notice = "Exiting PVM processes: be patient\n";
      if (out.find(notice) != std::string::npos) out.erase(out.find(notice), notice.size());
      EXPECT_TRUE(fs::exists(std::string(kResults) + "/.Histo1D.01_01")) << what;
      EXPECT_EQ(CountLines(ReadFile("DDBC.dat")), IonLines(out)) << what;
    }
    if (c.What == Fault::OneSlaveStopped) {
      EXPECT_EQ(IonLines(run.Out()), ions);
    }
    // Gone within a few seconds: the slaves (stopped ones too), and the run's daemon, guard and
    // directory.
    bool slavesGone = false;
    for (int i = 0; i < 500 && !slavesGone; ++i) {
      slavesGone = std::none_of(slaves.begin(), slaves.end(), [](int pid) {
        const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        return !stat.empty() && stat.find(") Z ") == std::string::npos;
      });
      if (!slavesGone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(slavesGone) << what;
    if (c.OwnDaemon) {
      EXPECT_TRUE(pvmtest::NothingLeftRunning(pvmTmp.Path(), 5.0))
          << what << ": " << pvmtest::ProcessesOf(pvmTmp.Path()).size() << " processes left";
    }
    // A slave left behind would spoil the next cases: end it (only if it is still that slave).
    for (int pid : slaves) {
      const std::string environment = ReadFile("/proc/" + std::to_string(pid) + "/environ");
      if (environment.find("PVMEPID=" + std::to_string(pid) + '\0') != std::string::npos) {
        kill(pid, SIGKILL);
      }
    }
  }
}

// Runs at once. Two runs that each start a daemon get a virtual machine each: the one that
// ends first halts only its own, and the other goes on. A run started in a directory where
// another run works is refused before it writes anything, and the working run goes on.
TEST_F(ProgramTest, RunsAtOnceNeitherHaltNorMixEachOther) {
  pvmtest::TempDirectory pvmTmp;  // shared by the runs: no daemon in it at first
  const std::vector<std::pair<std::string, std::string>> environment = {
      {"PVM_TMP", pvmTmp.Path()}};
  WriteFile(kInput, pvmtest::BoronInSilicon(5000));
  WriteFile("load", "localhost 1\n");
  ProgramRun first({kInput}, environment);
  ASSERT_TRUE(WaitForIons(first, 5)) << first.Err();

  {
    pvmtest::WorkDirectory other;
    WriteFile(kInput, pvmtest::BoronInSilicon(5));
    WriteFile("load", "localhost 1\n");
    ProgramRun second({kInput}, environment);
    ASSERT_EQ(second.Wait(), 0) << second.Err();
    EXPECT_EQ(IonLines(second.Out()), 5);
  }

  const std::string parameters = ReadFile(std::string(kResults) + "/Parameters.out");
  WriteFile("load", "localhost 2\n");
  ProgramRun third({kInput, "0"}, environment);
  EXPECT_EQ(third.Wait(), 505 & 255);
  EXPECT_EQ(third.Err(), "# Error: Another run (process " + std::to_string(first.Pid()) +
                             ") works in this directory; its Total_time, DDBC.dat and "
                             "CrossSectionOrvald_vs_Energy would mix with this run's: start "
                             "this run in another directory\n");
  EXPECT_EQ(third.Out().find("# Starting"), std::string::npos);
  EXPECT_EQ(ReadFile(std::string(kResults) + "/Parameters.out"), parameters);

  // The first run has gone on all along; an interrupt ends it with its results.
  const int before = IonLines(first.Out());
  ASSERT_TRUE(WaitForIons(first, before + 5)) << first.Err();
  first.Signal(SIGINT);
  EXPECT_EQ(first.Wait(), 128 + SIGINT) << first.Err();
  EXPECT_TRUE(fs::exists(std::string(kResults) + "/.Histo1D.01_01"));
  EXPECT_EQ(CountLines(ReadFile("Total_time")), 1);
  EXPECT_TRUE(pvmtest::NothingLeftRunning(pvmTmp.Path()));
}

// libpvm ends a root process that has no PVM_ALLOW_ROOT with a page of text; the master says
// what to do in one line and ends as when no slave can be started.
TEST_F(ProgramTest, RootWithoutPvmAllowRootGetsOneClearLine) {
  if (geteuid() != 0) GTEST_SKIP() << "only for the root user";
  pvmtest::TempDirectory pvmTmp;
  WriteFile(kInput, pvmtest::BoronInSilicon(5));
  WriteFile("load", "localhost 2\n");
  ProgramRun run({kInput}, {{"PVM_TMP", pvmTmp.Path()}, {"PVM_ALLOW_ROOT", ""}});
  EXPECT_EQ(run.Wait(), 255);
  EXPECT_EQ(run.Err(),
            "# Error: PVM refuses to run as root; set PVM_ALLOW_ROOT=1 in the environment to "
            "allow it\n");
  EXPECT_TRUE(fs::is_empty(pvmTmp.Path()));
}

TEST_F(ProgramTest, EmptySimulationListIsAnInputError) {
  pvmtest::TempDirectory pvmTmp;
  WriteFile(kInput, pvmtest::BoronInSilicon(5, 1000.0, 1, "Dose 0 DoseSplitting On"));
  WriteFile("load", "localhost 2\n");
  ProgramRun run({kInput}, {{"PVM_TMP", pvmTmp.Path()}});
  EXPECT_EQ(run.Wait(), 504 & 255);
  EXPECT_NE(run.Err().find("# Error: ReadInput, No simulation to run"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(pvmTmp.Path()));
}

// A first interrupt, from the terminal (SIGINT), from kill or a batch scheduler (SIGTERM) or
// from a lost terminal (SIGHUP): the simulation in progress is finished and saved, the rest
// skipped, the join and the timing line still written, and the status (128 + the signal's
// number) tells that the run was cut short. What the run started ends with it: its slaves, and
// the daemon it started (the SIGTERM and SIGHUP runs start their own).
TEST_F(ProgramTest, InterruptFinishesTheSimulationAndSkipsTheRest) {
  struct Case {
    int Signal;
    bool OwnDaemon;
  };
  for (const Case c : {Case{SIGINT, false}, Case{SIGTERM, true}, Case{SIGHUP, true}}) {
    pvmtest::WorkDirectory dir;
    pvmtest::TempDirectory pvmTmp;
    WriteFile(kInput, pvmtest::BoronInSilicon(5000, 1000.0, 2));
    WriteFile("load", "localhost 2\n");
    std::vector<std::pair<std::string, std::string>> environment;
    if (c.OwnDaemon) environment.emplace_back("PVM_TMP", pvmTmp.Path());
    ProgramRun run({kInput}, environment);
    ASSERT_TRUE(WaitForIons(run, 10)) << run.Err();
    run.Signal(c.Signal);
    ASSERT_EQ(run.Wait(), 128 + c.Signal) << c.Signal << "\n" << run.Err();
    // The handler writes its line at once, wherever the listing is: take it out again.
    std::string out = run.Out();
    const std::string notice = "Exiting PVM processes: be patient\n";
    ASSERT_NE(out.find(notice), std::string::npos) << c.Signal;
    out.erase(out.find(notice), notice.size());
    EXPECT_NE(run.Err().find("# Interrupted by signal " + std::to_string(c.Signal) +
                             ": the results hold the ions collected before it\n"),
              std::string::npos)
        << run.Err();
    EXPECT_EQ(CountOccurrences(out, "# Total slaves started"), 1);
    const int ions = IonLines(out);
    EXPECT_LT(ions, 5000);
    EXPECT_EQ(CountLines(ReadFile("DDBC.dat")), ions) << c.Signal;
    int trajectories = 0;
    ProfileDose(std::string(kResults) + "/.Histo1D.01_01", &trajectories);
    EXPECT_EQ(trajectories, 5000) << c.Signal;  // the final profile, scaled to the full dose
    EXPECT_TRUE(fs::exists(std::string(kResults) + "/Ion.01.histo3D.bin"));
    EXPECT_FALSE(fs::exists(std::string(kResults) + "/.Histo1D.02_01"));
    EXPECT_TRUE(fs::exists(std::string(kResults) + "/Histo1D.01_01"));
    EXPECT_EQ(CountLines(ReadFile("Total_time")), 1);
    EXPECT_TRUE(Slaves().empty());
    if (c.OwnDaemon) {
      EXPECT_TRUE(pvmtest::NothingLeftRunning(pvmTmp.Path())) << c.Signal;
    }
  }
}

// An interrupt never publishes another run's profile. The output directory holds the final
// profiles of both simulations of an earlier run; this run is interrupted before its first
// simulation has collected an ion, or during it. The simulations that wrote no results in this
// run get no joined profile (it would be the earlier run's, freshly dated), their files stay as
// they were, and standard error says so.
TEST_F(ProgramTest, AnInterruptNeverPublishesAnotherRunsProfile) {
  struct Case {
    const char* When;
    int Ions;  // ions listed before the signal; 0: as soon as the banner is shown
  };
  std::string earlier = "# 7 0.7 7 0\n";
  for (int i = 0; i < 100; ++i) earlier += std::to_string(i) + " 1e+20 9e+19 1.1e+20\n";
  for (const Case c : {Case{"at the start", 0}, Case{"during simulation 1", 10}}) {
    pvmtest::WorkDirectory dir;
    pvmtest::TempDirectory pvmTmp;
    WriteFile(kInput, pvmtest::BoronInSilicon(5000, 1000.0, 2));
    WriteFile("load", "localhost 2\n");
    fs::create_directory(kResults);
    const std::string results = std::string(kResults) + "/";
    WriteFile(results + ".Histo1D.01_01", earlier);
    WriteFile(results + ".Histo1D.02_01", earlier);
    ProgramRun run({kInput}, {{"PVM_TMP", pvmTmp.Path()}});
    if (c.Ions == 0) {
      ASSERT_TRUE(run.WaitForOutput(
          [](const std::string& out) { return out.find("[VYR]") != std::string::npos; }, 60.0));
    } else {
      ASSERT_TRUE(WaitForIons(run, c.Ions)) << run.Err();
    }
    run.Signal(SIGTERM);
    ASSERT_EQ(run.Wait(), 128 + SIGTERM) << c.When << "\n" << run.Err();
    const bool collected = IonLines(run.Out()) > 0;
    EXPECT_EQ(collected, c.Ions > 0) << c.When;
    EXPECT_FALSE(fs::exists(results + "Histo1D.02_01")) << c.When;
    EXPECT_EQ(ReadFile(results + ".Histo1D.02_01"), earlier) << c.When;
    EXPECT_EQ(fs::exists(results + "Histo1D.01_01"), collected) << c.When;
    EXPECT_EQ(ReadFile(results + ".Histo1D.01_01") == earlier, !collected) << c.When;
    EXPECT_NE(run.Err().find(collected ? "# JoinSplitting, simulation 2 did not run: its "
                                         "profiles in the output directory are of an earlier run "
                                         "and are not joined\n"
                                       : "# JoinSplitting, simulations 1 to 2 did not run: their "
                                         "profiles in the output directory are of an earlier run "
                                         "and are not joined\n"),
              std::string::npos)
        << c.When << "\n"
        << run.Err();
    EXPECT_TRUE(pvmtest::NothingLeftRunning(pvmTmp.Path())) << c.When;
  }
}

// A full disk, or a file-size limit ("ulimit -f", which would end the program with SIGXFSZ
// at the first write past it): a result file that cannot be written whole ends the run with
// status 301 and a message naming it; the file keeps what it held (here: nothing), no temporary
// file is left, the slaves are ended, and no "Total_time" line claims a complete run. A line
// that cannot be appended ends the run the same way, and the file keeps its length.
TEST_F(ProgramTest, AFullDiskEndsTheRunNamingTheFile) {
  struct Case {
    long Limit;            // bytes
    std::string Existing;  // content of DDBC.dat before the run
    std::string Unwritten;  // the result file that could not be written
    std::string Message;
  };
  const std::vector<Case> cases = {
      // Below the damage file (352,860 bytes).
      {200000, "", "Target.damage3D.bin",
       "# I can't write in Dbsi.in/Target.damage3D.bin: File too large\n"},
      // 500 blocks of 1 kB: the damage file fits, the 3D histogram (1,000,060 bytes) does not.
      {512000, "", "Ion.01.histo3D.bin",
       "# Error: Histo3D::Save, Can't write Dbsi.in/Ion.01.histo3D.bin: File too large\n"},
      {200000, std::string(200000, '\n'), "Target.damage3D.bin",
       "# Error: Simulation::CollectIon, Can't append to DDBC.dat: File too large\n"}};
  for (const Case& c : cases) {
    pvmtest::WorkDirectory dir;
    pvmtest::TempDirectory pvmTmp;
    WriteFile(kInput, pvmtest::BoronInSilicon(20));
    WriteFile("load", "localhost 2\n");
    if (!c.Existing.empty()) WriteFile("DDBC.dat", c.Existing);
    ProgramRun run({kInput}, {{"PVM_TMP", pvmTmp.Path()}}, VYRANT_BINARY, c.Limit);
    EXPECT_EQ(run.Wait(), 301 & 255) << c.Unwritten << "\n" << run.Err();
    EXPECT_NE(run.Err().find(c.Message), std::string::npos) << run.Err();
    EXPECT_FALSE(fs::exists(std::string(kResults) + "/" + c.Unwritten));
    for (const auto& entry : fs::directory_iterator(kResults)) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
    if (c.Existing.empty()) {
      EXPECT_EQ(CountLines(ReadFile("DDBC.dat")), 20);  // every ion collected
    } else {
      EXPECT_EQ(ReadFile("DDBC.dat"), c.Existing);  // the failed line taken back
    }
    EXPECT_FALSE(fs::exists("Total_time"));
    EXPECT_TRUE(pvmtest::NothingLeftRunning(pvmTmp.Path())) << c.Unwritten;
  }
}

// Table files that are damaged (the right size, one bit changed), cut short, empty, or written
// before tables had a header are not used: each is named in one line with the reason, made
// again and replaced, and the run goes on.
TEST_F(ProgramTest, DamagedTablesAreMadeAgain) {
  WriteFile(kInput, pvmtest::BoronInSilicon(3));
  WriteFile("load", "localhost 1\n");
  {
    ProgramRun run({kInput});  // makes the tables of the shared directory when missing
    ASSERT_EQ(run.Wait(), 0) << run.Err();
  }
  testfs::TempDir tables("vyrant-tables-");
  for (const auto& entry : fs::directory_iterator(std::getenv("TABLES3DDIR"))) {
    fs::copy(entry.path(), tables / entry.path().filename().string(),
             fs::copy_options::copy_symlinks);
  }
  enum class Harm { FlipBit, Empty, Cut, NoHeader };
  struct Damage {
    std::string File;
    TableKind Kind;
    std::uint32_t Version;
    Harm How;
  };
  char boronStopping[64];  // named by boron's default reference radius
  std::snprintf(boronStopping, sizeof boronStopping, "InelNonLocal05_02_00_%4.2f.dat",
                DefaultRS0(5));
  const std::vector<Damage> damages = {
      {"Zel0514_v3.lit", TableKind::ScatteringBinary, kScatteringTableVersion, Harm::FlipBit},
      {boronStopping, TableKind::Stopping, kStoppingTableVersion, Harm::NoHeader},
      {"InelLocal_05_14.dat", TableKind::LocalLoss, kLocalLossTableVersion, Harm::Cut},
      {"EDT_Si.lit", TableKind::Density3D, kDensityTableVersion, Harm::Empty}};
  std::vector<std::string> reasons;
  for (const Damage& d : damages) {
    // By name as well: a listing of a directory in which another test renames a table into place
    // may miss that entry.
    fs::copy_file(fs::path(std::getenv("TABLES3DDIR")) / d.File, tables / d.File,
                  fs::copy_options::overwrite_existing);
    std::string content = tables.Read(d.File);
    ASSERT_GT(content.size(), 1000u) << d.File;
    const std::size_t payload = content.size() - kTableHeaderBytes;
    switch (d.How) {
      case Harm::FlipBit:
        content[content.size() / 2] ^= 0x04;
        reasons.push_back("checksum mismatch");
        break;
      case Harm::Empty:
        content.clear();
        reasons.push_back("empty file");
        break;
      case Harm::Cut:
        content.resize(content.size() - 8);
        reasons.push_back(std::to_string(payload - 8) + " bytes of table, " +
                          std::to_string(payload) + " expected");
        break;
      case Harm::NoHeader:
        content.erase(0, kTableHeaderBytes);
        reasons.push_back("no table header: an older or foreign file");
        break;
    }
    tables.Write(d.File, content);
  }

  ProgramRun run({kInput}, {{"TABLES3DDIR", tables.Path()}, {"EDTDIR", tables.Path()}});
  ASSERT_EQ(run.Wait(), 0) << run.Err();
  EXPECT_EQ(IonLines(run.Out()), 3);
  for (std::size_t i = 0; i < damages.size(); ++i) {
    const Damage& d = damages[i];
    EXPECT_EQ(CountOccurrences(run.Out(), "# Table " + tables.Path() + d.File +
                                               " is not usable (" + reasons[i] +
                                               "): it is made again\n"),
              1)
        << d.File << "\n"
        << run.Out();
    std::vector<char> payload;
    EXPECT_EQ(ReadTableFile(tables / d.File, d.Kind, d.Version, 0, &payload, nullptr),
              TableRead::Usable)
        << d.File;
  }
}

// A damaged isolated-atom density file is never read in part: a row that is not two numbers
// ends the run naming the file and the line. A 3D density table made from one version of the
// file is made again once the file has changed (here: repaired), not used as it was.
TEST_F(ProgramTest, DensityFilesAreReadWholeAndTheirTablesFollowThem) {
  WriteFile(kInput, pvmtest::BoronInSilicon(3));
  WriteFile("load", "localhost 1\n");
  pvmtest::TempDirectory densities;
  const std::string data = std::string(VYRANT_SOURCE_DIR) + "/data/density/";
  fs::copy_file(data + "N05.den", densities.Path() + "/N05.den");
  const std::string silicon = ReadFile(data + "N14.den");
  const std::vector<std::string> rows = testfs::Lines(silicon);
  ASSERT_GT(rows.size(), 700u);
  std::string damaged, shorter;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    damaged += (i == 398 ? rows[i].substr(0, 20) + "x" : rows[i]) + "\n";
    if (i < 500) shorter += rows[i] + "\n";
  }
  const std::string file = densities.Path() + "/N14.den";
  const std::vector<std::pair<std::string, std::string>> environment = {
      {"EDTDIR", densities.Path() + "/"}};

  WriteFile(file, damaged);
  {
    ProgramRun run({kInput}, environment);
    EXPECT_EQ(run.Wait(120.0), 255);
    EXPECT_NE(run.Out().find("# Error: EDT1D::ReadTable, " + file + " line 399: \"" +
                             rows[398].substr(0, 20) + "x\" is not a row of two numbers \"r rho\""),
              std::string::npos)
        << run.Out();
    EXPECT_FALSE(fs::exists(densities.Path() + "/EDT_Si.lit"));
  }
  // A table made from a file that differs from the one there now is not used.
  WriteFile(file, shorter);
  {
    ProgramRun run({kInput}, environment);
    ASSERT_EQ(run.Wait(120.0), 0) << run.Err();
    EXPECT_TRUE(fs::exists(densities.Path() + "/EDT_Si.lit"));
  }
  WriteFile(file, silicon);
  {
    ProgramRun run({kInput}, environment);
    ASSERT_EQ(run.Wait(120.0), 0) << run.Err();
    EXPECT_EQ(CountOccurrences(run.Out(), "# Table " + densities.Path() +
                                              "/EDT_Si.lit is not usable (N14.den has changed "
                                              "since the table was made from it): it is made "
                                              "again\n"),
              1)
        << run.Out();
    EXPECT_EQ(CountOccurrences(run.Out(), "ND = " + std::to_string(rows.size() - 1)), 1)
        << run.Out();
  }
}

// A layer without sites is diamond of the first species nobody implants, in the master and in
// every slave alike: the runs complete, and each process lists the same default sites.
TEST_F(ProgramTest, ALayerWithoutSitesIsTheSameDefaultInEveryProcess) {
  struct Case {
    std::string Input;
    std::string Site;  // as the layer listing shows it
    int Sites;         // of that species, in all layers
  };
  const std::vector<Case> cases = {
      // The default atoms: silicon (species 2) under boron.
      {"ENERGY 1000 NumberOfImplants 10 Verbose On", "    Atom 2 : FACE CENTERED(", 2},
      // Boron (species 2) into a layer of silicon, then a second layer without sites: silicon.
      {"Atom Si 14 28.086 519 Atom B 5 11.009 1400 Projectiles 2 0 ENERGY 1000 "
       "NumberOfImplants 10 Verbose On XTal 1 6 0 0 0 15 XTal 1 6 0.25 0.25 0.25 15 XMax 20 "
       "NextLayer XMin 20",
       "    Atom 1 : FACE CENTERED(", 4}};
  for (const Case& c : cases) {
    pvmtest::WorkDirectory dir;
    WriteFile(kInput, c.Input + "\n");
    WriteFile("load", "localhost 2\n");
    ProgramRun run({kInput});
    ASSERT_EQ(run.Wait(), 0) << c.Input << "\n" << run.Err();
    EXPECT_EQ(IonLines(run.Out()), 10) << c.Input;
    // Listed by the master and by each of the two slaves (their lines marked with their ids).
    EXPECT_EQ(CountOccurrences(run.Out(), c.Site), 3 * c.Sites) << c.Input << run.Out();
    EXPECT_EQ(CountOccurrences(run.Out(), "] " + c.Site), 2 * c.Sites) << c.Input;
  }
}

// Rare-event splitting with split depths far above the profile (RareEvent 6, 19 depths within
// the first 10 A) would double every copy at every depth: half a million copies per ion. Each
// ion makes at most kMaxIonCopies, with a warning at the end of the simulation; the weights
// still add up to the dose.
TEST_F(ProgramTest, RareEventCopiesOfOneIonAreCapped) {
  const int n = 4;
  WriteFile(kInput, pvmtest::BoronInSilicon(n, 1000.0, 1, "RareEvent 6 MaxDepth 10"));
  WriteFile("load", "localhost 2\n");
  ProgramRun run({kInput});
  ASSERT_EQ(run.Wait(120.0), 0) << run.Err();
  const std::vector<int> counters = IonCounters(run.Out());
  int largest = 0;
  for (int ion = 1; ion <= n; ++ion) {
    const int copies = static_cast<int>(std::count(counters.begin(), counters.end(), ion));
    EXPECT_GE(copies, 1) << ion;
    largest = std::max(largest, copies);
  }
  EXPECT_EQ(largest, kMaxIonCopies);
  EXPECT_NE(run.Err().find(" of 4 ions reached 1000 copies, the most one ion may make: their "
                           "copies split no further"),
            std::string::npos)
      << run.Err();
  int trajectories = 0;
  const double dose = ProfileDose(std::string(kResults) + "/.Histo1D.01_01", &trajectories);
  EXPECT_LE(dose, 1e13 * (1.0 + 1e-6));
}

// A slave that dies is reported; the other one collects the remaining ions. Every ion is
// merged exactly once.
TEST_F(ProgramTest, KilledSlaveIsReportedAndTheOtherFinishes) {
  const int n = 300;
  WriteFile(kInput, pvmtest::BoronInSilicon(n));
  WriteFile("load", "localhost 2\n");
  ProgramRun run({kInput});
  ASSERT_TRUE(WaitForIons(run, 20)) << run.Err();
  const std::vector<pvmtest::TaskInfo> slaves = Slaves();
  ASSERT_EQ(slaves.size(), 2u);
  ASSERT_EQ(kill(slaves[0].Pid, SIGKILL), 0);
  ASSERT_EQ(run.Wait(), 0) << run.Err();
  char name[32];
  std::snprintf(name, sizeof name, "t%x", static_cast<unsigned>(slaves[0].Tid));
  EXPECT_NE(run.Err().find(std::string("# Slave ") + name + " has ended; 1 slaves left\n"),
            std::string::npos)
      << run.Err();
  EXPECT_EQ(IonLines(run.Out()), n);
  EXPECT_EQ(CountLines(ReadFile("DDBC.dat")), n);
  int trajectories = 0;
  const double dose = ProfileDose(std::string(kResults) + "/.Histo1D.01_01", &trajectories);
  EXPECT_LE(dose, 1e13 * (1.0 + 1e-6));
  EXPECT_TRUE(Slaves().empty());
}

// When every slave has died the master says so, writes what it has, and ends with status -1.
TEST_F(ProgramTest, NoSlaveLeftEndsWithAnErrorAndTheResultsSoFar) {
  WriteFile(kInput, pvmtest::BoronInSilicon(5000));
  WriteFile("load", "localhost 2\n");
  ProgramRun run({kInput});
  ASSERT_TRUE(WaitForIons(run, 10)) << run.Err();
  for (const pvmtest::TaskInfo& t : Slaves()) kill(t.Pid, SIGKILL);
  EXPECT_EQ(run.Wait(), 255);
  const std::string err = run.Err();
  EXPECT_NE(err.find("# Error: CollectIons, every slave has ended before the simulation was "
                     "complete"),
            std::string::npos)
      << err;
  const int ions = IonLines(run.Out());
  EXPECT_GE(ions, 10);
  EXPECT_LT(ions, 5000);
  EXPECT_NE(err.find(std::to_string(ions) + " of 5000 ions collected"), std::string::npos);
  EXPECT_EQ(CountLines(ReadFile("DDBC.dat")), ions);
  EXPECT_TRUE(fs::exists(std::string(kResults) + "/.Histo1D.01_01"));
  EXPECT_TRUE(fs::exists(std::string(kResults) + "/Target.damage3D.bin"));
  EXPECT_TRUE(Slaves().empty());
}

// The daemon a run started is killed during the run: the master notices it, writes the results
// of the ions it has, ends with status -1, and nothing of the run stays behind: no process, no
// address file of the lost daemon, no "Total_time" line claiming a complete run.
TEST_F(ProgramTest, LostDaemonEndsWithTheResultsSoFar) {
  pvmtest::TempDirectory pvmTmp;
  WriteFile(kInput, pvmtest::BoronInSilicon(5000));
  WriteFile("load", "localhost 2\n");
  ProgramRun run({kInput}, {{"PVM_TMP", pvmTmp.Path()}});
  ASSERT_TRUE(WaitForIons(run, 10)) << run.Err();
  int daemon = 0;
  for (int pid : pvmtest::ProcessesOf(pvmTmp.Path())) {
    if (ReadFile("/proc/" + std::to_string(pid) + "/comm") == "pvmd\n") daemon = pid;
  }
  ASSERT_GT(daemon, 0);
  ASSERT_EQ(kill(daemon, SIGKILL), 0);
  EXPECT_EQ(run.Wait(), 255);
  const std::string err = run.Err();
  EXPECT_NE(err.find("# Error: CollectIons, lost contact with the PVM daemon"), std::string::npos)
      << err;
  const int ions = IonLines(run.Out());
  EXPECT_GE(ions, 10);
  EXPECT_LT(ions, 5000);
  EXPECT_NE(err.find(std::to_string(ions) + " of 5000 ions collected, results written"),
            std::string::npos)
      << err;
  EXPECT_EQ(CountLines(ReadFile("DDBC.dat")), ions);
  int trajectories = 0;
  EXPECT_GT(ProfileDose(std::string(kResults) + "/.Histo1D.01_01", &trajectories), 0.0);
  EXPECT_TRUE(fs::exists(std::string(kResults) + "/Target.damage3D.bin"));
  EXPECT_FALSE(fs::exists("Total_time"));
  EXPECT_TRUE(pvmtest::NothingLeftRunning(pvmTmp.Path()))
      << "left: " << pvmtest::ProcessesOf(pvmTmp.Path()).size() << " processes";
}

}  // namespace
