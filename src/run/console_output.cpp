#include "run/console_output.h"

namespace {
constexpr char kEscape = '\033';
}  // namespace

bool ControlSequenceFilter::Put(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  switch (state_) {
    case State::Text:
      if (c == kEscape) {
        state_ = State::Escape;
        return true;
      }
      return target_->sputc(c) != traits_type::eof();
    case State::Escape:
      // "ESC [" starts a control sequence; any other escape is dropped with its next byte.
      state_ = c == '[' ? State::Sequence : State::Text;
      return true;
    case State::Sequence:
      // Parameter (0x30-0x3F) and intermediate (0x20-0x2F) bytes, then one final byte.
      if (u >= 0x40 && u <= 0x7E) state_ = State::Text;
      if (u < 0x20 || u > 0x7E) {  // not a sequence after all: the text goes on
        state_ = State::Text;
        return target_->sputc(c) != traits_type::eof();
      }
      return true;
  }
  return true;
}

int ControlSequenceFilter::overflow(int c) {
  if (c == traits_type::eof()) return 0;
  return Put(static_cast<char>(c)) ? c : traits_type::eof();
}

std::streamsize ControlSequenceFilter::xsputn(const char* s, std::streamsize n) {
  for (std::streamsize i = 0; i < n; ++i) {
    if (!Put(s[i])) return i;
  }
  return n;
}
