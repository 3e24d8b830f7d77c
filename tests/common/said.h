#pragma once
// String streams in place of the console, for library code that writes its messages to the
// streams it is given: what it said on each, taken (and emptied) by the test.

#include <sstream>
#include <string>

#include "support/message_streams.h"

struct Said {
  Said() = default;
  Said(const Said&) = delete;  // the streams record refers to this object's own streams
  Said& operator=(const Said&) = delete;

  std::ostringstream out, err;
  MessageStreams streams{out, err};

  std::string Out() { return Take(out); }
  std::string Err() { return Take(err); }

 private:
  static std::string Take(std::ostringstream& s) {
    std::string text = s.str();
    s.str("");
    return text;
  }
};
