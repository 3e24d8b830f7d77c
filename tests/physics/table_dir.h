#pragma once
// A fresh temporary directory for tests that write table files. TABLES3DDIR and EDTDIR point to
// it (with the trailing "/" the programs expect) while the object lives; the directory and
// everything in it are removed afterwards and the variables restored.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

class TableDir {
 public:
  TableDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vyrant-physics-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = ::mkdtemp(buffer.data());
    path_ = made ? std::string(made) + "/" : std::string();
    Save("TABLES3DDIR", &old_tables_);
    Save("EDTDIR", &old_edt_);
    ::setenv("TABLES3DDIR", path_.c_str(), 1);
    ::setenv("EDTDIR", path_.c_str(), 1);
  }
  ~TableDir() {
    Restore("TABLES3DDIR", old_tables_);
    Restore("EDTDIR", old_edt_);
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TableDir(const TableDir&) = delete;
  TableDir& operator=(const TableDir&) = delete;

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
  // Names of the files in the directory (to check that no temporary file is left behind).
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_))
      names.push_back(e.path().filename().string());
    return names;
  }

 private:
  static void Save(const char* name, std::optional<std::string>* slot) {
    if (const char* v = std::getenv(name)) *slot = v;
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  std::string path_;
  std::optional<std::string> old_tables_, old_edt_;
};
