#pragma once
// Pictures of the results: PNG files of depth profiles drawn by gnuplot (pngcairo, or png when
// cairo is missing) run as a child with its script on standard input; no display is needed.

#include <string>
#include <vector>

struct ProfileCurve {
  std::string File;   // text file: depth [nm] in column 1, concentration [at/cm^3] in column 2
  std::string Label;  // legend entry
};

// Draws the curves on a logarithmic concentration axis against depth. Curves without a positive
// concentration cannot appear on that axis and are left out; nothing is written when none is
// left or gnuplot is missing. Returns true when the PNG file was written.
bool WriteProfilePng(const std::string& png, const std::vector<ProfileCurve>& curves,
                     const std::string& title);

// Legend text of a species: its chemical symbol from the atom list ("species N" otherwise).
std::string SpeciesLabel(int species);

// "<dir>/profile_NN.png" of the final profiles "<dir>/.<name>_SS" of the current species list.
bool WriteSimulationPng(int simulationNumber, const std::string& name);
