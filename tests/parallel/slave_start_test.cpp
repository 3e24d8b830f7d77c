// Starting the slaves of a simulation from "load" on a real daemon (with /bin/true standing in
// for the slave executable, so that 60 tasks start in a moment), the seeds they are sent, and the
// number of ions a simulation collects.

#include <cstdio>

#include <pvm3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <regex>
#include <string>

#include "damage/damage3d.h"
#include "parallel/pvm_test_support.h"
#include "run/pvm_protocol.h"
#include "run/pvm_session.h"
#include "run/slave_pool.h"
#include "support/random.h"

namespace {

using pvmtest::WorkDirectory;

std::string Correct() { return std::string(kCorrectMarker) + "\n"; }
std::string Error() { return std::string(kErrorMarker) + "\n"; }

// What the caught output of the tasks adds to standard output.
std::string WithoutTaskOutput(const std::string& out) {
  return std::regex_replace(out, std::regex("\\[t[0-9a-f]+\\] (BEGIN|EOF)\n"), "");
}

class StartSlavesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pvmtest::DaemonRunning());
    ASSERT_GT(pvmtest::EnrolTestProcess(), 0);
    ASSERT_TRUE(session_.Enter());
    pvm_setopt(PvmShowTids, 0);  // no BEGIN and EOF lines of the tasks in the captured output
  }

  struct Started {
    SlavePool Pool;
    std::string Out;
    std::string Err;
  };
  Started Start(const std::string& load, const std::string& task = "/bin/true") {
    pvmtest::WriteFile("load", load);
    const Result<HostList> hosts = ReadHostList("load", 2);
    EXPECT_TRUE(hosts.Ok()) << load;
    char* arguments[] = {nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Started s{StartSlaves(session_, hosts.Value(), task, arguments), "", ""};
    s.Out = WithoutTaskOutput(testing::internal::GetCapturedStdout());
    s.Err = testing::internal::GetCapturedStderr();
    s.Pool.End(5.0);
    return s;
  }

  WorkDirectory dir_;
  PvmSession session_;
};

TEST_F(StartSlavesTest, HostsMarkersAndTotal) {
  char own[256] = {};
  gethostname(own, sizeof own - 1);
  struct Case {
    std::string load;
    int started;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      // "localhost" names the host of the local daemon.
      {"localhost 4\n", 4,
       "# Starting 4 processes in localhost" + Correct() + "# Total slaves started : 4\n" +
           "# Slaves running: 4 on localhost (4 of 4 requested)\n",
       ""},
      // So does the machine's own name.
      {std::string(own) + " 2\n", 2,
       "# Starting 2 processes in " + std::string(own) + Correct() +
           "# Total slaves started : 2\n# Slaves running: 2 on " + own + " (2 of 2 requested)\n",
       ""},
      // An unknown host fails; the run goes on with the others.
      {"nosuchhost.invalid 2\nlocalhost 1\n", 1,
       "# Starting 2 processes in nosuchhost.invalid" + Error() +
           "# Starting 1 processes in localhost" + Correct() + "# Total slaves started : 1\n" +
           "# Slaves running: 1 on localhost (1 of 3 requested)\n",
       "\n\tUnknown host\n"},
  };
  for (const Case& c : cases) {
    const Started s = Start(c.load);
    EXPECT_EQ(static_cast<int>(s.Pool.Tids().size()), c.started) << c.load;
    EXPECT_EQ(s.Out, c.out) << c.load;
    EXPECT_EQ(s.Err, c.err) << c.load;
    for (int tid : s.Pool.Tids()) EXPECT_GT(tid, 0);
  }
}

TEST_F(StartSlavesTest, MissingExecutableIsNamed) {
  const Started s = Start("localhost 2\n", "/nonexistent/vyrant");
  EXPECT_TRUE(s.Pool.Tids().empty());
  EXPECT_EQ(s.Err, "\n\tSpecified executable cannot be found:\n/nonexistent/vyrant\n");
  EXPECT_EQ(s.Out, "# Starting 2 processes in localhost" + Error() +
                       "# Total slaves started : 0\n");
}

