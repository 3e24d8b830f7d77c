// Runs across two hosts for real: node1 and node2 of the multi-host fixture (hosts.sh), each a
// network, UTS and mount namespace with its own /tmp and an sshd, PVM_RSH pointing at ssh with
// the fixture's key. The master runs on node1 with a daemon of its own, which adds node2 to the
// run's virtual machine. Skipped, with the fixture's reason, where the machine cannot host them.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "parallel/pvm_test_support.h"

namespace fs = std::filesystem;

namespace {

using pvmtest::CountOccurrences;
using pvmtest::IonLines;
using pvmtest::ProgramRun;
using pvmtest::ReadFile;
using pvmtest::WriteFile;

const std::string kState = VYRANT_MULTIHOST_STATE;
const char kInput[] = "bsi.in";

std::string NodePid(const std::string& node) {
  std::string pid = ReadFile(kState + "/" + node + ".pid");
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  return pid;
}

// The processes that live on `node` (in its network namespace), but its sshd, as "pid comm".
std::vector<std::string> ProcessesOn(const std::string& node) {
  const std::string sshd = NodePid(node);
  std::error_code error;
  const std::string network = fs::read_symlink("/proc/" + sshd + "/ns/net", error).string();
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == sshd) continue;
    if (fs::read_symlink(entry.path() / "ns/net", error).string() != network || error) continue;
    std::string comm = ReadFile(entry.path().string() + "/comm");
    if (!comm.empty()) comm.pop_back();
    // An ssh session of the fixture's own check may still be closing.
    if (comm != "sshd") found.push_back(pid + " " + comm);
  }
  return found;
}

