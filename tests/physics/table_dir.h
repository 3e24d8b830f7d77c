#pragma once
// A fresh temporary directory for tests that write table files. TABLES3DDIR and EDTDIR point to
// it (with the trailing "/" the programs expect) while the object lives; the directory and
// everything in it are removed afterwards and the variables restored.

#include "common/test_files.h"

class TableDir : public testfs::TempDir {
 public:
  TableDir()
      : testfs::TempDir("vyrant-physics-"),
        tables_("TABLES3DDIR", Path()),
        densities_("EDTDIR", Path()) {}

 private:
  testfs::ScopedEnv tables_;
  testfs::ScopedEnv densities_;
};

// The content of a table file after the header every generated table starts with (checked to
// be there); empty when the file is shorter than a header.
inline std::string TablePayload(const std::string& file) {
  if (file.size() < 32 || file.compare(0, 8, "VYRTABLE") != 0) return std::string();
  return file.substr(32);
}
