// Table directories and the header of every generated table file.

#include "physics/table_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <filesystem>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "physics/table_dir.h"

namespace {

TEST(TableFiles, DirectoriesArePlainPrefixesReadAtEveryCall) {
  TableDir dir;  // restores both variables afterwards
  ::unsetenv("TABLES3DDIR");
  ::unsetenv("EDTDIR");
  EXPECT_EQ(TablesDirectory(), "./");
  EXPECT_EQ(DensityDirectory(), "./");
  ::setenv("TABLES3DDIR", "/data/tables", 1);  // no "/" added: the name is glued on
  ::setenv("EDTDIR", "densities/", 1);
  EXPECT_EQ(TablesDirectory(), "/data/tables");
  EXPECT_EQ(DensityDirectory(), "densities/");
}

// The header: "VYRTABLE", kind, version, payload size, FNV-1a 64 checksum of the payload (test
// vector: FNV-1a 64 of "a" is 0xaf63dc4c8601ec8c); a file passes the reader's checks only for
// its own kind, version and, when one is asked, size.
TEST(TableFiles, HeaderOfKindVersionSizeAndChecksum) {
  TableDir dir;
  const std::string path = dir / "t.dat";
  ASSERT_TRUE(WriteTableFile(path, TableKind::LocalLoss, 7, {{"a", 1}}));
  const std::string file = dir.Read("t.dat");
  ASSERT_EQ(file.size(), 33u);
  EXPECT_EQ(file.substr(0, 8), "VYRTABLE");
  std::uint32_t kind = 0, version = 0;
  std::uint64_t size = 0, checksum = 0;
  std::memcpy(&kind, file.data() + 8, 4);
  std::memcpy(&version, file.data() + 12, 4);
  std::memcpy(&size, file.data() + 16, 8);
  std::memcpy(&checksum, file.data() + 24, 8);
  EXPECT_EQ(kind, 4u);
  EXPECT_EQ(version, 7u);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(checksum, 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(file[32], 'a');

  // Pieces are one payload.
  ASSERT_TRUE(WriteTableFile(dir / "u.dat", TableKind::Stopping, 1, {{"ab", 2}, {"c", 1}}));
  std::vector<char> payload;
  EXPECT_EQ(ReadTableFile(dir / "u.dat", TableKind::Stopping, 1, 3, &payload, nullptr),
            TableRead::Usable);
  EXPECT_EQ(std::string(payload.begin(), payload.end()), "abc");
  EXPECT_EQ(ReadTableFile(dir / "u.dat", TableKind::Stopping, 1, 0, &payload, nullptr),
            TableRead::Usable);

  EXPECT_EQ(ReadTableFile(dir / "none", TableKind::Stopping, 1, 0, &payload, nullptr),
            TableRead::Missing);
  // A refused file is reported, with its reason, on the stream given.
  std::ostringstream said;
  const std::pair<TableRead, std::string> refused[] = {
      {ReadTableFile(path, TableKind::LocalLoss, 8, 0, &payload, &said),
       "format version 7, not 8"},
      {ReadTableFile(path, TableKind::Density3D, 7, 0, &payload, &said),
       "a table of kind 4, not 5"},
      {ReadTableFile(path, TableKind::LocalLoss, 7, 2, &payload, &said),
       "1 bytes of table, 2 expected"}};
  std::string expected;
  for (const auto& [read, reason] : refused) {
    EXPECT_EQ(read, TableRead::Unusable) << reason;
    expected += "# Table " + path + " is not usable (" + reason + "): it is made again\n";
  }
  EXPECT_EQ(said.str(), expected);
}

// A missing table is made by one process: another that needs it while the first holds the
// table's lock waits, then reads the file the first one wrote instead of making it again. The
// lock file is gone afterwards.
TEST(TableLock, OneProcessMakesATableAndTheOthersReadIt) {
  TableDir dir;
  const std::string path = dir / "InelLocal_05_14.dat";
  std::cout << std::flush;
  // The lock is taken after the fork: a lock held across a fork would be the other process's
  // too (its copy of the descriptor shares the lock).
  const pid_t other = fork();
  if (other == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    double table[4] = {};
    bool made = false;
    const TableOrigin origin =
        ReadOrMakeTable(path, TableKind::LocalLoss, kLocalLossTableVersion, table, sizeof table,
                        [&] { made = true; }, nullptr);
    _exit(origin == TableOrigin::Read && !made && table[0] == 42.0 ? 0 : 1);
  }
  auto lock = std::make_unique<TableLock>(path);
  ASSERT_TRUE(lock->Held());
  // The other process finds no table and waits for the lock; this one makes the table meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const double made[4] = {42.0, 1.0, 2.0, 3.0};
  ASSERT_TRUE(WriteTableFile(path, TableKind::LocalLoss, kLocalLossTableVersion,
                             {{made, sizeof made}}));
  lock.reset();
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process made it again";
  EXPECT_FALSE(std::filesystem::exists(path + ".lock"));
}

// Where no lock file can be made (the directory cannot be written), there is no lock; the table
// is still made for the process that needs it, and only its file is not saved.
TEST(TableLock, NoLockWhereNoFileCanBeMade) {
  const std::string path = "/nonexistent-vyrant-tables/InelLocal_05_14.dat";
  EXPECT_FALSE(TableLock(path).Held());
  EXPECT_FALSE(TableDirectoryWritable("/nonexistent-vyrant-tables/"));
  EXPECT_EQ(DirectoryOfPrefix("/data/tables"), "/data/");
  EXPECT_EQ(DirectoryOfPrefix("tables"), ".");
  double table[2] = {};
  EXPECT_EQ(ReadOrMakeTable(path, TableKind::LocalLoss, kLocalLossTableVersion, table,
                            sizeof table, [&] { table[0] = 7.0; }, nullptr),
            TableOrigin::NotSaved);
  EXPECT_EQ(table[0], 7.0);
}

}  // namespace