// The files in the private /tmp of `node`.
std::vector<std::string> TmpFilesOn(const std::string& node) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("/proc/" + NodePid(node) + "/root/tmp")) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Waits (at most 10 s) until neither host holds a process or a file of the run.
bool NothingLeftOnEitherHost() {
  for (int i = 0; i < 200; ++i) {
    if (ProcessesOn("node1").empty() && ProcessesOn("node2").empty() &&
        TmpFilesOn("node1").empty() && TmpFilesOn("node2").empty()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string Describe(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += item + "; ";
  return text;
}

// Rp and dRp [nm] and the ions of the first row of summary.csv.
struct Moments {
  double Rp = 0.0;
  double DRp = 0.0;
  double Ions = 0.0;
};
Moments ReadMoments(const std::string& summary) {
  const std::vector<std::string> lines = testfs::Lines(ReadFile(summary));
  Moments m;
  if (lines.size() < 2) return m;
  const std::vector<std::string> names = testfs::CsvFields(lines[0]);
  const std::vector<std::string> values = testfs::CsvFields(lines[1]);
  for (std::size_t k = 0; k < names.size() && k < values.size(); ++k) {
    if (names[k] == "Rp_nm") m.Rp = std::stod(values[k]);
    if (names[k] == "dRp_nm") m.DRp = std::stod(values[k]);
    if (names[k] == "ions") m.Ions = std::stod(values[k]);
  }
  return m;
}

class MultiHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (fs::exists(kState + "/skip")) {
      GTEST_SKIP() << "no multi-host fixture: " << ReadFile(kState + "/skip");
    }
    ASSERT_TRUE(fs::exists(kState + "/node1.pid")) << "the multi-host fixture is not set up";
    pvmtest::UseSharedTables();
    // The hosts share the file system but /tmp: the work directory is in the build tree.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    work_ = fs::path(kState).parent_path() / "multihost-work" / info->name();
    fs::remove_all(work_);
    fs::create_directories(work_);
    previous_ = fs::current_path();
    fs::current_path(work_);
    // The runs list their ions (standard output is a file here, which leaves them out unless
    // asked for).
    setenv("VYRANT_ION_LINES", "on", 1);
  }
  void TearDown() override {
    unsetenv("VYRANT_ION_LINES");
    if (previous_.empty()) return;
    fs::current_path(previous_);
    fs::remove_all(work_);
  }

  // The program (or `executable`) started on node1, in the work directory.
  std::unique_ptr<ProgramRun> RunOnNode1(const std::vector<std::string>& args,
                                         const std::string& executable = VYRANT_BINARY) {
    std::vector<std::string> words = {"-t", NodePid("node1"), "-n", "-u", "-m",
                                      "--wd=" + work_.string(), "--", executable};
    words.insert(words.end(), args.begin(), args.end());
    return std::make_unique<ProgramRun>(
        words,
        std::vector<std::pair<std::string, std::string>>{
            {"PVM_RSH", kState + "/rsh"}, {"PVM_TMP", ""}, {"PVM_ALLOW_ROOT", "1"}},
        "/usr/bin/nsenter");
  }

  fs::path work_;
  fs::path previous_;
};

// The run's own daemon spans both hosts: one slave on each, every ion collected, status 0, a
// profile that agrees with a run on localhost (Rp within 3 standard errors), and nothing of the
// run left on either host: no daemon, no slave, no log, address file or socket.
TEST_F(MultiHostTest, TwoHostsRunWithTheRunsOwnDaemon) {
  constexpr int kIons = 2000;
  WriteFile(kInput, pvmtest::BoronInSilicon(kIons, 1000.0, 1, "Seed1 4321 Seed2 8765"));
  WriteFile("load", "node1 1\nnode2 1\n");
  auto run = RunOnNode1({kInput});
  ASSERT_EQ(run->Wait(120.0), 0) << run->Err();
  const std::string out = run->Out();
  EXPECT_NE(out.find("# Adding host node2 to the run's virtual machine"), std::string::npos);
  EXPECT_NE(out.find("# Slaves running: 1 on node1, 1 on node2 (2 of 2 requested)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(run->Err().find("# 2 of 2 requested slaves ran\n"), std::string::npos);
  EXPECT_EQ(IonLines(out), kIons);
  // Both slaves worked: each announced itself from its host.
  EXPECT_EQ(CountOccurrences(out, "] BEGIN"), 2) << out;
  EXPECT_TRUE(NothingLeftOnEitherHost()) << Describe(ProcessesOn("node1"))
                                         << Describe(ProcessesOn("node2"))
                                         << Describe(TmpFilesOn("node1"))
                                         << Describe(TmpFilesOn("node2"));
  const Moments twoHosts = ReadMoments("Dbsi.in/summary.csv");

  // The same implant on localhost (another seed: an independent sample).
  fs::create_directory("local");
  fs::current_path("local");
  WriteFile(kInput, pvmtest::BoronInSilicon(kIons));
  WriteFile("load", "localhost 2\n");
  pvmtest::TempDirectory pvmTmp;
  ProgramRun local({kInput}, {{"PVM_TMP", pvmTmp.Path()}});
  ASSERT_EQ(local.Wait(120.0), 0) << local.Err();
  const Moments localhost = ReadMoments("Dbsi.in/summary.csv");
  fs::current_path(work_);

  ASSERT_EQ(twoHosts.Ions, kIons);
  ASSERT_EQ(localhost.Ions, kIons);
  const double standardError = std::sqrt((twoHosts.DRp * twoHosts.DRp +
                                          localhost.DRp * localhost.DRp) / kIons);
  EXPECT_LT(std::fabs(twoHosts.Rp - localhost.Rp), 3.0 * standardError)
      << "Rp " << twoHosts.Rp << " nm on two hosts, " << localhost.Rp << " nm on localhost";
  std::cout << "Rp (dRp) on two hosts " << twoHosts.Rp << " (" << twoHosts.DRp
            << ") nm, on localhost " << localhost.Rp << " (" << localhost.DRp << ") nm\n";
}

// The executable is missing on the second host: that host's slave cannot start, the run says so
// on its own line, completes every ion with the first host's slave, ends with "1 of 2 requested
// slaves ran" and status 506, and leaves nothing behind.
TEST_F(MultiHostTest, MissingExecutableOnTheSecondHost) {
  constexpr int kIons = 200;
  // A copy of the program in a directory that node2 does not see (a tmpfs over it there).
  const fs::path bin = work_ / "bin";
  fs::create_directory(bin);
  fs::copy_file(VYRANT_BINARY, bin / "vyrant");
  const std::string hide = "nsenter -t " + NodePid("node2") + " -m -- mount -t tmpfs tmpfs " +
                           bin.string();
  ASSERT_EQ(std::system(hide.c_str()), 0);
  WriteFile(kInput, pvmtest::BoronInSilicon(kIons));
  WriteFile("load", "node1 1\nnode2 1\n");
  auto run = RunOnNode1({kInput}, (bin / "vyrant").string());
  const int status = run->Wait(120.0);
  std::system(("nsenter -t " + NodePid("node2") + " -m -- umount " + bin.string()).c_str());
  EXPECT_EQ(status, 506 & 255) << run->Err();
  const std::string err = run->Err();
  EXPECT_NE(err.find("\n\tSpecified executable cannot be found:\n" + (bin / "vyrant").string() +
                     "\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("# 1 of 2 requested slaves ran\n"), std::string::npos) << err;
  EXPECT_NE(run->Out().find("# Slaves running: 1 on node1 (1 of 2 requested)\n"),
            std::string::npos);
  EXPECT_EQ(IonLines(run->Out()), kIons);
  EXPECT_TRUE(NothingLeftOnEitherHost()) << Describe(ProcessesOn("node2"))
                                         << Describe(TmpFilesOn("node2"));
}

// The remote slave is killed (kill -9) in the middle of the run: the master says so and the
// slave on node1 collects the remaining ions; status 0.
TEST_F(MultiHostTest, KilledRemoteSlaveIsReportedAndTheOtherFinishes) {
  constexpr int kIons = 600;
  WriteFile(kInput, pvmtest::BoronInSilicon(kIons));
  WriteFile("load", "node1 1\nnode2 1\n");
  auto run = RunOnNode1({kInput});
  ASSERT_TRUE(run->WaitForOutput([](const std::string& out) { return IonLines(out) >= 50; },
                                 60.0))
      << run->Err();
  int killed = 0;
  for (const std::string& process : ProcessesOn("node2")) {
    if (process.size() > 7 && process.compare(process.size() - 7, 7, " vyrant") == 0) {
      killed += kill(std::stoi(process), SIGKILL) == 0;
    }
  }
  ASSERT_EQ(killed, 1);
  ASSERT_EQ(run->Wait(120.0), 0) << run->Err();
  EXPECT_NE(run->Err().find(" has ended; 1 slaves left\n"), std::string::npos) << run->Err();
  EXPECT_EQ(IonLines(run->Out()), kIons);
  EXPECT_TRUE(NothingLeftOnEitherHost()) << Describe(ProcessesOn("node2"))
                                         << Describe(TmpFilesOn("node2"));
}

// SIGTERM to the master: the results of the ions collected so far, status 143, and nothing of
// the run left on either host within seconds.
TEST_F(MultiHostTest, SigtermEndsTheRunOnBothHosts) {
  WriteFile(kInput, pvmtest::BoronInSilicon(100000));
  WriteFile("load", "node1 1\nnode2 1\n");
  auto run = RunOnNode1({kInput});
  ASSERT_TRUE(run->WaitForOutput([](const std::string& out) { return IonLines(out) >= 50; },
                                 60.0))
      << run->Err();
  const auto start = std::chrono::steady_clock::now();
  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(60.0), 128 + SIGTERM) << run->Err();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 15.0);
  EXPECT_TRUE(fs::exists("Dbsi.in/.Histo1D.01_01"));
  EXPECT_TRUE(NothingLeftOnEitherHost()) << Describe(ProcessesOn("node1"))
                                         << Describe(ProcessesOn("node2"))
                                         << Describe(TmpFilesOn("node1"))
                                         << Describe(TmpFilesOn("node2"));
}

}  // namespace
