// Compares a measured depth profile (SIMS) with a simulated one: prints the same depth measures
// for both, how far apart they are (rms of log10 concentration, depth errors at the levels and
// dose shares), and overlays them in a PNG picture.
//
//   profile_compare [--columns D,C] [--depth-unit nm|um|A] [--depth-offset NM] [--png FILE]
//                   [--title TEXT] MEASURED SIMULATED
//
// MEASURED: depth and concentration [cm^-3] in columns D and C (default 1,2), separated by
// commas, semicolons, tabs or spaces; other lines are skipped. Depths in the unit given (default
// nm), then shifted by the offset [nm]. A file whose columns cannot be depth and concentration
// (depths that go up and down, a negative concentration, a dose far from any implant) is an
// error (status 1), not a picture. SIMULATED: a profile file of the program ("Profile_NN_SS.dat",
// ".Histo1D.NN_SS" or a joined "Histo1D.OO_SS"). The measures of the simulated profile are given
// for its whole range and, when the measured profile covers less, over the measured range as
// well (a SIMS trace ends at its noise floor; the dose shares then compare like with like). The
// picture goes to FILE (default "comparison.png").

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "results/depth_measures.h"
#include "results/profile_comparison.h"
#include "results/profile_files.h"
#include "results/profile_png.h"

namespace {

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: profile_compare [--columns D,C] [--depth-unit nm|um|A] [--depth-offset NM]\n"
               "                       [--png FILE] [--title TEXT] MEASURED SIMULATED\n"
               "  MEASURED        measured profile: depth and concentration (cm^-3) in columns\n"
               "                  D and C (default 1,2), separated by commas, semicolons, tabs\n"
               "                  or spaces\n"
               "  SIMULATED       profile file of the program (Profile_NN_SS.dat,\n"
               "                  .Histo1D.NN_SS or Histo1D.OO_SS)\n"
               "  --depth-unit    unit of the measured depths: nm (default), um or A\n"
               "  --depth-offset  nm added to the measured depths (after the unit)\n"
               "  --png           picture of both profiles (default comparison.png)\n");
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

std::string Signed(const std::optional<double>& value) {
  char text[32];
  if (value) {
    std::snprintf(text, sizeof text, "%+8.1f", *value);
  } else {
    std::snprintf(text, sizeof text, "%8s", "-");
  }
  return text;
}

void PrintComparison(const ProfileComparison& c) {
  std::printf("\nSimulated - measured:\n");
  if (c.RmsDecades) {
    std::printf("  rms of log10 concentration over %.3g to %.3g cm^-3 (%d measured points): "
                "%.3f decades\n",
                c.Lowest, c.Highest, c.Points, *c.RmsDecades);
  } else {
    std::printf("  rms of log10 concentration: - (no decade that both profiles cover)\n");
  }
  std::printf("  depth at 1e18, 1e17, 1e16 cm^-3 (nm):                   ");
  for (const auto& e : c.FallDepthError) std::printf("%s", Signed(e).c_str());
  std::printf("\n  depth holding 50, 90, 99 %% over the measured range (nm): ");
  for (const auto& e : c.DoseDepthError) std::printf("%s", Signed(e).c_str());
  std::printf("\n");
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
  double nmPerUnit = 1.0, offset = 0.0;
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
    } else if (arg == "--depth-unit" && hasValue) {
      const std::optional<double> unit = NanometresPerDepthUnit(argv[++i]);
      if (!unit) {
        std::fprintf(stderr, "profile_compare: --depth-unit takes nm, um or A, not %s\n",
                     argv[i]);
        return 2;
      }
      nmPerUnit = *unit;
    } else if (arg == "--depth-offset" && hasValue) {
      char* end = nullptr;
      offset = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || !std::isfinite(offset)) {
        std::fprintf(stderr, "profile_compare: --depth-offset takes a number of nm, not %s\n",
                     argv[i]);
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
  std::vector<double> depth, conc;
  std::string error;
  if (!ReadPointColumns(files[0], depthColumn, concColumn, &depth, &conc, &error)) {
    std::fprintf(stderr, "profile_compare: %s\n", error.c_str());
    return 1;
  }
  for (double& d : depth) d = d * nmPerUnit + offset;
  if (const std::optional<std::string> fault = MeasuredProfileFault(depth, conc)) {
    std::fprintf(stderr, "profile_compare: %s, columns %d and %d: %s\n", files[0].c_str(),
                 depthColumn, concColumn, fault->c_str());
    return 1;
  }
  if (!PointProfileOf(depth, conc, files[0], depthColumn, concColumn, &measured, &error) ||
      !ReadBinnedProfileFile(files[1], &simulated, &error)) {
    std::fprintf(stderr, "profile_compare: %s\n", error.c_str());
    return 1;
  }
  if (!(measured.Edge.front() < simulated.Edge.back())) {
    std::fprintf(stderr,
                 "profile_compare: the measured depths (%g to %g nm) lie beyond the simulated "
                 "profile (to %g nm): check the depth unit and offset\n",
                 measured.Edge.front(), measured.Edge.back(), simulated.Edge.back());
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
  PrintComparison(CompareProfiles(measured, simulated));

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
