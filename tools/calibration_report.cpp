// Measured implant profiles in crystalline Si(100) against the program: the calibration cases,
// their input files, and the comparison of the depth measures (the depths that hold 50, 90 and
// 99 % of the dose, the depths where the profile falls to 1e18 and 1e17 at/cm^3) with plots.
//
//   calibration_report inputs DIR [CASE...]
//       writes DIR/<case>/<case>.in for the cases (all by default) and prints their names
//   calibration_report report ROOT DATA [CASE...]
//       compares the final profiles of runs ROOT/runs/calibration/<case>/D<case>.in/ with the
//       measured data in DATA (the calibration set: dual-Pearson fits to SIMS of B and BF2, the
//       random share of B against dose, a SIMS trace of P); prints a table, draws
//       ROOT/docs/validation/measured_<case>.png and writes the Markdown section
//       ROOT/runs/calibration/measured.md (taken into docs/validation.md by
//       validation_report); the section ends with the hand-written
//       ROOT/docs/validation/measured_limits.md
//
// Environment: CALIBRATION_IONS, the ions per case written into the inputs (default 3000).
//
// Beam direction: the publications give the tilt from the wafer normal and the rotation from the
// wafer flat, which on (100) wafers lies along a <110> direction; the program's azimuth `Phi`
// counts from the [001] axis, so Phi = 45 - rotation.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "results/depth_measures.h"
#include "results/measured_profiles.h"
#include "results/profile_files.h"
#include "results/profile_png.h"

namespace fs = std::filesystem;

