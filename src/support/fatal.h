#pragma once
// Fatal errors: one message on the error stream, then the process ends with a fixed status.
// Statuses are the values passed to exit(); a shell sees them modulo 256 (300 arrives as 44).

#include <string>

#include "support/error.h"

// Writes `message` as it stands (the caller supplies the line end) to standard error,
// flushes both standard streams and ends the process with `status`.
[[noreturn]] void Fatal(int status, const std::string& message);

// Ends the run on an error library code returned: its message and its status.
[[noreturn]] inline void Fatal(const Error& error) { Fatal(error.Status, error.Message); }

#ifdef VYRANT_FUZZING
// In the fuzz build (VYRANT_FUZZ) one process reads input after input, so Fatal ends the input
// in progress instead of the process: it throws this, and the fuzz target catches it.
struct FatalExit {
  int Status;
};
#endif
