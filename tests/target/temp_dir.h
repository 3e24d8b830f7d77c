#pragma once
// A fresh temporary directory for target tests that write files. Optionally EDTDIR points to it
// (with the trailing "/" the program expects) and the process works inside it while the object
// lives; the directory, the variable and the working directory are restored afterwards.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

class TempDir {
 public:
  enum Use { kPlain = 0, kEdtDir = 1, kWorkHere = 2 };

  explicit TempDir(int use = kPlain) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vyrant-target-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = ::mkdtemp(buffer.data());
    path_ = made ? std::string(made) + "/" : std::string();
    if (use & kEdtDir) {
      if (const char* v = std::getenv("EDTDIR")) oldEdt_ = v;
      ::setenv("EDTDIR", path_.c_str(), 1);
      restoreEdt_ = true;
    }
    if (use & kWorkHere) {
      oldCwd_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }
  ~TempDir() {
    if (oldCwd_) std::filesystem::current_path(*oldCwd_);
    if (restoreEdt_) {
      if (oldEdt_) {
        ::setenv("EDTDIR", oldEdt_->c_str(), 1);
      } else {
        ::unsetenv("EDTDIR");
      }
    }
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory with its trailing "/".
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(path_ + name, std::ios::binary) << content;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(path_ + name); }

 private:
  std::string path_;
  bool restoreEdt_ = false;
  std::optional<std::string> oldEdt_;
  std::optional<std::filesystem::path> oldCwd_;
};

// EDTDIR set to `dir` while the object lives.
class ScopedEdtDir {
 public:
  explicit ScopedEdtDir(const std::string& dir) {
    if (const char* v = std::getenv("EDTDIR")) old_ = v;
    ::setenv("EDTDIR", dir.c_str(), 1);
  }
  ~ScopedEdtDir() {
    if (old_) {
      ::setenv("EDTDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("EDTDIR");
    }
  }
  ScopedEdtDir(const ScopedEdtDir&) = delete;
  ScopedEdtDir& operator=(const ScopedEdtDir&) = delete;

 private:
  std::optional<std::string> old_;
};

// The shipped radial density files "N<Z>.den", with the trailing "/".
inline std::string ShippedDensityDir() {
  return std::string(VYRANT_SOURCE_DIR) + "/data/density/";
}
