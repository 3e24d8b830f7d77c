// Output without terminal control sequences: colours, cursor moves and screen clears are taken
// out of what passes through the filter, whatever the pieces it arrives in, and the text stays.

#include "run/console_output.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

TEST(ControlSequenceFilter, KeepsTheTextOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"\033[H\033[2J\n\033[1m\033[34m[VYR] \033[0mVyrant\n", "\n[VYR] Vyrant\n"},
      {"# Starting 2 processes in localhost\033[70G\033[32m\033[1m CORRECT\033[0m\n",
       "# Starting 2 processes in localhost CORRECT\n"},
      {"\r\033[K# 10/100 ions\r", "\r# 10/100 ions\r"},
      {"plain text, 100 % [brackets] kept\n", "plain text, 100 % [brackets] kept\n"},
      // Another escape drops its next byte; a sequence cut by a line end gives the line end.
      {"a\033Mb\033[12\nc", "ab\nc"},
  };
  for (const auto& [in, out] : cases) {
    std::ostringstream whole, pieces;
    {
      ControlSequencesOff plain(whole);
      whole << in;
    }
    {
      ControlSequencesOff plain(pieces);
      for (char c : in) pieces << c;  // a sequence split over many writes
    }
    EXPECT_EQ(whole.str(), out);
    EXPECT_EQ(pieces.str(), out);
  }
}

TEST(ControlSequenceFilter, GivesTheStreamItsBufferBack) {
  std::ostringstream text;
  std::ostream& os = text;
  std::streambuf* own = os.rdbuf();
  {
    ControlSequencesOff plain(os);
    EXPECT_NE(os.rdbuf(), own);
  }
  EXPECT_EQ(os.rdbuf(), own);
  os << "\033[31mred";
  EXPECT_EQ(text.str(), "\033[31mred");
}

}  // namespace
