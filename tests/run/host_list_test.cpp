// The host list "load": what a run starts where, and the faults it reports before any work.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_files.h"
#include "run/host_list.h"

namespace {

struct Entry {
  std::string Host;
  int Count;
  int Line;
};

std::vector<Entry> Entries(const HostList& list) {
  std::vector<Entry> entries;
  for (const HostEntry& e : list.Entries) entries.push_back({e.Host, e.Count, e.Line});
  return entries;
}

bool operator==(const Entry& a, const Entry& b) {
  return a.Host == b.Host && a.Count == b.Count && a.Line == b.Line;
}

TEST(HostList, PairsMaySpanLinesAndAreKeptInOrder) {
  testfs::TempDir dir;
  testfs::WriteFile(dir / "load", "node1 2\n\n  node2\t3 node3\n 1\n");
  const Result<HostList> list = ReadHostList(dir / "load", 2);
  ASSERT_TRUE(list.Ok()) << list.Failure().Message;
  EXPECT_TRUE(list.Value().FromFile);
  EXPECT_EQ(Entries(list.Value()),
            (std::vector<Entry>{{"node1", 2, 1}, {"node2", 3, 3}, {"node3", 1, 3}}));
  EXPECT_EQ(list.Value().Slaves(), 6);
}

// Without a file: localhost with one slave per core (at least one, at most 99), said in one
// line.
TEST(HostList, NoFileMeansOneSlavePerCoreOnLocalhost) {
  testfs::TempDir dir;
  for (const auto& [cores, slaves] : std::vector<std::pair<int, int>>{{2, 2}, {0, 1}, {512, 99}}) {
    const Result<HostList> list = ReadHostList(dir / "load", cores);
    ASSERT_TRUE(list.Ok());
    EXPECT_FALSE(list.Value().FromFile);
    EXPECT_EQ(Entries(list.Value()), (std::vector<Entry>{{"localhost", slaves, 0}})) << cores;
  }
  const Result<HostList> two = ReadHostList(dir / "load", 2);
  EXPECT_EQ(DefaultHostListNote(two.Value()),
            "# No host list \"load\" here: 2 slaves on localhost, one per core\n");
}

// Every fault is one line naming the file, the line and what is wrong, with status 303.
TEST(HostList, FaultsAreNamedWithTheirLine) {
  const std::string prefix = "# Error: host list \"load\", ";
  struct Case {
    std::string Content;
    std::string Message;
  };
  const std::vector<Case> cases = {
      {"", "is empty: write a host name and a number of slaves on each line, for example "
           "\"localhost 2\""},
      {"  \n\n", "is empty: write a host name and a number of slaves on each line, for example "
                 "\"localhost 2\""},
      {"localhost two\n",
       "line 1: \"two\" slaves on \"localhost\" is not a whole number: give a number of 1 to 99"},
      {"localhost 1\nnode2 2.5\n",
       "line 2: \"2.5\" slaves on \"node2\" is not a whole number: give a number of 1 to 99"},
      {"localhost 0\n", "line 1: \"0\" slaves on \"localhost\" is no slave: give a number of 1 to 99"},
      {"localhost -3\n",
       "line 1: \"-3\" slaves on \"localhost\" is negative: give a number of 1 to 99"},
      {"localhost 100\n",
       "line 1: \"100\" slaves on \"localhost\" is more than a run can have: give a number of 1 to "
       "99"},
      {"localhost 99999999999\n",
       "line 1: \"99999999999\" slaves on \"localhost\" is more than a run can have: give a "
       "number of 1 to 99"},
      {"a 60\nb 60\n", "line 2: 120 slaves in all, more than the 99 a run can have"},
      {"localhost 2\nnode2\n", "line 2: host \"node2\" has no number of slaves"},
  };
  for (const Case& c : cases) {
    testfs::TempDir dir;
    testfs::ScopedWorkDir work(dir.Path());
    testfs::WriteFile("load", c.Content);
    const Result<HostList> list = ReadHostList("load", 2);
    ASSERT_FALSE(list.Ok()) << c.Content;
    EXPECT_EQ(list.Failure().Status, kBadHostList) << c.Content;
    EXPECT_EQ(list.Failure().Message, prefix + c.Message + "\n") << c.Content;
  }
}

}  // namespace
