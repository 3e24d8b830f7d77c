#pragma once
// Test fixture: a fresh temporary working directory with an output directory "D" inside it
// (OutDir) for the writers; the previous working directory comes back and the files go away at
// the end.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>

#include "common/test_files.h"

class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<testfs::TempDir>("vyrant-results-");
    root_ = dir_->Path().substr(0, dir_->Path().size() - 1);
    work_ = std::make_unique<testfs::ScopedWorkDir>(root_);
    std::filesystem::create_directory(OutDir());
  }
  void TearDown() override {
    work_.reset();
    dir_.reset();
  }

  std::string OutDir() const { return root_ + "/D"; }
  std::string Out(const std::string& name) const { return OutDir() + "/" + name; }
  static std::string ReadFile(const std::string& path) { return testfs::ReadFile(path); }

  std::unique_ptr<testfs::TempDir> dir_;
  std::unique_ptr<testfs::ScopedWorkDir> work_;
  std::string root_;  // the directory, without a trailing "/"
};
