#include "run/interrupt.h"

#include <unistd.h>

volatile std::sig_atomic_t InterruptFlag = 0;

namespace {
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalStatusBase = 128;  // shell convention: status of a process ended by signal n
}  // namespace

extern "C" void InterruptHandler(int signalNumber) {
  // Only async-signal-safe calls here: write(2) and sigaction(2).
  static const char kMessage[] = "Exiting PVM processes: be patient\n";
  const ssize_t written = write(STDOUT_FILENO, kMessage, sizeof kMessage - 1);
  (void)written;
  InterruptFlag = signalNumber;
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (int s : kInterruptSignals) sigaction(s, &byDefault, nullptr);
}

void InstallInterruptHandler() {
  InterruptFlag = 0;
  struct sigaction action {};
  action.sa_handler = InterruptHandler;
  sigemptyset(&action.sa_mask);
  // One interrupt at a time: the handler runs with the other two blocked.
  for (int s : kInterruptSignals) sigaddset(&action.sa_mask, s);
  for (int s : kInterruptSignals) sigaction(s, &action, nullptr);
}

int InterruptedStatus() { return kSignalStatusBase + InterruptFlag; }
