// Whole files written through a temporary name, checked appends, and the end of the run when
// a result file cannot be written.

#include "support/file_output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_files.h"

namespace {

TEST(FileOutput, WritesWholeFilesThroughATemporaryName) {
  testfs::TempDir dir;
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
  EXPECT_EQ(errno, ENOENT);
  // A target that cannot be replaced (a directory of that name): the temporary file is removed.
  std::filesystem::create_directory(dir / "busy");
  std::filesystem::create_directory(dir / "busy/inner");
  EXPECT_FALSE(WriteFileAtomically(dir / "busy", std::string("x")));
  EXPECT_EQ(dir.Files().size(), 2u);
}

// Files no larger than `bytes` for the rest of the process; writes beyond fail with EFBIG
// instead of raising SIGXFSZ, as a full disk makes them fail with ENOSPC.
void LimitFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// A write that fails ends the run with status 301 and a message naming the file and the
// reason; a whole file keeps its previous content, an appended file its previous length, and
// no temporary file is left.
TEST(FileOutputDeathTest, AFailedWriteNamesTheFileAndEndsWithStatus301) {
  testfs::TempDir dir;
  dir.Write("profile", "previous profile\n");
  dir.Write("DDBC.dat", "1.000000\n");
  const std::string big(4096, 'x');
  const std::string failure = "# Error: SaveHisto, Can't create ";
  EXPECT_EXIT(SaveResultFile(dir / "no/profile", "x", failure), testing::ExitedWithCode(301 & 255),
              "^" + failure + dir / "no/profile" + ": No such file or directory\n$");
  EXPECT_EXIT(
      {
        LimitFileSize(1024);
        SaveResultFile(dir / "profile", big, failure);
      },
      testing::ExitedWithCode(301 & 255), "^" + failure + dir / "profile" + ": File too large\n$");
  EXPECT_EXIT(
      {
        LimitFileSize(1024);
        AppendResultFile(dir / "DDBC.dat", big, "# Error: Append, Can't append to ", 300);
      },
      testing::ExitedWithCode(300 & 255),
      "^# Error: Append, Can't append to " + dir / "DDBC.dat" + ": File too large\n$");
  EXPECT_EXIT(AppendResultFile("/dev/full", "1\n", "# Error: main, Can't append to "),
              testing::ExitedWithCode(301 & 255),
              "^# Error: main, Can't append to /dev/full: No space left on device\n$");
  EXPECT_EQ(dir.Read("profile"), "previous profile\n");
  EXPECT_EQ(dir.Read("DDBC.dat"), "1.000000\n");
  EXPECT_EQ(dir.Files().size(), 2u);

  AppendResultFile(dir / "DDBC.dat", "2.000000\n", "# Error: Append, Can't append to ");
  EXPECT_EQ(dir.Read("DDBC.dat"), "1.000000\n2.000000\n");
}

}  // namespace
