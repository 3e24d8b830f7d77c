#pragma once
// SIGINT handling of the run: the first interrupt asks the master to finish the simulation in
// progress and skip the rest; a second interrupt ends the process at once.

#include <csignal>

// 0 at start, 1 once SIGINT has been received. Read by the master between merged ions.
extern volatile std::sig_atomic_t InterruptFlag;

// Sets InterruptFlag to 0 and installs InterruptHandler for SIGINT.
void InstallInterruptHandler();

// Writes "Exiting PVM processes: be patient" and a newline to standard output (write(2) only),
// sets InterruptFlag and restores the default action for SIGINT.
extern "C" void InterruptHandler(int signalNumber);
