// Who may talk to whom: the master merges only complete reports of the slaves it started, and a
// slave takes its start message, split depths and damage grid only from its parent (and ends
// when its parent is gone). The other side is played by small fake tasks (fake_tasks.h) and, for
// the slave, by the program itself.

#include <cstdio>

#include <pvm3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "common/entries.h"
#include "damage/damage3d.h"
#include "input/parameters.h"
#include "parallel/fake_tasks.h"
#include "parallel/pvm_test_support.h"
#include "results/histogram.h"
#include "run/pvm_protocol.h"
#include "run/pvm_session.h"
#include "run/simulation.h"
#include "run/slave_pool.h"

namespace {

using pvmtest::SpawnFakeTask;

std::string TaskName(int tid) {
  char text[32];
  std::snprintf(text, sizeof text, "t%x", static_cast<unsigned>(tid));
  return text;
}

// Waits until a message with `tag` from `tid` is queued for the test process.
bool WaitForMessage(int tid, int tag, double seconds = 30.0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (pvm_probe(tid, tag) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Waits for PVM's notification that `tid` has ended (after NotifyOnExit).
bool WaitForEnd(int tid, double seconds = 30.0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    timeval step{0, 100000};
    const int buffer = pvm_trecv(-1, kTagTaskExit, &step);
    if (buffer <= 0) continue;
    int ended = 0;
    if (pvm_upkint(&ended, 1, 1) >= 0 && ended == tid) return true;
  }
  return false;
}

// In both encodings of the master's messages (the slave uses the same one).
class MasterPeerTest : public ::testing::TestWithParam<int> {};

TEST_P(MasterPeerTest, OnlyReadableReportsOfItsOwnSlavesAreMerged) {
  ASSERT_TRUE(pvmtest::DaemonRunning());
  ASSERT_GT(pvmtest::EnrolTestProcess(), 0);
  pvmtest::WorkDirectory dir;
  const std::string encoding = std::to_string(GetParam());
  pvmtest::WriteFile("bsi.in", pvmtest::BoronInSilicon(3));
  auto sim = std::make_unique<Simulation>();
  std::string program = "vyrant", input = "bsi.in";
  char* argv[] = {program.data(), input.data(), nullptr};
  testing::internal::CaptureStdout();
  sim->SetDefaults();
  sim->ReadInput(2, argv);
  sim->Setup(2, argv, 0, 1);
  sim->BeginSimulation(sim->Simulations.Front(), 0);
  testing::internal::GetCapturedStdout();

  // A slave that dies after sending a report cut short, one whose report cannot be read, and a
  // task that reports ions but is not one of the master's slaves: their messages are queued
  // before the good slave starts.
  const int partial = SpawnFakeTask({"partial"});
  const int unreadable = SpawnFakeTask({"unreadable"});
  const int stranger = SpawnFakeTask({"good", encoding});
  for (int tid : {partial, unreadable, stranger}) {
    ASSERT_GT(tid, 0);
    ASSERT_TRUE(WaitForMessage(tid, kTagIonReport));
  }
  const int good = SpawnFakeTask({"good", encoding});
  ASSERT_GT(good, 0);
  SlavePool pool;
  for (int tid : {partial, unreadable, good}) pool.Add(tid);
  pool.SetEncoding(GetParam());
  NotifyOnExit(pool.Tids().data(), 3);

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const CollectEnd end = CollectIons(*sim, pool, 3);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // The good slave took every update: it is still running.
  EXPECT_EQ(pvm_pstat(good), PvmOk);
  pool.End(1.0);  // the fake slave takes no stop message: it is killed
  pvm_kill(stranger);

  EXPECT_EQ(end, CollectEnd::Complete);
  // (In whichever order the two broken slaves' messages arrived.)
  for (int tid : {partial, unreadable}) {
    EXPECT_NE(err.find("# Slave " + TaskName(tid) + " sent a message that cannot be read"),
              std::string::npos)
        << err;
  }
  EXPECT_EQ(err.find("# Slave " + TaskName(good)), std::string::npos) << err;
  EXPECT_EQ(pvmtest::IonLines(out), 3);

  // Three ions of the good slave, each entered once.
  ASSERT_EQ(sim->Results.Histograms[1].Ions.Count(), 3u);
  for (const HistEntry& e : Entries(sim->Results.Histograms[1].Ions)) {
    EXPECT_DOUBLE_EQ(e.Depth, 50.0);
  }
  EXPECT_NEAR(sim->Damage.Defects.Cell(0, 10, 10), 3 * pvmtest::kFakeIncrement, 1e-9);
  EXPECT_NEAR(sim->Damage.Defects.Sum(), 3 * pvmtest::kFakeIncrement, 1e-9);
  EXPECT_EQ(sim->Transport.Reorientations, 3);
  EXPECT_EQ(sim->Transport.Engine.Partners.Total, 6.0L);
  EXPECT_EQ(sim->Transport.Engine.Partners.Repeated, 9);
  // The damage line of each ion: the defects it added to the master's grid.
  char expected[64];
  std::snprintf(expected, sizeof expected, "%lf\n",
                double(pvmtest::kFakeIncrement) * sim->Damage.Area * sim->Damage.Defects.DZ);
  EXPECT_EQ(pvmtest::ReadFile("DDBC.dat"), std::string(expected) + expected + expected);
}

INSTANTIATE_TEST_SUITE_P(Encodings, MasterPeerTest,
                         ::testing::Values(PvmDataDefault, PvmDataRaw),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == PvmDataRaw ? "Raw" : "Portable");
                         });

class SlavePeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pvmtest::DaemonRunning());
    ASSERT_GT(pvmtest::EnrolTestProcess(), 0);
    pvmtest::UseSharedTables();
    pvmtest::WriteFile("bsi.in", pvmtest::BoronInSilicon(100));
    ExportSlaveEnvironment();  // the slave works in this directory
  }
  pvmtest::WorkDirectory dir_;
};

// The program as a slave of the test process. It reports its first kIonsAhead + 1 ions without
// waiting, then waits for the reply to the first. Messages of a stranger that would end it (a
// simulation that does not exist, more split depths than a histogram holds) are not taken.
TEST_F(SlavePeerTest, SlaveTakesMessagesOnlyFromItsParentAndRunsItsIonsAhead) {
  std::string executable = VYRANT_BINARY;
  std::string input = "bsi.in";
  char* arguments[] = {input.data(), nullptr};
  int slave = 0;
  ASSERT_EQ(pvm_spawn(executable.data(), arguments, PvmTaskDefault, nullptr, 1, &slave), 1);
  NotifyOnExit(&slave, 1);

  const int badStart = SpawnFakeTask({"bad-start", std::to_string(slave)});
  ASSERT_GT(badStart, 0);
  NotifyOnExit(&badStart, 1);
  ASSERT_TRUE(WaitForEnd(badStart));
  ASSERT_GE(SendStart(slave, StartMessage{100, 200, 0, PvmDataRaw}), 0);
  Hist blocks[kHistogramSlots];
  DefectsChanges changes;
  changes.Whole = true;
  ASSERT_GE(SendUpdate(slave, PvmDataDefault, &blocks, changes, Grid3D()), 0);

  IonReport report;
  for (int ion = 0; ion <= kIonsAhead; ++ion) {
    ASSERT_TRUE(WaitForMessage(slave, kTagIonReport)) << "no report of ion " << ion;
    ASSERT_GT(pvm_recv(slave, kTagIonReport), 0);
    ASSERT_TRUE(UnpackIonReport(&report));
    EXPECT_FALSE(report.Particles.empty());
  }
  const int badReply = SpawnFakeTask({"bad-reply", std::to_string(slave)});
  ASSERT_GT(badReply, 0);
  NotifyOnExit(&badReply, 1);
  ASSERT_TRUE(WaitForEnd(badReply));
  EXPECT_EQ(pvm_probe(slave, kTagIonReport), 0) << "one ion too many before the first reply";
  changes.Whole = false;
  ASSERT_GE(SendUpdate(slave, PvmDataRaw, nullptr, changes, Grid3D()), 0);
  ASSERT_TRUE(WaitForMessage(slave, kTagIonReport)) << "no report after the first reply";
  pvm_kill(slave);
  EXPECT_TRUE(WaitForEnd(slave));
}

// A slave whose parent has ended has nobody to work for: it ends by itself.
TEST_F(SlavePeerTest, SlaveEndsWhenItsParentIsGone) {
  const int orphaner = SpawnFakeTask({"orphaner", VYRANT_BINARY, "bsi.in"});
  ASSERT_GT(orphaner, 0);
  timeval wait{30, 0};
  ASSERT_GT(pvm_trecv(orphaner, pvmtest::kTagOrphanTid, &wait), 0);
  int slave = 0;
  ASSERT_GE(pvm_upkint(&slave, 1, 1), 0);
  ASSERT_GT(slave, 0);
  NotifyOnExit(&slave, 1);
  EXPECT_TRUE(WaitForEnd(slave));
}

}  // namespace