namespace {

// What a calibration case implants and where its measured profile comes from.
struct Case {
  const char* Name;
  const char* Ion;  // "B", "BF2" or "P"
  double EnergyKeV;
  double TiltDeg, RotationDeg;  // rotation from the <110> wafer flat
  double Dose;                  // [at/cm^2]
};

const Case kCases[] = {
    {"B_15keV", "B", 15, 7, 30, 1e14},     {"B_25keV", "B", 25, 7, 30, 1e14},
    {"B_35keV", "B", 35, 7, 30, 1e14},     {"B_50keV", "B", 50, 7, 30, 1e14},
    {"B_80keV", "B", 80, 7, 30, 1e14},     {"BF2_25keV", "BF2", 25, 7, 30, 1e14},
    {"BF2_65keV", "BF2", 65, 7, 30, 1e14}, {"P_30keV", "P", 30, 4, 22, 1e14},
};

const char* kDualPearsonFile = "boron_bf2_dual_pearson_tilt7_rot30.csv";
const char* kRandomFractionFile = "boron_random_fraction_vs_dose_tilt7_rot30.csv";
const char* kSimsFile = "phosphorus_30keV_1e14_tilt4_rot22_sims.csv";
// Hand-written end of the section, relative to the repository.
const char* kLimitsFile = "docs/validation/measured_limits.md";

const char* kSources =
    "- B and BF2: dual-Pearson parameters fitted to SIMS of as-implanted profiles in bare "
    "Si(100), 7 degrees tilt, 30 degrees rotation, and the share of the main (random) "
    "component against dose and energy: A. F. Tasch, H. Shin, C. Park, J. Alvis and S. Novak, "
    "J. Electrochem. Soc. 136, 810 (1989), Tables I and II and Fig. 5.\n"
    "- P: SIMS profile of P 30 keV, 1e14 cm^-2, 4 degrees tilt, 22 degrees rotation, bare "
    "Si(100): V. Ghante, L. M. Lam, S. Morris, S.-H. Yang, A. F. Tasch, D. Kamenitsa, J. Sheng "
    "and C. Magee, MRS Symp. Proc. 396, 715 (1995), Fig. 1 (digitised, ending at 1e17 "
    "cm^-3).\n";

bool Selected(const Case& c, const std::vector<std::string>& names) {
  if (names.empty()) return true;
  for (const std::string& n : names)
    if (n == c.Name) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Input files.

// Every wafer carries a native oxide about 1 nm thick, which the beam crosses before the
// crystal: amorphous SiO2 (2.2 g/cm^3) from the surface to kNativeOxideA, modelled as in
// examples/b15kev_native_oxide_si100.
constexpr double kNativeOxideA = 10.0;  // [Angstrom]

std::string InputText(const Case& c, long ions) {
  std::ostringstream in;
  const std::string ion = c.Ion;
  in << "# Calibration case " << c.Name << ": " << ion << " at " << c.EnergyKeV
     << " keV into a Si(100) wafer with its native oxide,\n# " << c.TiltDeg
     << " degrees tilt and " << c.RotationDeg
     << " degrees rotation from the wafer flat (a <110>\n# direction), dose " << c.Dose
     << " per cm2. Written by tools/calibration_report.\n\n";
  // The implanted atoms sit on no lattice site: their Debye temperature plays no part (0).
  // Silicon takes its default; the electronic stopping each element's default reference radius.
  in << (ion == "P" ? "Atom P  15 30.974 0\n" : "Atom B  5 11.009 0\n");
  in << "Atom Si 14 28.086\n";
  in << "Atom O  8 15.999 470\n";  // species 3; Debye temperature of quartz
  if (ion == "BF2") in << "Atom F  9 18.998 0\n";
  in << (ion == "BF2" ? "Projectiles 1 4 4 0\n" : "Projectiles 1 0\n");
  in << "ENERGY " << c.EnergyKeV * 1000.0 << "\n";
  in << "Tha " << c.TiltDeg << "\nPhi " << 45.0 - c.RotationDeg << "\n";
  in << "Dose " << c.Dose << "\nNumberOfImplants " << ions << "\n\n";
  // Native oxide: a fluorite-like cell of 4 Si and 8 O of the density of silica, amorphous.
  in << "Amorphous 2\nLatticeParameter 5.661 5.661 5.661\nXMin 0\nXMax " << kNativeOxideA
     << "\nXTal 2 6 0 0 0 15\nXTal 3 6 0.25 0.25 0.25 28\nXTal 3 6 0.75 0.75 0.75 28\n"
     << "NextLayer\n\n";
  // The crystal: diamond silicon, wafer normal [100].
  in << "XMin " << kNativeOxideA << "\nXMax 1e9\n"
     << "XTal 2 6 0 0 0 15\nXTal 2 6 0.25 0.25 0.25 15\n";
  return in.str();
}

int WriteInputs(const fs::path& dir, const std::vector<std::string>& names) {
  long ions = 3000;
  if (const char* v = std::getenv("CALIBRATION_IONS")) ions = std::atol(v);
  if (ions <= 0) {
    std::fprintf(stderr, "CALIBRATION_IONS must be a positive number\n");
    return 2;
  }
  for (const Case& c : kCases) {
    if (!Selected(c, names)) continue;
    fs::create_directories(dir / c.Name);
    std::ofstream out(dir / c.Name / (std::string(c.Name) + ".in"));
    out << InputText(c, ions);
    if (!out) {
      std::fprintf(stderr, "cannot write the input of %s in %s\n", c.Name, dir.c_str());
      return 1;
    }
    std::printf("%s\n", c.Name);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The comparison.

// Measured profiles of a case: one, or two for a share of the channeled component that the data
// do not give (BF2: from all random to the channeled share of B at its lowest energy).
struct Measured {
  std::vector<ConcentrationProfile> Profiles;
  std::vector<std::string> Labels;
  double CutNm = 0.0;  // > 0: both profiles are compared above this depth only
  // > 0: the median is also compared with the profiles' first SurfaceNm left out, where a SIMS
  // trace is raised by the sputtering transient and atomic mixing [nm]
  double SurfaceNm = 0.0;
  std::string Note;
};

bool LoadMeasured(const Case& c, const fs::path& data, Measured* m) {
  const std::string ion = c.Ion;
  if (ion == "P") {
    ConcentrationProfile sims;
    std::string error;
    if (!ReadPointProfileFile((data / kSimsFile).string(), 6, 7, &sims, &error)) return false;
    m->CutNm = sims.Edge.back();
    m->SurfaceNm = 5.0;
    m->Profiles.push_back(sims);
    m->Labels.push_back("SIMS (Ghante et al. 1995)");
    m->Note = "both profiles cut at " + std::to_string(static_cast<int>(m->CutNm)) +
              " nm, where the SIMS trace ends";
    return true;
  }
  std::vector<DualPearsonRow> rows;
  RandomFractionTable shares;
  if (!ReadDualPearsonRows((data / kDualPearsonFile).string(), &rows) ||
      !ReadRandomFractions((data / kRandomFractionFile).string(), &shares))
    return false;
  const DualPearsonRow* row = nullptr;
  for (const DualPearsonRow& r : rows)
    if (r.Ion == ion && r.EnergyKeV == c.EnergyKeV) row = &r;
  if (row == nullptr) return false;
  const double extent = 0.1 * std::max(row->R1 + 8 * row->DRp1, row->R2 + 8 * row->DRp2);  // [nm]
  std::ostringstream label;
  if (ion == "B") {
    const double share = shares.At(c.Dose, c.EnergyKeV);
    m->Profiles.push_back(DualPearsonProfile(*row, c.Dose, share, extent, 4000));
    label << "dual Pearson fit to SIMS, channeled share " << std::setprecision(3)
          << 100.0 * (1.0 - share) << " % (Tasch et al. 1989)";
    m->Labels.push_back(label.str());
    return true;
  }
  const double lowest = shares.EnergiesKeV.front();
  const double share = shares.At(c.Dose, lowest);
  m->Profiles.push_back(DualPearsonProfile(*row, c.Dose, 1.0, extent, 4000));
  m->Labels.push_back("dual Pearson fit, main component only (Tasch et al. 1989)");
  m->Profiles.push_back(DualPearsonProfile(*row, c.Dose, share, extent, 4000));
  label << "dual Pearson fit, channeled share " << std::setprecision(3) << 100.0 * (1.0 - share)
        << " % (of B at " << lowest << " keV)";
  m->Labels.push_back(label.str());
  m->Note = "the share of the channeled component of BF2 is not in the data: the measured "
            "depths range from the main component alone to the channeled share of B at " +
            std::to_string(static_cast<int>(lowest)) + " keV";
  return true;
}

// Final profile of simulation 1, species 1 (the boron or phosphorus) of a case's run, and the
// number of ions it holds.
bool LoadSimulated(const fs::path& root, const Case& c, ConcentrationProfile* p, int* ions) {
  const fs::path file = root / "runs" / "calibration" / c.Name /
                        ("D" + std::string(c.Name) + ".in") / ".Histo1D.01_01";
  std::ifstream in(file);
  std::string mark;
  if (!(in >> mark >> *ions)) return false;
  std::string error;
  return ReadBinnedProfileFile(file.string(), p, &error);
}

struct Row {
  std::string Measure;
  double Low = NAN, High = NAN;  // measured (High = Low for one measured profile)
  double Simulated = NAN;
};

std::vector<Row> Compare(const Measured& m, const ConcentrationProfile& simulated) {
  auto cut = [&](const ConcentrationProfile& p) {
    return m.CutNm > 0.0 ? CutProfile(p, 0.0, m.CutNm) : p;
  };
  std::vector<DepthMeasures> measured;
  for (const ConcentrationProfile& p : m.Profiles) measured.push_back(MeasureProfile(cut(p)));
  const DepthMeasures s = MeasureProfile(cut(simulated));
  auto value = [](const std::optional<double>& d) { return d ? *d : NAN; };
  std::vector<Row> rows;
  auto add = [&](const std::string& name, auto pick) {
    Row r;
    r.Measure = name;
    r.Simulated = value(pick(s));
    r.Low = r.High = value(pick(measured.front()));
    for (const DepthMeasures& d : measured) {
      r.Low = std::fmin(r.Low, value(pick(d)));
      r.High = std::fmax(r.High, value(pick(d)));
    }
    rows.push_back(r);
  };
  const char* holding[] = {"50 % of the dose", "90 % of the dose", "99 % of the dose"};
  for (int k = 0; k < kDoseShareCount; ++k)
    add(holding[k], [k](const DepthMeasures& d) { return d.DoseDepths[k]; });
  const char* falls[] = {"falls to 1e18", "falls to 1e17"};
  for (int k = 0; k < 2; ++k)
    add(falls[k], [k](const DepthMeasures& d) { return d.FallDepths[k]; });
  return rows;
}

// Concentration of one simulated ion in a depth bin: the smallest value above zero [at/cm^3].
double OneIonConcentration(const ConcentrationProfile& p) {
  double least = NAN;
  for (double c : p.Conc)
    if (c > 0.0) least = std::fmin(least, c);
  return least;
}

std::string Nm(double x) {
  if (std::isnan(x)) return "-";
  std::ostringstream s;
  s << std::fixed << std::setprecision(x < 100 ? 1 : 0) << x;
  return s.str();
}

std::string MeasuredText(const Row& r) {
  if (std::isnan(r.Low)) return "-";
  return r.High > r.Low + 0.05 ? Nm(r.Low) + "-" + Nm(r.High) : Nm(r.Low);
}

// Difference of the simulated depth from the measured one (its nearer end for a range) [%].
double Difference(const Row& r) {
  if (std::isnan(r.Simulated) || std::isnan(r.Low)) return NAN;
  if (r.Simulated < r.Low) return 100.0 * (r.Simulated / r.Low - 1.0);
  if (r.Simulated > r.High) return 100.0 * (r.Simulated / r.High - 1.0);
  return 0.0;
}

std::string Percent(double d) {
  if (std::isnan(d)) return "-";
  std::ostringstream s;
  s << std::showpos << std::fixed << std::setprecision(1) << d << " %";
  return s.str();
}

// Share of the dose in the first m.SurfaceNm of each profile, and the median depth of each with
// that part left out: whether a near-surface reading of the measured trace makes the difference.
std::string SurfaceParagraph(const Measured& m, const ConcentrationProfile& simulated) {
  const double s = m.SurfaceNm;
  const ConcentrationProfile measured = CutProfile(m.Profiles.front(), 0.0, m.CutNm);
  const ConcentrationProfile sim = CutProfile(simulated, 0.0, m.CutNm);
  auto share = [s](const ConcentrationProfile& p) {
    return 100.0 * ProfileDose(CutProfile(p, 0.0, s)) / ProfileDose(p);
  };
  auto median = [s, &m](const ConcentrationProfile& p) {
    return DoseDepth(CutProfile(p, s, m.CutNm), 0.5).value_or(NAN);
  };
  const double measuredMedian = median(measured), simulatedMedian = median(sim);
  std::ostringstream text;
  text << std::setprecision(2) << "Near the surface: the first " << s << " nm hold "
       << share(measured) << " % of the measured dose and " << share(sim)
       << " % of the simulated one. With them left out of both profiles, the depth holding 50 % "
       << "of the rest of the dose is " << Nm(measuredMedian) << " nm measured and "
       << Nm(simulatedMedian) << " nm simulated ("
       << Percent(100.0 * (simulatedMedian / measuredMedian - 1.0)) << ").\n\n";
  return text.str();
}

// Curve data for gnuplot: the points down to 1e15 at/cm^3 (deeper tails would only stretch the
// logarithmic axis); a blank line, which breaks the curve, in place of lower values and empty
// bins, so that no line is drawn across depths where no ion stopped.
bool WriteCurve(const fs::path& file, const ConcentrationProfile& p) {
  std::ofstream out(file);
  for (std::size_t i = 0; i < p.Depth.size(); ++i) {
    if (p.Conc[i] >= 1e15) {
      out << p.Depth[i] << " " << p.Conc[i] << "\n";
    } else {
      out << "\n";
    }
  }
  return static_cast<bool>(out);
}

int Report(const fs::path& root, const fs::path& data, const std::vector<std::string>& names) {
  const fs::path runs = root / "runs" / "calibration";
  const fs::path curves = runs / "plot";
  fs::create_directories(curves);
  fs::create_directories(root / "docs" / "validation");
  std::ostringstream md;
  md << "## Measured profiles\n\n"
     << "Generated by `scripts/calibrate.sh` (through `build/tools/calibration_report`). "
        "Implants into crystalline Si(100) simulated with the default models and parameters "
        "and compared with published measurements. A wafer called bare still carries its native "
        "oxide: each simulated wafer has 1 nm of amorphous SiO2 on top (as in the example "
        "`b15kev_native_oxide_si100`).\n\n"
     << kSources << "\n"
     << "Measures that do not hinge on noise in a few bins: the depths that hold 50, 90 and "
        "99 % of each profile's own dose (counted from the surface), and the deepest depths "
        "where it falls to 1e18 and 1e17 at/cm^3. SIMS depths are accurate to about 10 %. The "
        "beam's rotation is counted from the wafer flat, a <110> direction (azimuth `Phi` = 45 "
        "degrees - rotation).\n\n";
  std::printf("%-10s %-18s %14s %10s %10s\n", "case", "depth where", "measured (nm)",
              "simulated", "difference");
  int compared = 0;
  for (const Case& c : kCases) {
    if (!Selected(c, names)) continue;
    Measured m;
    ConcentrationProfile sim;
    int ions = 0;
    if (!LoadMeasured(c, data, &m)) {
      std::fprintf(stderr, "# %s: no measured profile in %s\n", c.Name, data.c_str());
      continue;
    }
    if (!LoadSimulated(root, c, &sim, &ions)) {
      std::fprintf(stderr, "# %s: no simulated profile (run scripts/calibrate.sh %s)\n", c.Name,
                   c.Name);
      continue;
    }
    ++compared;
    const std::vector<Row> rows = Compare(m, sim);
    std::ostringstream title;
    title << c.Ion << " " << c.EnergyKeV << " keV, " << c.Dose << " cm^-2, " << c.TiltDeg
          << " deg tilt, " << c.RotationDeg << " deg rotation";
    md << "### " << title.str() << "\n\n"
       << "Simulated: " << ions << " ions (one ion in a depth bin: " << std::setprecision(2)
       << OneIonConcentration(sim) << " at/cm^3, below which no fall-off depth can be read). "
       << "Measured: " << m.Labels.front();
    for (std::size_t i = 1; i < m.Labels.size(); ++i) md << "; " << m.Labels[i];
    md << (m.Note.empty() ? "" : " (" + m.Note + ")") << ".\n\n"
       << "| depth where | measured (nm) | simulated (nm) | difference |\n|---|---|---|---|\n";
    std::vector<std::string> off;
    for (const Row& r : rows) {
      const double d = Difference(r);
      std::printf("%-10s %-18s %14s %10s %10s\n", c.Name, r.Measure.c_str(), MeasuredText(r).c_str(),
                  Nm(r.Simulated).c_str(), Percent(d).c_str());
      md << "| " << r.Measure << " | " << MeasuredText(r) << " | " << Nm(r.Simulated) << " | "
         << Percent(d) << " |\n";
      if (!std::isnan(d) && std::fabs(d) > 10.0)
        off.push_back(r.Measure + " (" + Percent(d) + ")");
    }
    md << "\n";
    if (off.empty()) {
      md << "Every measure lies within 10 % of the measured one.\n\n";
    } else {
      md << "More than 10 % from the measured: ";
      for (std::size_t i = 0; i < off.size(); ++i) md << (i ? ", " : "") << off[i];
      md << ".\n\n";
    }
    if (m.SurfaceNm > 0.0) md << SurfaceParagraph(m, sim);

    std::vector<ProfileCurve> plot;
    const std::string simFile = (curves / (std::string(c.Name) + "_simulated.dat")).string();
    WriteCurve(simFile, sim);
    plot.push_back({simFile, "Vyrant, " + std::to_string(ions) + " ions"});
    for (std::size_t i = 0; i < m.Profiles.size(); ++i) {
      const std::string f =
          (curves / (std::string(c.Name) + "_measured" + std::to_string(i) + ".dat")).string();
      WriteCurve(f, m.Profiles[i]);
      plot.push_back({f, m.Labels[i]});
    }
    const std::string png = "measured_" + std::string(c.Name) + ".png";
    if (WriteProfilePng((root / "docs" / "validation" / png).string(), plot, title.str())) {
      md << "![" << title.str() << "](validation/" << png << ")\n\n";
    }
  }
  // The section ends with the hand-written account of what keeps the measures from agreeing
  // (measurements across runs and parameters that one report of the defaults cannot show).
  std::ifstream limits(root / kLimitsFile);
  if (limits) md << limits.rdbuf();
  std::ofstream out(runs / "measured.md");
  out << md.str();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", (runs / "measured.md").c_str());
    return 1;
  }
  return compared > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "inputs" && argc >= 3) {
    return WriteInputs(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  }
  if (command == "report" && argc >= 4) {
    return Report(fs::absolute(argv[2]), fs::absolute(argv[3]),
                  std::vector<std::string>(argv + 4, argv + argc));
  }
  std::fprintf(stderr,
               "usage: %s inputs DIR [CASE...]\n"
               "       %s report ROOT DATA [CASE...]\n",
               argv[0], argv[0]);
  return 2;
}