// Seeds come from the master's generator, two per slave in list order, and a later simulation
// (fresh slaves) continues the sequence. Each start message names the encoding and is followed
// by the master's split depths and whole damage grid.
TEST(SeedTest, SeedPairsContinueTheMastersSequence) {
  ASSERT_TRUE(pvmtest::DaemonRunning());
  const int me = pvmtest::EnrolTestProcess();
  ASSERT_GT(me, 0);
  RandomGenerator master(1234, 5678);
  RandomGenerator expected(1234, 5678);
  Grid3D defects;
  defects.Fill(0.25f);
  Hist histograms[kHistogramSlots];
  EXPECT_FALSE(histograms[2].Initialize(2, 3000.0, 1e13));  // split depths 500 Angstrom apart
  ASSERT_GT(histograms[2].Zones, 0);

  for (int simulation = 0; simulation < 2; ++simulation) {
    SlavePool pool;
    pool.Add(me);
    pool.Add(me);
    pool.SetEncoding(simulation == 0 ? PvmDataRaw : PvmDataDefault);
    SendStartMessages(pool, master, simulation, histograms, defects);
    int previous[2] = {-1, -1};
    for (int slave = 0; slave < 2; ++slave) {
      ASSERT_GT(pvm_recv(me, kTagStart), 0);
      StartMessage m;
      ASSERT_TRUE(UnpackStart(&m));
      const int seed1 = static_cast<int>(std::trunc(30000.0 * expected.Uniform()));
      const int seed2 = static_cast<int>(std::trunc(30000.0 * expected.Uniform()));
      EXPECT_EQ(m.Seed1, seed1);
      EXPECT_EQ(m.Seed2, seed2);
      EXPECT_EQ(m.SimulationIndex, simulation);
      EXPECT_EQ(m.Encoding, pool.Encoding());
      EXPECT_TRUE(m.Seed1 != previous[0] || m.Seed2 != previous[1]);
      previous[0] = m.Seed1;
      previous[1] = m.Seed2;
      ASSERT_GT(pvm_recv(me, kTagUpdate), 0);
      Hist blocks[kHistogramSlots];
      blocks[0].Zones = -1;
      Grid3D got;
      DefectsChanges changes;
      ASSERT_TRUE(UnpackUpdate(blocks, &got, &changes));
      EXPECT_EQ(blocks[0].Zones, 0);
      EXPECT_EQ(blocks[2].Zones, histograms[2].Zones) << "the split depths came";
      for (int k = 0; k < kMaxSplitDepths; ++k) {
        EXPECT_EQ(blocks[2].SplitDepth[k], histograms[2].SplitDepth[k]) << k;
      }
      EXPECT_TRUE(changes.Whole);
      EXPECT_EQ(got.Data, defects.Data);
    }
  }
}

TEST(IonsToCollectTest, DoseOverTheWindowOrNumberOfImplants) {
  const double a = 5.431;
  struct Case {
    int n;
    double dose;
    unsigned expected;
  };
  const Case cases[] = {
      {10, 1e15, 10},  // r = a^2 1e-16 1e15 / 10 = 0.295: the implants suffice
      {10, 1e16, 30},  // r = 2.95: ceil(29.49...) ions for the dose over the window
      {10, 0.0, 10},   // no dose
      {0, 1e16, 0},    // nothing to implant
      {1, 1e30, UINT_MAX - 1},  // the ion counter must still pass NTotal
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IonsToCollect(c.n, a, a, c.dose), c.expected) << c.n << " " << c.dose;
  }
  // The ratio itself, from the dose and the window area [cm^2].
  const double r = a * a * 1e-16 / (10 / 1e16);
  EXPECT_EQ(IonsToCollect(10, a, a, 1e16), static_cast<unsigned>(std::ceil(10 * r)));
}

}  // namespace
