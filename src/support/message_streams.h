#pragma once
// Where library code writes what it tells the user as it works: tables found, read or
// generated, the target's layer report, progress counters and warnings. Library code never
// chooses a stream itself: the run layer chooses them and hands this record down, the console
// (standard output and standard error) for the program, string streams in tests.

#include <iosfwd>

struct MessageStreams {
  std::ostream& Out;  // announcements and reports (standard output of the program)
  std::ostream& Err;  // progress counters, warnings and diagnostics (standard error)
};

// The streams of a record that may be absent (null: an object nobody gave streams, such as a
// table made in a test that does not look at its messages): null then, and nothing is written.
inline std::ostream* OutOf(const MessageStreams* messages) {
  return messages != nullptr ? &messages->Out : nullptr;
}
inline std::ostream* ErrOf(const MessageStreams* messages) {
  return messages != nullptr ? &messages->Err : nullptr;
}
