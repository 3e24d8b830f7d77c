#pragma once
// The program's run sequence: command-line words that are not input files (--help,
// --version), the role decision, and the master's sequence of simulations.

#include <iosfwd>

// Usage text of `vyrant --help`.
void PrintUsage(std::ostream& os);

// The whole program; returns the exit status of a normal end, or of a run that an interrupt
// ended after writing its results (fatal errors end the process themselves).
int RunProgram(int argc, char** argv);
