#pragma once
// Interrupts of the run: SIGINT (the terminal's interrupt key), SIGTERM (kill, batch schedulers)
// and SIGHUP (the terminal went away) all ask the master to finish the simulation in progress,
// write its results, skip the rest and halt what the run started; a second one ends the process
// at once.

#include <csignal>

// 0 at start, then the number of the first interrupting signal received. Read by the master
// between merged ions.
extern volatile std::sig_atomic_t InterruptFlag;

// Sets InterruptFlag to 0 and installs InterruptHandler for SIGINT, SIGTERM and SIGHUP.
void InstallInterruptHandler();

// Writes "Exiting PVM processes: be patient" and a newline to standard output (write(2) only),
// sets InterruptFlag to the signal's number and restores the default action of the three
// signals.
extern "C" void InterruptHandler(int signalNumber);

// Exit status of a run ended by an interrupt: 128 plus the signal's number, as a shell reports
// a process that a signal ended (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP), although
// the results of the ions collected so far are written.
int InterruptedStatus();
