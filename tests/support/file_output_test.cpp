// Whole files written through a temporary name, checked appends, and the error returned when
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

// Files no larger than `bytes` while the object lives; writes beyond fail with EFBIG instead of
// raising SIGXFSZ, as a full disk makes them fail with ENOSPC.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    const rlimit limit{bytes, previous_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  sighandler_t previousHandler_;
};

// A write that fails returns its status and a message naming the file and the reason; a whole
// file keeps its previous content, an appended file its previous length, and no temporary file
// is left.
TEST(FileOutput, AFailedWriteNamesTheFileAndItsReason) {
  testfs::TempDir dir;
  dir.Write("profile", "previous profile\n");
  dir.Write("DDBC.dat", "1.000000\n");
  const std::string big(4096, 'x');
  const std::string failure = "# Error: SaveHisto, Can't create ";
  const std::string append = "# Error: Append, Can't append to ";
  struct Case {
    MaybeError error;
    int status;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({SaveResultFile(dir / "no/profile", "x", failure), 301,
                   failure + dir / "no/profile" + ": No such file or directory\n"});
  {
    FileSizeLimit limit(1024);
    cases.push_back({SaveResultFile(dir / "profile", big, failure), 301,
                     failure + dir / "profile" + ": File too large\n"});
    cases.push_back({AppendResultFile(dir / "DDBC.dat", big, append, 300), 300,
                     append + dir / "DDBC.dat" + ": File too large\n"});
  }
  cases.push_back({AppendResultFile("/dev/full", "1\n", "# Error: main, Can't append to "), 301,
                   "# Error: main, Can't append to /dev/full: No space left on device\n"});
  for (const Case& c : cases) {
    ASSERT_TRUE(c.error) << c.message;
    EXPECT_EQ(c.error->Status, c.status);
    EXPECT_EQ(c.error->Message, c.message);
  }
  EXPECT_EQ(dir.Read("profile"), "previous profile\n");
  EXPECT_EQ(dir.Read("DDBC.dat"), "1.000000\n");
  EXPECT_EQ(dir.Files().size(), 2u);

  EXPECT_FALSE(AppendResultFile(dir / "DDBC.dat", "2.000000\n", append));
  EXPECT_EQ(dir.Read("DDBC.dat"), "1.000000\n2.000000\n");
}

}  // namespace
