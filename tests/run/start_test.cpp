// Start of the program: the banner and the SIGINT handler.

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>

#include "run/banner.h"
#include "run/interrupt.h"

namespace {

TEST(Banner, ClearsTheScreenAndPrintsTheTitle) {
  std::ostringstream os;
  PrintBanner(os);
  const std::string title = std::string("\033[1m") + "\033[34m" + "[VYR] " + "\033[0m" + "\033[34m" +
                            "Vyrant (PVM Parallel version)" + "\033[31m" +
                            " (Version 2003.10.13)" + "\033[1m" + " DAMAGE3D" + " FASE1" +
                            "\033[0m";
  EXPECT_EQ(os.str(), "\033[H\033[2J\n" + title + "\n\033[0m\n");
}

TEST(Interrupt, FirstInterruptSetsTheFlagAndRestoresTheDefaultAction) {
  InterruptFlag = 1;
  InstallInterruptHandler();
  EXPECT_EQ(InterruptFlag, 0);
  struct sigaction current {};
  sigaction(SIGINT, nullptr, &current);
  EXPECT_EQ(current.sa_handler, &InterruptHandler);

  testing::internal::CaptureStdout();
  std::raise(SIGINT);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Exiting PVM processes: be patient\n");
  EXPECT_EQ(InterruptFlag, 1);
  sigaction(SIGINT, nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
}

TEST(Interrupt, SecondInterruptEndsTheProcess) {
  EXPECT_EXIT(
      {
        InstallInterruptHandler();
        std::raise(SIGINT);
        std::raise(SIGINT);
        std::exit(0);
      },
      testing::KilledBySignal(SIGINT), "");
}

}  // namespace
