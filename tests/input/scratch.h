#pragma once
// Test helpers: a fresh temporary working directory, small files, and runs of the built program.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_files.h"
#include "input/parameters.h"
#include "input/target_description.h"
#include "target/species.h"

namespace scratch {

using testfs::ReadFile;
using testfs::WriteFile;

// A new directory under the system temporary directory that is the working directory while the
// object lives; the previous working directory is restored and the directory removed afterwards.
class Directory {
 public:
  std::filesystem::path Path() const { return std::filesystem::path(dir_.Path()); }

 private:
  testfs::ScratchWorkDir dir_;
};

// Default parameters (no atoms, no layers) and simulation record: the state the reader starts
// from (a new reader starts with a default layer of its own).
inline void ResetInputState(Parameters& params, SimulationRecord& record) {
  SetParameterDefaults(params);
  record = SimulationRecord{};
}

struct RunResult {
  int status = -1;  // exit status as the shell sees it (0..255), -1 if killed by a signal
  std::string out;
  std::string err;
};

// Runs the built program with `args` in the current working directory (no shell involved),
// standard input from /dev/null, and collects its exit status and both output streams.
inline RunResult RunProgram(const std::vector<std::string>& args) {
  const std::string outPath = "program.stdout";
  const std::string errPath = "program.stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    std::string program = VYRANT_BINARY;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  RunResult r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.out = ReadFile(outPath);
  r.err = ReadFile(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return r;
}

}  // namespace scratch
