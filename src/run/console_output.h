#pragma once
// Terminal control sequences (colours, cursor moves, screen clears: ANSI "ESC [" sequences) are
// meant for a terminal. Where standard output or standard error goes to a file or a pipe (a log
// of a run, the slaves' output relayed by PVM), this filter takes them out of what passes through
// the C++ stream it is installed on, and the text stays.

#include <ostream>
#include <streambuf>

// A stream buffer that passes everything to `target` except terminal control sequences: ESC "["
// followed by parameter and intermediate bytes and one final byte (ECMA-48 control sequences).
class ControlSequenceFilter : public std::streambuf {
 public:
  explicit ControlSequenceFilter(std::streambuf* target) : target_(target) {}

 protected:
  int overflow(int c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override { return target_->pubsync(); }

 private:
  enum class State { Text, Escape, Sequence };
  // Passes `c` on, or takes it as part of a control sequence; false when the target fails.
  bool Put(char c);

  std::streambuf* target_;
  State state_ = State::Text;
};

// Installs a ControlSequenceFilter on `stream` while it lives, and restores the stream's buffer
// when it ends.
class ControlSequencesOff {
 public:
  explicit ControlSequencesOff(std::ostream& stream)
      : stream_(stream), filter_(stream.rdbuf()), saved_(stream.rdbuf(&filter_)) {}
  ~ControlSequencesOff() {
    stream_.flush();
    stream_.rdbuf(saved_);
  }
  ControlSequencesOff(const ControlSequencesOff&) = delete;
  ControlSequencesOff& operator=(const ControlSequencesOff&) = delete;

 private:
  std::ostream& stream_;
  ControlSequenceFilter filter_;
  std::streambuf* saved_;
};
