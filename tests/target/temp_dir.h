#pragma once
// Temporary directories for target tests that write files: optionally EDTDIR points to the
// directory (with the trailing "/" the program expects) and the process works inside it while
// the object lives; everything is restored and removed afterwards.

#include <memory>
#include <string>

#include "common/test_files.h"

class TempDir : public testfs::TempDir {
 public:
  enum Use { kPlain = 0, kEdtDir = 1, kWorkHere = 2 };

  explicit TempDir(int use = kPlain) : testfs::TempDir("vyrant-target-") {
    if (use & kEdtDir) edt_ = std::make_unique<testfs::ScopedEnv>("EDTDIR", Path());
    if (use & kWorkHere) work_ = std::make_unique<testfs::ScopedWorkDir>(Path());
  }

 private:
  std::unique_ptr<testfs::ScopedEnv> edt_;
  std::unique_ptr<testfs::ScopedWorkDir> work_;
};

// EDTDIR set to `dir` while the object lives.
class ScopedEdtDir : public testfs::ScopedEnv {
 public:
  explicit ScopedEdtDir(const std::string& dir) : testfs::ScopedEnv("EDTDIR", dir) {}
};

// The shipped radial density files "N<Z>.den", with the trailing "/".
inline std::string ShippedDensityDir() {
  return std::string(VYRANT_SOURCE_DIR) + "/data/density/";
}
