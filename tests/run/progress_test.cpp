// The master's progress display: redrawn in place at most once a second on a terminal, with the
// rate of the last few seconds and the time left, and below every ion line when those go to the
// same terminal; only the summary line otherwise. The switch of the ion lines.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "run/progress.h"

namespace {

TEST(ProgressTest, IonLinesSwitch) {
  struct Case {
    const char* Value;
    bool Terminal;
    bool Wanted;
  };
  // Unset: only on a terminal; set, whatever standard output is.
  for (const Case& c :
       {Case{nullptr, true, true}, Case{nullptr, false, false}, Case{"", false, true},
        Case{"1", false, true}, Case{"on", false, true}, Case{"0", true, false},
        Case{"off", true, false}, Case{"OFF", true, false}, Case{"No", true, false}}) {
    EXPECT_EQ(IonLinesWanted(c.Value, c.Terminal), c.Wanted)
        << (c.Value ? c.Value : "unset") << " terminal " << c.Terminal;
  }
}

TEST(ProgressTest, NotATerminalGetsOnlyTheSummary) {
  std::ostringstream out;
  ProgressDisplay progress(out, false, 2000, 100.0);
  for (unsigned done = 1; done <= 2000; ++done) progress.Update(done, 100.0 + done * 0.01);
  EXPECT_EQ(out.str(), "");
  progress.Finish(2000, 120.0, 2000 * 3456.0);
  EXPECT_EQ(out.str(),
            "# 2000 ions collected in 20.0 s: 100.0 ions/s, 3.46 kB of messages per ion\n");
}

TEST(ProgressTest, TerminalRedrawsOnceASecondWithTheRecentRate) {
  std::ostringstream out;
  ProgressDisplay progress(out, true, 10000, 0.0);
  // 100 ions/s for 10 s, one update per ion.
  for (unsigned done = 1; done <= 1000; ++done) progress.Update(done, done * 0.01);
  std::string text = out.str();
  int drawings = 0;
  for (std::size_t at = text.find("\r\033[K"); at != std::string::npos;
       at = text.find("\r\033[K", at + 1)) {
    ++drawings;
  }
  EXPECT_GE(drawings, 9);
  EXPECT_LE(drawings, 10);
  // Each drawing ends with a carriage return, so that an ion line writes over it; it is shorter
  // than an ion line (70 columns).
  const std::size_t last = text.rfind("\r\033[K");
  const std::string line = text.substr(last + 4);
  EXPECT_EQ(line.back(), '\r');
  EXPECT_LT(line.size(), 64u);
  EXPECT_EQ(line, "# 1000/10000 ions (10 %)  100.0 ions/s  1:30 left\r");

  // Then 400 ions/s: within a few seconds the rate and the time left follow.
  for (unsigned k = 1; k <= 2400; ++k) progress.Update(1000 + k, 10.0 + k * 0.0025);
  text = out.str();
  EXPECT_NE(text.find("# 3400/10000 ions (34 %)  400.0 ions/s  0:17 left\r", last),
            std::string::npos)
      << text.substr(last);

  progress.Finish(3400, 16.0, 0.0);
  text = out.str();
  EXPECT_EQ(text.substr(text.rfind("\r\033[K")),
            "\r\033[K# 3400 ions collected in 16.0 s: 212.5 ions/s, 0.00 kB of messages per "
            "ion\n");
}

// Ion lines on the same terminal write over the progress line: it comes back after each ion,
// with the text of the last drawing until a second has passed.
TEST(ProgressTest, RedrawnBelowEveryIonLine) {
  std::ostringstream out;
  ProgressDisplay progress(out, true, 1000, 0.0, true);
  progress.Update(1, 0.5);  // nothing drawn yet: no line to draw again
  EXPECT_EQ(out.str(), "");
  progress.Update(100, 1.0);
  const std::string first = "\r\033[K# 100/1000 ions (10 %)  100.0 ions/s  0:09 left\r";
  EXPECT_EQ(out.str(), first);
  progress.Update(101, 1.2);
  progress.Update(102, 1.4);
  EXPECT_EQ(out.str(), first + first + first);
}

TEST(ProgressTest, TimeLeftBeyondAnHourAndWithoutRate) {
  std::ostringstream out;
  ProgressDisplay progress(out, true, 1000000, 0.0);
  EXPECT_EQ(progress.Line(0, 0.0), "# 0/1000000 ions (0 %)  0.0 ions/s  -:-- left");
  EXPECT_EQ(progress.Line(100, 1.0), "# 100/1000000 ions (0 %)  100.0 ions/s  2:46:39 left");
}

}  // namespace
