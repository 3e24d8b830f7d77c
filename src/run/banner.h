#pragma once
// The master's start-up banner.

#include <iosfwd>

// Clears the terminal and prints the program title and version line, then an empty line.
void PrintBanner(std::ostream& os);
