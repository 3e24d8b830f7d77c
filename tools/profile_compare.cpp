// Compares a measured depth profile (SIMS) with a simulated one: prints the same depth measures
// for both and overlays them in a PNG picture.
//
//   profile_compare [--columns D,C] [--png FILE] [--title TEXT] MEASURED SIMULATED
//
// MEASURED: depth [nm] and concentration [cm^-3] in columns D and C (default 1,2), separated by
// commas, semicolons, tabs or spaces; other lines are skipped. SIMULATED: a profile file of the
// program (".Histo1D.NN_SS" or a joined "Histo1D.OO_SS"). The measures of the simulated profile
// are given for its whole range and, when the measured profile covers less, over the measured
// range as well (a SIMS trace ends at its noise floor; the dose shares then compare like with
// like). The picture goes to FILE (default "comparison.png").

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "results/depth_measures.h"
#include "results/profile_files.h"
#include "results/profile_png.h"

namespace {

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: profile_compare [--columns D,C] [--png FILE] [--title TEXT] MEASURED "
               "SIMULATED\n"
               "  MEASURED   measured profile: depth (nm) and concentration (cm^-3) in columns\n"
               "             D and C (default 1,2), separated by commas, semicolons, tabs or "
               "spaces\n"
               "  SIMULATED  profile file of the program (.Histo1D.NN_SS or Histo1D.OO_SS)\n"
               "  --png      picture of both profiles (default comparison.png)\n");
}

std::string Depth(const std::optional<double>& depth) {
  char text[32];
  if (depth) {
    std::snprintf(text, sizeof text, "%8.1f", *depth);
  } else {
    std::snprintf(text, sizeof text, "%8s", "-");
  }
  return text;
}

void PrintRow(const char* name, const ConcentrationProfile& p) {
  const DepthMeasures m = MeasureProfile(p);
  std::printf("%-26s %6.1f-%-6.1f %10.3g %7.1f %7.1f %6.2f %6.2f", name, p.Edge.front(),
              p.Edge.back(), m.Dose, m.Moments.Mean, m.Moments.Sigma, m.Moments.Skewness,
              m.Moments.Kurtosis);
  for (const auto& d : m.DoseDepths) std::printf("%s", Depth(d).c_str());
  for (const auto& d : m.FallDepths) std::printf("%s", Depth(d).c_str());
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int depthColumn = 1, concColumn = 2;
  std::string png = "comparison.png", title = "Measured and simulated profiles";
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--columns" && hasValue) {
      if (std::sscanf(argv[++i], "%d,%d", &depthColumn, &concColumn) != 2) {
        std::fprintf(stderr, "profile_compare: --columns takes two numbers, such as 6,7\n");
        return 2;
      }
    } else if (arg == "--png" && hasValue) {
      png = argv[++i];
    } else if (arg == "--title" && hasValue) {
      title = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      Usage(stderr);
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) {
    Usage(stderr);
    return 2;
  }

  ConcentrationProfile measured, simulated;
  std::string error;
  if (!ReadPointProfileFile(files[0], depthColumn, concColumn, &measured, &error) ||
      !ReadBinnedProfileFile(files[1], &simulated, &error)) {
    std::fprintf(stderr, "profile_compare: %s\n", error.c_str());
    return 1;
  }

  std::printf("Measured:  %s\nSimulated: %s\n\n", files[0].c_str(), files[1].c_str());
  std::printf("%-26s %13s %10s %7s %7s %6s %6s %8s%8s%8s%8s%8s%8s\n", "profile", "range (nm)",
              "dose", "Rp", "dRp", "skew", "kurt", "50 %", "90 %", "99 %", "1e18", "1e17", "1e16");
  PrintRow("measured", measured);
  PrintRow("simulated", simulated);
  const double from = measured.Edge.front(), to = measured.Edge.back();
  if (from > simulated.Edge.front() || to < simulated.Edge.back()) {
    PrintRow("simulated, measured range", CutProfile(simulated, from, to));
  }
  std::printf(
      "\nDose in cm^-2; Rp, dRp and every depth in nm. 50/90/99 %%: depth above which that share "
      "of the profile's dose lies, from the start of its range; 1e18/1e17/1e16: depth where the "
      "profile falls below that concentration (cm^-3) for the last time; -: no such depth.\n");

  auto name = [](const std::string& path) { return path.substr(path.find_last_of('/') + 1); };
  ProfileCurve sim({}, "simulated: " + name(files[1])), meas({}, "measured: " + name(files[0]));
  sim.X = simulated.Depth;
  sim.Y = simulated.Conc;
  meas.X = measured.Depth;
  meas.Y = measured.Conc;
  meas.Style = "with points pointtype 7 pointsize 0.6";
  if (WriteProfilePng(png, {sim, meas}, title)) {
    std::printf("Picture: %s\n", png.c_str());
  } else {
    std::fprintf(stderr, "profile_compare: no picture (gnuplot with PNG output is needed)\n");
  }
  return 0;
}
