#pragma once
// Helper programs (gnuplot) started as child processes with an argument vector: no command
// shell ever sees a file name or a title.

#include <sys/types.h>

#include <string>
#include <vector>

struct ChildProcess {
  pid_t Pid = -1;
  int Stdin = -1;  // write end of the child's standard input, or -1
};

// Starts argv[0] (looked up in PATH when it holds no '/') with the arguments argv[1..]. Its
// standard input is a new pipe when `pipeStdin` (the write end, close-on-exec, goes to
// child->Stdin), otherwise /dev/null; its standard output and error go to /dev/null when the
// flags say so; no other descriptor of this process is passed on. The child runs in its own
// process group, so an interrupt typed at the terminal reaches only this program. Returns false
// (and starts nothing) when the program cannot be run.
bool StartChild(const std::vector<std::string>& argv, bool pipeStdin, bool discardOutput,
                bool discardErrors, ChildProcess* child);

// Waits for a child; returns its exit status, or -1 when it did not exit normally.
int WaitChild(pid_t pid);

// Runs a program to completion with `input` on its standard input and its output discarded
// (errors shown when `showErrors`). Returns its exit status, or -1 when it could not be run.
int RunChild(const std::vector<std::string>& argv, const std::string& input, bool showErrors);
