#include "results/profile_png.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "input/parameters.h"
#include "results/child_process.h"
#include "results/depth_files.h"
#include "results/gnuplot.h"
#include "results/text_format.h"

namespace {

// Single-quoted gnuplot string: no backslash escapes and no command substitution inside; a
// single quote is written twice.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "''";
    else if (c == '\n' || c == '\r')
      out += ' ';
    else
      out += c;
  }
  return out + "'";
}

bool HasPositiveConcentration(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const char* p = line.c_str();
    char* end = nullptr;
    std::strtod(p, &end);
    if (end == p) continue;
    const double c = std::strtod(end, &end);
    if (c > 0.0 && c < 1e300) return true;
  }
  return false;
}

bool NonEmptyFile(const std::string& file) {
  struct stat s;
  return stat(file.c_str(), &s) == 0 && s.st_size > 0;
}

}  // namespace

std::string SpeciesLabel(int species, const List<Atom>& atoms) {
  if (species >= 1 && species <= atoms.Count()) {
    const std::string name = atoms.At(species).SpeciesName();
    if (!name.empty()) return name;
  }
  return "species " + std::to_string(species);
}

std::vector<int> ImplantedSpecies(const int* projectiles) {
  std::vector<int> species;
  for (int i = 0; i < kMaxProjectiles && projectiles[i] != 0; ++i) {
    const int s = projectiles[i];
    if (std::find(species.begin(), species.end(), s) == species.end()) species.push_back(s);
  }
  return species;
}

bool WriteProfilePng(const std::string& png, const std::vector<ProfileCurve>& curves,
                     const std::string& title) {
  std::vector<const ProfileCurve*> shown;
  for (const ProfileCurve& c : curves) {
    const bool positive = c.File.empty()
                              ? std::any_of(c.Y.begin(), c.Y.end(), [](double y) { return y > 0; })
                              : HasPositiveConcentration(c.File);
    if (positive) shown.push_back(&c);
  }
  if (shown.empty()) return false;
  std::string terminal;
  if (GnuplotHasTerminal("pngcairo")) {
    terminal = "pngcairo size 800,600";
  } else if (GnuplotHasTerminal("png")) {
    terminal = "png size 800,600";
  } else {
    return false;  // no gnuplot, or one without PNG output
  }
  std::ostringstream script;
  script << "set term " << terminal << "\n"
         << "set output " << Quoted(png) << "\n"
         << "set style data lines\n"
         << "set logscale y\n"
         << "set xlabel 'Depth (nm)'\n"
         << "set ylabel 'Concentration (at/cm^3)'\n"
         << "set title " << Quoted(title) << " noenhanced\n"
         << "set key top right noenhanced\n"
         << "set grid\n";
  // Curves given as points go in as data blocks.
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (!shown[i]->File.empty()) continue;
    script << "$curve" << i << " << EOD\n";
    for (std::size_t k = 0; k < shown[i]->X.size(); ++k) {
      script << shown[i]->X[k] << " " << shown[i]->Y[k] << "\n";
    }
    script << "EOD\n";
  }
  script << "plot ";
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i > 0) script << ", ";
    if (shown[i]->File.empty()) {
      script << "$curve" << i;
    } else {
      script << Quoted(shown[i]->File);
    }
    script << " using 1:2 title " << Quoted(shown[i]->Label) << " " << shown[i]->Style;
  }
  script << "\nunset output\n";
  const int status = RunChild({GnuplotExecutable()}, script.str(), true);
  if (status == 0 && NonEmptyFile(png)) return true;
  std::remove(png.c_str());
  std::cerr << "# gnuplot could not draw " << png << "\n";
  return false;
}

bool WriteSimulationPng(const std::string& dir, const int* projectiles, const List<Atom>& atoms,
                        int simulationNumber, const std::vector<ProfileCurve>& extra) {
  std::vector<ProfileCurve> curves;
  for (int s : ImplantedSpecies(projectiles)) {
    curves.push_back({FixedWidthProfileFile(dir, simulationNumber, s), SpeciesLabel(s, atoms)});
  }
  curves.insert(curves.end(), extra.begin(), extra.end());
  return WriteProfilePng(OutputPath(dir, StringPrintf("profile_%02d.png", simulationNumber)),
                         curves,
                         StringPrintf("Simulation %02d: implanted profiles", simulationNumber));
}
