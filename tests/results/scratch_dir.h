#pragma once
// Test fixture: a fresh temporary working directory with an output directory "D" inside it,
// set as OutputDirectory; the previous working directory and output directory come back and
// the files go away at the end.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "input/parameters.h"

class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vyrant_results_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    std::filesystem::create_directory(root_ + "/D");
    std::snprintf(OutputDirectory, sizeof OutputDirectory, "%s/D", root_.c_str());
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(root_);
    OutputDirectory[0] = '\0';
  }

  std::string Out(const std::string& name) const { return root_ + "/D/" + name; }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string root_;
  std::filesystem::path old_cwd_;
};
