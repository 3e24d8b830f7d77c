// Start of the program: the banner and the interrupt handler.

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>

#include "run/banner.h"
#include "run/interrupt.h"

namespace {

// The banner's version is the one --version prints.
TEST(Banner, ClearsTheScreenAndPrintsTheTitle) {
  std::ostringstream os;
  PrintBanner(os);
  const std::string title = std::string("\033[1m") + "\033[34m" + "[VYR] " + "\033[0m" + "\033[34m" +
                            "Vyrant (PVM Parallel version)" + "\033[31m" + " (Version " +
                            VYRANT_VERSION + ")" + "\033[1m" + " DAMAGE3D" + " FASE1" + "\033[0m";
  EXPECT_EQ(os.str(), "\033[H\033[2J\n" + title + "\n\033[0m\n");
}

// SIGINT, SIGTERM and SIGHUP alike: the first sets the flag to its number and gives the three
// their default action back, so that a second one of any ends the process at once.
TEST(Interrupt, FirstInterruptSetsTheFlagAndRestoresTheDefaultAction) {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int first : signals) {
    InterruptFlag = 1;
    InstallInterruptHandler();
    EXPECT_EQ(InterruptFlag, 0);
    struct sigaction current {};
    for (int s : signals) {
      sigaction(s, nullptr, &current);
      EXPECT_EQ(current.sa_handler, &InterruptHandler) << s;
    }

    testing::internal::CaptureStdout();
    std::raise(first);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Exiting PVM processes: be patient\n");
    EXPECT_EQ(InterruptFlag, first);
    EXPECT_EQ(InterruptedStatus(), 128 + first);
    for (int s : signals) {
      sigaction(s, nullptr, &current);
      EXPECT_EQ(current.sa_handler, SIG_DFL) << s;
    }
  }
}

TEST(Interrupt, SecondInterruptEndsTheProcess) {
  EXPECT_EXIT(
      {
        InstallInterruptHandler();
        std::raise(SIGINT);
        std::raise(SIGTERM);
        std::exit(0);
      },
      testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
