// Table directories and the atomic writing of table files.

#include "physics/table_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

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

TEST(TableFiles, WritesWholeFilesThroughATemporaryName) {
  TableDir dir;
  const std::string path = dir / "table.dat";
  const double values[3] = {1.0, 2.0, 3.0};
  ASSERT_TRUE(WriteFileAtomically(path, {{"head", 4}, {values, sizeof values}}));
  const std::string bytes = dir.Read("table.dat");
  ASSERT_EQ(bytes.size(), 4 + sizeof values);
  EXPECT_EQ(bytes.substr(0, 4), "head");
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"table.dat"});

  // Permissions of a newly created file (not the owner-only ones of the temporary file).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  // Replacing an existing file.
  ASSERT_TRUE(WriteFileAtomically(path, std::string("new content")));
  EXPECT_EQ(dir.Read("table.dat"), "new content");
  EXPECT_EQ(dir.Files().size(), 1u);

  // A directory that does not exist: failure, nothing left behind.
  EXPECT_FALSE(WriteFileAtomically(dir / "missing/table.dat", std::string("x")));
  // A target that cannot be replaced (a directory of that name): the temporary file is removed.
  std::filesystem::create_directory(dir / "busy");
  std::filesystem::create_directory(dir / "busy/inner");
  EXPECT_FALSE(WriteFileAtomically(dir / "busy", std::string("x")));
  EXPECT_EQ(dir.Files().size(), 2u);
}

}  // namespace
