// Table directories and the header of every generated table file.

#include "physics/table_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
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

}  // namespace
