#pragma once
// Pictures of the results: PNG files of depth profiles drawn by gnuplot (pngcairo, or png when
// cairo is missing) run as a child with its script on standard input; no display is needed.

#include <string>
#include <utility>
#include <vector>

#include "input/target_description.h"
#include "support/list.h"

struct ProfileCurve {
  ProfileCurve(std::string file = {}, std::string label = {})
      : File(std::move(file)), Label(std::move(label)) {}

  std::string File;   // text file: depth [nm] in column 1, concentration [at/cm^3] in column 2
  std::string Label;  // legend entry
  std::vector<double> X, Y;  // without a file: the points, depth [nm] and concentration [at/cm^3]
  std::string Style = "linewidth 2";  // gnuplot line style
};

// Draws the curves on a logarithmic concentration axis against depth. Curves without a positive
// concentration cannot appear on that axis and are left out; nothing is written when none is
// left or gnuplot is missing. Returns true when the PNG file was written.
bool WriteProfilePng(const std::string& png, const std::vector<ProfileCurve>& curves,
                     const std::string& title);

// Legend text of a species: its chemical symbol in `atoms` ("species N" otherwise).
std::string SpeciesLabel(int species, const List<Atom>& atoms);

// The species of a projectile list (kMaxProjectiles slots, up to the first empty one), each
// once (a molecular ion lists a species once per atom), in list order.
std::vector<int> ImplantedSpecies(const int* projectiles);

// "<dir>/profile_NN.png" of the fixed-width profiles "<dir>/Profile_NN_SS.dat" of the species
// of a projectile list (named by `atoms`), with the `extra` curves over them.
bool WriteSimulationPng(const std::string& dir, const int* projectiles, const List<Atom>& atoms,
                        int simulationNumber, const std::vector<ProfileCurve>& extra = {});
