#include "run/interrupt.h"

#include <unistd.h>

volatile std::sig_atomic_t InterruptFlag = 0;

extern "C" void InterruptHandler(int) {
  // Only async-signal-safe calls here: write(2) and sigaction(2).
  static const char kMessage[] = "Exiting PVM processes: be patient\n";
  const ssize_t written = write(STDOUT_FILENO, kMessage, sizeof kMessage - 1);
  (void)written;
  InterruptFlag = 1;
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(SIGINT, &byDefault, nullptr);
}

void InstallInterruptHandler() {
  InterruptFlag = 0;
  struct sigaction action {};
  action.sa_handler = InterruptHandler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}
