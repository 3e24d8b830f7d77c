// Validation report of the example runs: reads the final depth profiles that scripts/validate.sh
// left in runs/<name>/, computes their moments, compares them with the LSS range tables, draws
// the comparisons with gnuplot and writes docs/validation.md.
//
//   validation_report ROOT
//
// ROOT is the repository. Read: examples/<name>/<name>.in (through the program's input reader,
// so that simulation numbers, species and dose steps are those of the run),
// runs/<name>/D<name>.in/ (final profiles ".Histo1D.NN_SS", "PearsonIV_SS.dat",
// "Target.damage3D.bin"), runs/<name>/elapsed (seconds) and runs/validation.info ("key: value"
// lines: machine, date, slaves, total). Written: docs/validation.md and docs/validation/*.png
// (curve data for gnuplot go to runs/validation/).
//
// Moments of a profile: the concentration of each 1D bin is taken at the bin centre (the
// program's own Pearson IV file takes the bin start, so its mean range is half a bin shorter);
// the deepest ion (outside the 100 written bins) and backscattered ions do not take part. They
// and the dose shares are the program's depth measures (results/depth_measures.h), as in
// summary.csv.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/parameters.h"
#include "input/target_description.h"
#include "results/child_process.h"
#include "results/depth_measures.h"
#include "results/gnuplot.h"
#include "support/fatal.h"
#include "target/species.h"
#include "target/target_builder.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------
// Reference values: projected range Rp and straggle dRp (nm), skewness gamma and kurtosis beta of
// ions in amorphous Si from the LSS-theory tables of J. F. Gibbons, W. S. Johnson and
// S. W. Mylroie, "Projected Range Statistics", 2nd ed., Dowden, Hutchinson & Ross (1975), as
// tabulated with third and fourth moments in the implant-moment file of Stanford SUPREM-IV.GS.
struct Reference {
  int Z;
  double EnergyKeV;
  double Rp, DRp, Gamma, Beta;
};

const Reference kReferences[] = {
    {5, 10, 35.1, 18.2, -0.078, 2.92},  {5, 50, 162.9, 51.5, -0.718, 3.74},
    {5, 100, 299.0, 71.4, -1.091, 4.89}, {15, 40, 53.4, 23.6, 0.401, 3.16},
    {15, 100, 133.9, 50.6, 0.115, 2.93}, {33, 100, 65.0, 22.8, 0.577, 3.44},
};

const Reference* FindReference(int z, double energyKeV) {
  for (const Reference& r : kReferences) {
    if (r.Z == z && std::fabs(r.EnergyKeV - energyKeV) < 1e-6) return &r;
  }
  return nullptr;
}

const char* kCitation =
    "J. F. Gibbons, W. S. Johnson and S. W. Mylroie, \"Projected Range Statistics\", 2nd ed., "
    "Dowden, Hutchinson & Ross (1975), as tabulated with third and fourth moments (skewness "
    "gamma, kurtosis beta) in the implant-moment file of Stanford SUPREM-IV.GS";

// ---------------------------------------------------------------------------------------------
// Small text helpers.

std::string Fixed(double x, int digits) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(digits) << x;
  return s.str();
}

// "+1.5", "-0.3"; a value that rounds to zero is "0.0" whatever its sign.
std::string Signed(double x, int digits) {
  const std::string text = Fixed(std::fabs(x), digits);
  if (text.find_first_not_of("0.") == std::string::npos) return text;
  return (x >= 0 ? "+" : "-") + text;
}

std::string Percent(double value, double reference) {
  return Signed(100.0 * (value - reference) / reference, 1) + " %";
}

std::map<std::string, std::string> ReadInfo(const fs::path& path) {
  std::map<std::string, std::string> info;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::size_t start = line.find_first_not_of(' ', colon + 1);
    info[line.substr(0, colon)] = start == std::string::npos ? "" : line.substr(start);
  }
  return info;
}

// ---------------------------------------------------------------------------------------------
// Profiles and their moments.

struct Moments {
  double Dose = 0.0;  // integral of the profile [at/cm^2]
  double Rp = 0.0, DRp = 0.0, Gamma = 0.0, Beta = 0.0;  // [nm], [nm], -, -
};

struct Profile {
  std::string Example;
  std::string File;  // final profile file
  int Simulation = 0;
  int Species = 0;
  std::string Symbol;
  int Z = 0;
  double EnergyKeV = 0.0;  // energy of the ion (the molecule for a molecular ion)
  double Tha = 0.0, Phi = 0.0;
  double Dose = 0.0;  // dose of the simulation [at/cm^2]
  std::string Target;
  bool Amorphous = false;  // every layer amorphous
  std::string Ion;  // "B", "BF2", ...
  int RareEvent = 0;
  int Trajectories = 0;
  long VirtualIons = 0;
  std::vector<double> Depth;  // bin starts [nm]
  std::vector<double> Conc;   // [at/cm^3]
  double Bin = 0.0;           // bin width [nm]
  double Backscattered = 0.0;  // fraction of the real ions that ended above the surface
  Moments M;
  bool Read = false;
};

// The profile as cells of constant concentration, for the shared depth measures.
ConcentrationProfile Cells(const Profile& p) { return BinnedProfile(p.Bin, p.Conc); }

Moments ProfileMoments(const Profile& p) {
  const ConcentrationProfile cells = Cells(p);
  const DepthMoments d = ::ProfileMoments(cells);
  Moments m;
  if (!(d.Weight > 0.0)) return m;
  m.Dose = ProfileDose(cells);
  m.Rp = d.Mean;
  m.DRp = d.Sigma;
  m.Gamma = d.Skewness;
  m.Beta = d.Kurtosis;
  return m;
}

// Fraction of the profile's dose deeper than `depth` [nm] (bins cut at `depth` count in part).
double FractionBeyond(const Profile& p, double depth) {
  const ConcentrationProfile cells = Cells(p);
  const double total = ProfileDose(cells);
  if (!(total > 0.0)) return 0.0;
  return ProfileDose(CutProfile(cells, depth, cells.Edge.back())) / total;
}

// Decades between the peak and the smallest positive concentration of the profile.
double DecadesResolved(const Profile& p) {
  double peak = 0.0, low = 1e300;
  for (double c : p.Conc) {
    if (c > 0.0) {
      peak = std::max(peak, c);
      low = std::min(low, c);
    }
  }
  return peak > 0.0 ? std::log10(peak / low) : 0.0;
}

// Reads a final profile file: header "# trajectories realIons virtualIons backscattered", then
// rows "depth conc low high".
bool ReadProfile(Profile* p) {
  std::ifstream in(p->File);
  if (!in) return false;
  std::string mark;
  double realIons = 0.0, backscattered = 0.0;
  if (!(in >> mark >> p->Trajectories >> realIons >> p->VirtualIons >> backscattered)) {
    return false;
  }
  double x, c, lo, hi;
  while (in >> x >> c >> lo >> hi) {
    p->Depth.push_back(x);
    p->Conc.push_back(c);
  }
  if (p->Depth.size() < 2) return false;
  p->Bin = p->Depth[1] - p->Depth[0];
  p->M = ProfileMoments(*p);
  // The header holds the backscattered weight times the concentration factor
  // 100 Dose / RealIons / DepthMax (DepthMax = 100 bins, in cm).
  if (p->Dose > 0.0) p->Backscattered = backscattered * p->Bin * 1e-7 / p->Dose;
  p->Read = true;
  return true;
}

// Moments written by the program in PearsonIV_SS.dat [Angstrom for m1, m2].
struct PearsonFile {
  bool Read = false;
  double M1 = 0, M2 = 0, M3 = 0, M4 = 0;
};

PearsonFile ReadPearsonFile(const fs::path& path) {
  PearsonFile f;
  std::ifstream in(path);
  std::string line;
  int found = 0;
  while (std::getline(in, line)) {
    const std::size_t eq = line.find(" = ");
    if (line.rfind("#", 0) != 0 || eq == std::string::npos) continue;
    const double v = std::atof(line.c_str() + eq + 3);
    if (line.find("m1") != std::string::npos) f.M1 = v, ++found;
    if (line.find("m2") != std::string::npos) f.M2 = v, ++found;
    if (line.find("m3") != std::string::npos) f.M3 = v, ++found;
    if (line.find("m4") != std::string::npos) f.M4 = v, ++found;
  }
  f.Read = found == 4;
  return f;
}

// Percent amorphization of the damage file along depth: the column below the implantation window
// (first lateral cell 10, second lateral cell 10).
struct DamageProfile {
  std::vector<double> Depth;    // cell centres [nm]
  std::vector<double> Percent;  // [%]
};

DamageProfile ReadDamage(const fs::path& path) {
  DamageProfile d;
  std::ifstream in(path, std::ios::binary);
  std::int32_t n[3];
  double range[6];
  if (!in.read(reinterpret_cast<char*>(n), sizeof n) ||
      !in.read(reinterpret_cast<char*>(range), sizeof range)) {
    return d;
  }
  if (n[0] <= 0 || n[1] <= 0 || n[2] <= 0 || n[0] > 10000 || n[1] > 1000 || n[2] > 1000) return d;
  std::vector<double> cells(static_cast<std::size_t>(n[0]) * n[1] * n[2]);
  if (!in.read(reinterpret_cast<char*>(cells.data()), cells.size() * sizeof(double))) return d;
  const double dz = (range[1] - range[0]) / n[0];
  const int cy = n[1] / 2, cz = n[2] / 2;
  for (int i = 0; i < n[0]; ++i) {
    d.Depth.push_back((range[0] + (i + 0.5) * dz) * 0.1);
    d.Percent.push_back(cells[(static_cast<std::size_t>(i) * n[1] + cy) * n[2] + cz]);
  }
  return d;
}

// ---------------------------------------------------------------------------------------------
// The examples as the program reads them.

struct Example {
  std::string Name;
  std::vector<Profile> Profiles;
  std::vector<SimulationRecord> Simulations;  // after the dose steps are made
  double Seconds = -1.0;
  std::string Target;
  std::vector<Atom> Atoms;  // the atom list of the example (species numbers from 1)
};

std::string LayerText(const Layer& layer, const List<Atom>& atoms) {
  std::string kind = layer.Amorphous == 2 ? "a-" : (layer.Amorphous == 1 ? "poly-" : "c-");
  std::string name = DensityTableName(layer, atoms);
  if (name.rfind("EDT_", 0) == 0) name = name.substr(4);
  std::string text = kind + name;
  if (layer.XMax < 1e8) text += " " + Fixed((layer.XMax - layer.XMin) * 0.1, 0) + " nm";
  return text;
}

std::vector<int> SimulationSpecies(const SimulationRecord& r) {
  std::vector<int> species;
  if (r.Projectiles[0] == 0) return {r.DefaultProjectile};
  for (int i = 0; i < kMaxProjectiles && r.Projectiles[i] != 0; ++i) {
    bool seen = false;
    for (int s : species) seen = seen || s == r.Projectiles[i];
    if (!seen) species.push_back(r.Projectiles[i]);
  }
  return species;
}

std::string IonName(const SimulationRecord& r, const List<Atom>& atoms) {
  if (r.Projectiles[0] == 0) return atoms.At(r.DefaultProjectile).SpeciesName();
  std::map<int, int> count;
  std::vector<int> order;
  for (int i = 0; i < kMaxProjectiles && r.Projectiles[i] != 0; ++i) {
    if (count[r.Projectiles[i]]++ == 0) order.push_back(r.Projectiles[i]);
  }
  std::string name;
  for (int s : order) {
    name += atoms.At(s).SpeciesName();
    if (count[s] > 1) name += std::to_string(count[s]);
  }
  return name;
}

Example LoadExample(const fs::path& root, const std::string& name) {
  Example ex;
  ex.Name = name;
  const fs::path input = root / "examples" / name / (name + ".in");
  const fs::path results = root / "runs" / name / ("D" + name + ".in");

  auto params = std::make_unique<Parameters>();
  SetParameterDefaults(*params);
  SimulationRecord record;
  Input reader;
  List<SimulationRecord> simulations;
  BuildKeywordTable(reader, *params, record, simulations);
  reader.FileName = input.string();
  const Result<int> read = reader.ReadParameters(0, std::cerr);
  if (!read.Ok()) Fatal(read.Failure());
  List<Atom>& atoms = params->Atoms;
  if (atoms.Empty()) {
    atoms.Add(Atom("B", 11.0, 5, 519.0));
    atoms.Add(Atom("Si", 28.086, 14, 519.0));
    if (MaybeError error = atoms.AllocationError()) Fatal(*error);
  }
  if (MaybeError error = SplitDoses(simulations)) Fatal(*error);
  std::string base = params->HSTFile;
  if (!base.empty()) base.pop_back();  // the bracket reader's trailing space

  bool amorphous = true;
  for (const Layer& layer : params->Layers) {
    if (layer.XMin >= layer.XMax) continue;
    ex.Target += (ex.Target.empty() ? "" : " on ") + LayerText(layer, atoms);
    amorphous = amorphous && layer.Amorphous == 2;
  }
  for (const Atom& a : atoms) ex.Atoms.push_back(a);

  int number = 0;
  for (const SimulationRecord& r : simulations) {
    ++number;
    ex.Simulations.push_back(r);
    for (int s : SimulationSpecies(r)) {
      Profile p;
      p.Example = name;
      char file[64];
      std::snprintf(file, sizeof file, ".%s%02d_%02d", base.c_str(), number, s);
      p.File = (results / file).string();
      p.Simulation = number;
      p.Species = s;
      p.Symbol = atoms.At(s).SpeciesName();
      p.Z = atoms.At(s).Z;
      p.EnergyKeV = r.ENERGY * 1e-3;
      p.Tha = r.Tha;
      p.Phi = r.Phi;
      p.Dose = r.Dose;
      p.Target = ex.Target;
      p.Amorphous = amorphous;
      p.Ion = IonName(r, atoms);
      p.RareEvent = r.RareEvent;
      if (!ReadProfile(&p)) std::cerr << "# missing or unreadable profile " << p.File << "\n";
      ex.Profiles.push_back(p);
    }
  }
  std::ifstream elapsed(root / "runs" / name / "elapsed");
  if (!(elapsed >> ex.Seconds)) ex.Seconds = -1.0;
  return ex;
}

// ---------------------------------------------------------------------------------------------
// Plots.

struct Curve {
  std::string DataFile;
  std::string Label;
  std::string Style;  // gnuplot "with ..." clause
};

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

class Plotter {
 public:
  Plotter(fs::path dataDir, fs::path pngDir) : data_(std::move(dataDir)), png_(std::move(pngDir)) {
    fs::create_directories(data_);
    fs::create_directories(png_);
    terminal_ = GnuplotHasTerminal("pngcairo") ? "pngcairo size 820,560 font 'sans,10'"
                                               : "png size 820,560";
  }

  // Writes (x, y) pairs to a data file for gnuplot; returns its path.
  std::string Data(const std::string& id, const std::vector<double>& x,
                   const std::vector<double>& y) {
    const fs::path path = data_ / (id + ".dat");
    std::ofstream out(path);
    for (std::size_t i = 0; i < x.size(); ++i) out << x[i] << " " << y[i] << "\n";
    return path.string();
  }

  std::string ProfileData(const Profile& p, const std::string& id) {
    // Empty bins stay in: on the logarithmic axis they are undefined and break the curve.
    std::vector<double> x, y;
    for (std::size_t i = 0; i < p.Depth.size(); ++i) {
      x.push_back(p.Depth[i] + 0.5 * p.Bin);
      y.push_back(p.Conc[i]);
    }
    return Data(id, x, y);
  }

  // Draws the curves into docs/validation/<png>; returns the file name, "" when gnuplot failed.
  std::string Plot(const std::string& png, const std::string& title, const std::string& ylabel,
                   bool logY, const std::vector<Curve>& curves, const std::string& extra = "") {
    std::ostringstream script;
    script << "set term " << terminal_ << "\n"
           << "set output " << Quoted((png_ / png).string()) << "\n"
           << "set title " << Quoted(title) << " noenhanced\n"
           << "set xlabel 'Depth (nm)'\n"
           << "set ylabel " << Quoted(ylabel) << "\n"
           << (logY ? "set logscale y\nset format y '10^{%T}'\n" : "")
           << "set key top right noenhanced\n"
           << "set grid\n"
           << extra << "plot ";
    for (std::size_t i = 0; i < curves.size(); ++i) {
      if (i > 0) script << ", ";
      script << Quoted(curves[i].DataFile) << " using 1:2 " << curves[i].Style << " title "
             << Quoted(curves[i].Label);
    }
    script << "\nunset output\n";
    const int status = RunChild({GnuplotExecutable()}, script.str(), true);
    if (status != 0 || !fs::exists(png_ / png) || fs::file_size(png_ / png) == 0) {
      std::cerr << "# gnuplot could not draw " << png << "\n";
      return "";
    }
    return png;
  }

 private:
  fs::path data_, png_;
  std::string terminal_;
};

// Pearson IV density with the moments of `r` (standard Pearson system), or a Gaussian with its
// Rp and dRp when the moments do not give a type IV curve; normalised to `dose` over depth >= 0.
std::vector<double> ReferenceCurve(const Reference& r, const std::vector<double>& x, double dose,
                                   bool* pearsonIV) {
  const double sigma = r.DRp, gamma = r.Gamma, beta = r.Beta;
  const double a = 10 * beta - 12 * gamma * gamma - 18;
  const double b0 = -sigma * sigma * (4 * beta - 3 * gamma * gamma) / a;
  const double b1 = -gamma * sigma * (beta + 3) / a;
  const double b2 = -(2 * beta - 3 * gamma * gamma - 6) / a;
  const double disc = 4 * b0 * b2 - b1 * b1;
  *pearsonIV = a != 0.0 && b2 != 0.0 && disc > 0.0;
  auto density = [&](double depth) {
    const double d = depth - r.Rp;
    if (!*pearsonIV) return std::exp(-0.5 * d * d / (sigma * sigma));
    const double s = std::sqrt(disc);
    const double q = std::fabs(b0 + b1 * d + b2 * d * d);
    return std::exp(std::log(q / (sigma * sigma)) / (2 * b2) -
                    ((2 * b1 + b1 / b2) / s) * std::atan((2 * b2 * d + b1) / s));
  };
  // Normalisation on a fine grid from the surface to far beyond the range.
  const double end = r.Rp + 12 * sigma, step = end / 20000.0;
  double integral = 0.0;
  for (double z = 0.5 * step; z < end; z += step) integral += density(z) * step * 1e-7;
  std::vector<double> y;
  for (double z : x) y.push_back(integral > 0.0 ? dose * density(z) / integral : 0.0);
  return y;
}

std::vector<double> Grid(double end, int points) {
  std::vector<double> x;
  for (int i = 0; i <= points; ++i) x.push_back(end * i / points);
  return x;
}

// ---------------------------------------------------------------------------------------------
// The report.

std::string TiltText(const Profile& p) {
  if (p.Tha == 0.0) return "0";
  return Fixed(p.Tha, 0) + "/" + Fixed(p.Phi, 0);
}

bool IsAmorphousTarget(const Profile& p) { return p.Amorphous; }

// Reads a joined profile ("Histo1D.OO_SS": header, then "depth conc" rows, then comments).
bool ReadJoined(const fs::path& path, Profile* p) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return false;
  std::istringstream header(line);
  std::string mark;
  double realIons = 0.0;
  header >> mark >> p->Trajectories >> realIons >> p->VirtualIons;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    double x, c;
    if (row >> x >> c) {
      p->Depth.push_back(x);
      p->Conc.push_back(c);
    }
  }
  if (p->Depth.size() < 2) return false;
  p->Bin = p->Depth[1] - p->Depth[0];
  p->M = ProfileMoments(*p);
  p->Read = true;
  return true;
}

class Report {
 public:
  explicit Report(fs::path root)
      : root_(std::move(root)),
        plots_(root_ / "runs" / "validation", root_ / "docs" / "validation") {}

  void Load() {
    for (const auto& entry : fs::directory_iterator(root_ / "examples")) {
      const std::string name = entry.path().filename().string();
      if (entry.is_directory() && fs::exists(entry.path() / (name + ".in"))) {
        examples_[name] = LoadExample(root_, name);
      }
    }
  }

  std::string Write() {
    Header();
    MomentTable();
    ReferenceSection();
    TiltSection();
    RareEventSection();
    DoseSplitSection();
    MolecularSection();
    MeasuredSection();
    TimingSection();
    return md_.str();
  }

 private:
  const Profile* Find(const std::string& example, int simulation, int species) const {
    auto it = examples_.find(example);
    if (it == examples_.end()) return nullptr;
    for (const Profile& p : it->second.Profiles) {
      if (p.Simulation == simulation && p.Species == species && p.Read) return &p;
    }
    return nullptr;
  }

  void Image(const std::string& png, const std::string& alt) {
    if (!png.empty()) md_ << "![" << alt << "](validation/" << png << ")\n\n";
  }

  void Header();
  void MomentTable();
  void ReferenceSection();
  void TiltSection();
  void RareEventSection();
  void DoseSplitSection();
  void MolecularSection();
  void MeasuredSection();
  void TimingSection();

  fs::path root_;
  Plotter plots_;
  std::map<std::string, Example> examples_;
  std::ostringstream md_;
};

void Report::Header() {
  const std::map<std::string, std::string> info = ReadInfo(root_ / "runs" / "validation.info");
  auto get = [&](const std::string& k) {
    auto it = info.find(k);
    return it == info.end() ? std::string("unknown") : it->second;
  };
  md_ << "# Validation\n\n"
      << "Generated by `scripts/validate.sh` (through `build/tools/validation_report`); do not "
         "edit by hand. The script runs every example of `examples/` through the program as a "
         "user does (`build/vyrant` as the PVM master with "
      << get("slaves")
      << " slaves on this machine, physics tables in `runs/tables/`), then reads the final "
         "depth profiles (`D<input>/.Histo1D.NN_SS`) and computes their moments.\n\n"
      << "- Machine: " << get("machine") << "\n"
      << "- Date: " << get("date") << "\n"
      << "- Run time of the whole validation: " << get("total")
      << "\n\n"
      << "Moments are those of the binned profile: the concentration of each of the 100 depth "
         "bins taken at the bin centre. Rp is the mean depth, dRp the straggle (standard "
         "deviation), gamma the skewness and beta the kurtosis. The deepest ion of each profile "
         "and backscattered ions are not in the written bins. The statistical uncertainty of Rp "
         "is about dRp divided by the square root of the number of ions (given as +- below).\n\n"
      << "Reference values: " << kCitation
      << ". These are LSS theory for amorphous silicon, not measurements.\n\n";
}

void Report::MomentTable() {
  md_ << "## Moments of every example profile\n\n"
      << "| example | sim | ion | species | energy (keV) | tilt/rot (deg) | target | ions | "
         "Rp (nm) | dRp (nm) | gamma | beta | LSS Rp | LSS dRp | LSS gamma | LSS beta |\n"
      << "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
  for (const auto& [name, ex] : examples_) {
    for (const Profile& p : ex.Profiles) {
      md_ << "| " << name << " | " << p.Simulation << " | " << p.Ion << " | " << p.Symbol
          << " | " << Fixed(p.EnergyKeV, p.EnergyKeV < 10 ? 1 : 0) << " | " << TiltText(p)
          << " | " << p.Target << " | ";
      if (!p.Read) {
        md_ << "no result | | | | | | | | |\n";
        continue;
      }
      md_ << p.Trajectories;
      if (p.VirtualIons != p.Trajectories) md_ << " (" << p.VirtualIons << " copies)";
      md_ << " | " << Fixed(p.M.Rp, 1) << " | " << Fixed(p.M.DRp, 1) << " | "
          << Fixed(p.M.Gamma, 3) << " | " << Fixed(p.M.Beta, 2) << " | ";
      const Reference* r = p.Ion == p.Symbol ? FindReference(p.Z, p.EnergyKeV) : nullptr;
      if (r != nullptr) {
        md_ << Fixed(r->Rp, 1) << " | " << Fixed(r->DRp, 1) << " | " << Fixed(r->Gamma, 3)
            << " | " << Fixed(r->Beta, 2) << " |\n";
      } else {
        md_ << " | | | |\n";
      }
    }
  }
  md_ << "\nThe LSS columns are filled where the table has the same ion and energy. They describe "
         "amorphous silicon: the `a-Si` rows compare like with like, the tilted crystalline rows "
         "roughly, the 0 degree crystalline rows not at all (channeling).\n\n";

  // The program writes its own moments (PearsonIV_SS.dat, for the last simulation of each
  // species): a second computation of the same numbers.
  md_ << "Cross-check with the moments the program writes itself (`PearsonIV_SS.dat`, for the "
         "last simulation of each species; its m1 takes bin starts, so half a bin is added "
         "here):\n\n"
      << "| example | sim | species | backscattered | Rp here (nm) | m1 + half bin (nm) | dRp "
         "here (nm) | m2 (nm) | gamma here | m3 | beta here | m4 |\n"
      << "|---|---|---|---|---|---|---|---|---|---|---|---|\n";
  for (const auto& [name, ex] : examples_) {
    std::map<int, const Profile*> last;
    for (const Profile& p : ex.Profiles) last[p.Species] = &p;
    for (const auto& [species, p] : last) {
      char file[32];
      std::snprintf(file, sizeof file, "PearsonIV_%02d.dat", species);
      const PearsonFile f = ReadPearsonFile(root_ / "runs" / name / ("D" + name + ".in") / file);
      if (!f.Read || !p->Read) continue;
      md_ << "| " << name << " | " << p->Simulation << " | " << p->Symbol << " | "
          << Fixed(100.0 * p->Backscattered, 1) << " % | " << Fixed(p->M.Rp, 2) << " | "
          << Fixed(f.M1 * 0.1 + 0.5 * p->Bin, 2) << " | "
          << Fixed(p->M.DRp, 2) << " | " << Fixed(f.M2 * 0.1, 2) << " | "
          << Fixed(p->M.Gamma, 3) << " | " << Fixed(f.M3, 3) << " | " << Fixed(p->M.Beta, 2)
          << " | " << Fixed(f.M4, 2) << " |\n";
    }
  }
  md_ << "\nWhere no ion is backscattered the two agree to round-off of the binning. Where some "
         "are, the program's file is off: it divides its moment sums by all real ions, the "
         "backscattered ones included, although those are in no bin, so its m1 comes out "
         "shorter by about the backscattered fraction and m2..m4 are skewed as well. The "
         "moments of this report divide by the ions in the bins.\n\n";
}

void Report::ReferenceSection() {
  md_ << "## Comparison with the LSS tables\n\n"
      << "Amorphous runs: example `lss_amorphous_si` (`Amorphous 2`, beam along the normal). "
         "Tilted crystalline runs (7 degrees tilt, 22 degrees rotation into Si(100)) are listed "
         "where the table has their case. Each plot shows the simulated profiles and the "
         "reference profile built from the four LSS moments (Pearson IV when the moments give "
         "one, otherwise a Gaussian with Rp and dRp), normalised to the same dose.\n\n"
      << "| case | run | Rp (nm) | vs LSS | dRp (nm) | vs LSS | gamma (LSS) | beta (LSS) |\n"
      << "|---|---|---|---|---|---|---|---|\n";
  std::vector<std::string> statements;
  std::vector<std::pair<std::string, std::string>> images;
  for (const Reference& r : kReferences) {
    std::vector<const Profile*> runs;
    for (const auto& [name, ex] : examples_) {
      for (const Profile& p : ex.Profiles) {
        if (p.Read && p.Ion == p.Symbol && p.Z == r.Z &&
            std::fabs(p.EnergyKeV - r.EnergyKeV) < 1e-6 &&
            (IsAmorphousTarget(p) || p.Tha != 0.0)) {
          runs.push_back(&p);
        }
      }
    }
    if (runs.empty()) continue;
    // Amorphous run first.
    std::stable_sort(runs.begin(), runs.end(), [](const Profile* a, const Profile* b) {
      return IsAmorphousTarget(*a) && !IsAmorphousTarget(*b);
    });
    const std::string label = runs[0]->Symbol + " " + Fixed(r.EnergyKeV, 0) + " keV";
    std::vector<Curve> curves;
    double end = 0.0;
    for (const Profile* p : runs) {
      const bool amorphous = IsAmorphousTarget(*p);
      const std::string run = amorphous ? "amorphous Si" : "Si(100) 7/22 deg";
      const double err = p->M.DRp / std::sqrt(std::max(1, p->Trajectories));
      md_ << "| " << label << " | " << run << " | " << Fixed(p->M.Rp, 1) << " +- "
          << Fixed(err, 1) << " | " << Percent(p->M.Rp, r.Rp) << " | " << Fixed(p->M.DRp, 1)
          << " | " << Percent(p->M.DRp, r.DRp) << " | " << Fixed(p->M.Gamma, 2) << " ("
          << Fixed(r.Gamma, 2) << ") | " << Fixed(p->M.Beta, 2) << " (" << Fixed(r.Beta, 2)
          << ") |\n";
      std::ostringstream s;
      const double dev = 100.0 * (p->M.Rp - r.Rp) / r.Rp;
      const double devS = 100.0 * (p->M.DRp - r.DRp) / r.DRp;
      s << label << ", " << run << ": Rp " << Fixed(p->M.Rp, 1) << " nm is "
        << Fixed(std::fabs(dev), 1) << " % " << (dev >= 0 ? "longer" : "shorter")
        << " than LSS (" << Fixed(r.Rp, 1) << " nm)"
        << (std::fabs(p->M.Rp - r.Rp) < 2.0 * err ? ", within twice its statistical error" : "")
        << "; dRp " << Fixed(p->M.DRp, 1) << " nm is " << Fixed(std::fabs(devS), 1) << " % "
        << (devS >= 0 ? "wider" : "narrower") << " (LSS " << Fixed(r.DRp, 1)
        << " nm); skewness " << Fixed(p->M.Gamma, 2) << " against " << Fixed(r.Gamma, 2)
        << ", kurtosis " << Fixed(p->M.Beta, 2) << " against " << Fixed(r.Beta, 2) << ".";
      statements.push_back(s.str());
      curves.push_back({plots_.ProfileData(*p, "ref_" + p->Example + "_" +
                                                    std::to_string(p->Simulation)),
                        (amorphous ? "amorphous Si" : "Si(100), 7 deg tilt, 22 deg rotation") +
                            std::string(", this program"),
                        "with histeps linewidth 2"});
      end = std::max(end, p->Depth.back() + p->Bin);
    }
    bool pearson = false;
    const std::vector<double> x = Grid(end, 400);
    const std::vector<double> y = ReferenceCurve(r, x, runs[0]->M.Dose, &pearson);
    std::vector<double> xs, ys;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (y[i] > 0.0) xs.push_back(x[i]), ys.push_back(y[i]);
    }
    const std::string id = "ref_" + runs[0]->Symbol + Fixed(r.EnergyKeV, 0) + "kev";
    curves.push_back({plots_.Data(id + "_lss", xs, ys),
                      std::string("LSS moments, ") + (pearson ? "Pearson IV" : "Gaussian"),
                      "with lines linewidth 2 dashtype 2 linecolor rgb 'black'"});
    images.push_back({plots_.Plot(id + ".png", label + " into silicon: this program and LSS",
                                  "Concentration (at/cm^3)", true, curves,
                                  "set yrange [1e15:*]\n"),
                      label});
  }
  md_ << "\nDifferences, plainly:\n\n";
  for (const std::string& s : statements) md_ << "- " << s << "\n";
  md_ << "\nThe program does not implement LSS theory: it follows binary collisions with the "
         "universal screened potential and its own electronic stopping (\"Our\" model with the "
         "ZBL effective charge by default), so its ranges need not match the tables; the "
         "reference notes that modern Monte Carlo codes with the universal potential typically "
         "give Rp a few percent shorter than LSS for boron. LSS skewness and kurtosis come from "
         "a moment expansion and are themselves approximate.\n\n";
  for (const auto& [png, label] : images) Image(png, label);
}

void Report::TiltSection() {
  md_ << "## Channeling: 0 degrees against 7 degrees tilt\n\n"
      << "Boron into Si(100). With the beam along the normal the ions enter the open [100] "
         "channels; tilting by 7 degrees (rotation 22 degrees) keeps most of them out. The "
         "measure is the fraction of the implanted dose deeper than twice the projected range of "
         "the tilted run of the same energy.\n\n";
  std::vector<std::string> statements;
  for (const char* energy : {"2", "10"}) {
    const std::string e = energy;
    const Profile* tilted = Find("b" + e + "kev_si100_7deg", 1, 1);
    const Profile* normal = Find("b" + e + "kev_si100_0deg", 1, 1);
    if (tilted == nullptr || normal == nullptr) continue;
    const double limit = 2.0 * tilted->M.Rp;
    std::vector<std::pair<std::string, const Profile*>> rows = {
        {"Si(100), 0 deg", normal}, {"Si(100), 7 deg tilt, 22 deg rotation", tilted}};
    if (e == "10") {
      if (const Profile* oxide = Find("b10kev_oxide_on_si", 1, 1)) {
        rows.push_back({"10 nm a-SiO2 on Si(100), 0 deg", oxide});
      }
      if (const Profile* amorphous = Find("lss_amorphous_si", 1, 1)) {
        rows.push_back({"amorphous Si", amorphous});
      }
    }
    md_ << "| energy | run | Rp (nm) | dRp (nm) | depth limit (nm) | dose beyond it |\n"
        << "|---|---|---|---|---|---|\n";
    std::vector<Curve> curves;
    for (const auto& [label, p] : rows) {
      md_ << "| " << e << " keV | " << label << " | " << Fixed(p->M.Rp, 1) << " | "
          << Fixed(p->M.DRp, 1) << " | " << Fixed(limit, 1) << " | "
          << Fixed(100.0 * FractionBeyond(*p, limit), 2) << " % |\n";
      curves.push_back({plots_.ProfileData(*p, "tilt_" + e + "_" + p->Example), label,
                        "with histeps linewidth 2"});
    }
    const double fn = FractionBeyond(*normal, limit), ft = FractionBeyond(*tilted, limit);
    std::ostringstream s;
    s << "B " << e << " keV: at 0 degrees " << Fixed(100 * fn, 1) << " % of the dose lies deeper "
      << "than " << Fixed(limit, 1) << " nm, at 7 degrees " << Fixed(100 * ft, 1) << " %";
    if (ft > 0) s << " (" << Fixed(fn / ft, 1) << " times less)";
    s << "; Rp is " << Fixed(normal->M.Rp, 1) << " nm against " << Fixed(tilted->M.Rp, 1)
      << " nm.";
    if (e == "10") {
      if (const Profile* oxide = Find("b10kev_oxide_on_si", 1, 1)) {
        s << " Through 10 nm of amorphous oxide at 0 degrees, " << Fixed(100 * FractionBeyond(*oxide, limit), 1)
          << " % lies deeper than that.";
      }
      if (const Profile* amorphous = Find("lss_amorphous_si", 1, 1)) {
        s << " In amorphous silicon, " << Fixed(100 * FractionBeyond(*amorphous, limit), 1)
          << " %.";
      }
    }
    statements.push_back(s.str());
    const std::string png =
        plots_.Plot("tilt_b" + e + "kev.png", "B " + e + " keV into Si(100): beam direction",
                    "Concentration (at/cm^3)", true, curves, "set yrange [1e15:*]\n");
    md_ << "\n";
    Image(png, "B " + e + " keV, 0 and 7 degrees");
  }
  for (const std::string& s : statements) md_ << "- " << s << "\n";
  md_ << "\nThe 0 degree profiles are what a perfect, clean crystal with a parallel beam gives: "
         "no native oxide, no beam divergence and (at level 1) only the damage of the ions "
         "themselves. Measured 0 degree profiles usually channel less for these reasons.\n\n";
}

void Report::RareEventSection() {
  const Profile* plain = Find("b10kev_si100_0deg", 1, 1);
  const Profile* rare = Find("b10kev_rare_event_0deg", 1, 1);
  if (plain == nullptr || rare == nullptr) return;
  md_ << "## Rare-event enhancement of the channeling tail\n\n"
      << "B 10 keV into Si(100) at 0 degrees, without and with `RareEvent "
      << rare->RareEvent
      << "` (ions split into half-weight copies at learned depths). The deep tail is resolved "
         "further below the peak while the dose and the moments stay the same within "
         "statistics.\n\n"
      << "| run | ions | copies followed | Rp (nm) | dRp (nm) | decades below the peak resolved | "
         "deepest bin (nm) |\n|---|---|---|---|---|---|---|\n";
  std::vector<Curve> curves;
  for (const auto& [label, p] : {std::pair<std::string, const Profile*>{"plain", plain},
                                 std::pair<std::string, const Profile*>{"rare event", rare}}) {
    md_ << "| " << label << " | " << p->Trajectories << " | " << p->VirtualIons << " | "
        << Fixed(p->M.Rp, 1) << " | " << Fixed(p->M.DRp, 1) << " | "
        << Fixed(DecadesResolved(*p), 1) << " | " << Fixed(p->Depth.back() + p->Bin, 0)
        << " |\n";
    curves.push_back({plots_.ProfileData(*p, "rare_" + p->Example),
                      label + " (" + std::to_string(p->Trajectories) + " ions)",
                      "with histeps linewidth 2"});
  }
  md_ << "\n- The rare-event run resolves the profile over " << Fixed(DecadesResolved(*rare), 1)
      << " decades against " << Fixed(DecadesResolved(*plain), 1)
      << " for the plain run, with " << Fixed(double(rare->VirtualIons) / rare->Trajectories, 1)
      << " copies followed per ion; Rp differs by " << Signed(rare->M.Rp - plain->M.Rp, 1)
      << " nm (statistical error of the plain run about "
      << Fixed(plain->M.DRp / std::sqrt(std::max(1, plain->Trajectories)), 1) << " nm).\n\n";
  Image(plots_.Plot("rare_event_b10kev.png", "B 10 keV into Si(100) at 0 degrees: rare events",
                    "Concentration (at/cm^3)", true, curves),
        "rare-event enhancement");
}

void Report::DoseSplitSection() {
  const std::string name = "as_dose_split_amorphization";
  auto it = examples_.find(name);
  if (it == examples_.end()) return;
  const Example& ex = it->second;
  const fs::path results = root_ / "runs" / name / ("D" + name + ".in");
  md_ << "## Dose split into steps, damage build-up and the join\n\n"
      << "Example `" << name << "`: " << (ex.Profiles.empty() ? std::string("") : ex.Profiles[0].Ion)
      << " at " << (ex.Profiles.empty() ? std::string("") : Fixed(ex.Profiles[0].EnergyKeV, 0))
      << " keV, 7 degrees tilt, full cascades (`LevelOfSimulation 2`), the dose implanted in "
         "steps that each see the damage of the earlier ones. Each step's profile is normalised "
         "to its own dose; the joined profile (`Histo1D.01_01`) is their sum.\n\n"
      << "| step | dose (at/cm^2) | ions | Rp (nm) | dRp (nm) | dose beyond 2 Rp of step 1 |\n"
      << "|---|---|---|---|---|---|\n";
  const Profile* first = Find(name, 1, ex.Profiles.empty() ? 1 : ex.Profiles[0].Species);
  std::vector<Curve> curves;
  double doses = 0.0;
  for (const Profile& p : ex.Profiles) {
    if (!p.Read || first == nullptr) continue;
    doses += p.Dose;
    std::ostringstream dose;
    dose << p.Dose;
    md_ << "| " << p.Simulation << " | " << dose.str() << " | " << p.Trajectories << " | "
        << Fixed(p.M.Rp, 1) << " | " << Fixed(p.M.DRp, 1) << " | "
        << Fixed(100.0 * FractionBeyond(p, 2.0 * first->M.Rp), 2) << " % |\n";
    curves.push_back({plots_.ProfileData(p, "split_" + std::to_string(p.Simulation)),
                      "step " + std::to_string(p.Simulation) + ", " + dose.str() + " at/cm2",
                      "with histeps linewidth 1"});
  }
  Profile joined;
  if (ReadJoined(results / "Histo1D.01_01", &joined)) {
    std::ostringstream dose;
    dose << joined.M.Dose;
    std::ostringstream whole;
    whole << doses;
    md_ << "| joined | " << dose.str() << " (integral) | | " << Fixed(joined.M.Rp, 1) << " | "
        << Fixed(joined.M.DRp, 1) << " | "
        << (first != nullptr ? Fixed(100.0 * FractionBeyond(joined, 2.0 * first->M.Rp), 2) : "")
        << " % |\n\n";
    md_ << "- The joined profile integrates to " << dose.str() << " at/cm2 for a dose of "
        << whole.str() << " at/cm2 (" << Percent(joined.M.Dose, doses)
        << "; the deepest ion of each step is not in the written bins).\n";
    curves.push_back({plots_.ProfileData(joined, "split_joined"), "joined (whole dose)",
                      "with histeps linewidth 2 linecolor rgb 'black'"});
  }
  if (ex.Profiles.size() >= 2 && first != nullptr && ex.Profiles.back().Read) {
    const Profile& last = ex.Profiles.back();
    md_ << "- Dose deeper than " << Fixed(2.0 * first->M.Rp, 1) << " nm: "
        << Fixed(100.0 * FractionBeyond(*first, 2.0 * first->M.Rp), 2) << " % in the first step "
        << "(crystal), " << Fixed(100.0 * FractionBeyond(last, 2.0 * first->M.Rp), 2)
        << " % in the last step (after the damage of the earlier steps).\n";
  }
  const DamageProfile damage = ReadDamage(results / "Target.damage3D.bin");
  if (!damage.Depth.empty()) {
    double peak = 0.0, peakDepth = 0.0, amorphousTo = 0.0;
    bool amorphousFromSurface = true;
    for (std::size_t i = 0; i < damage.Depth.size(); ++i) {
      if (damage.Percent[i] > peak) peak = damage.Percent[i], peakDepth = damage.Depth[i];
      if (amorphousFromSurface && damage.Percent[i] >= 90.0) {
        amorphousTo = damage.Depth[i] + 0.5 * (damage.Depth.size() > 1 ? damage.Depth[1] - damage.Depth[0] : 0.0);
      } else {
        amorphousFromSurface = false;
      }
    }
    md_ << "- Damage after the whole dose (`Target.damage3D.bin`, the column below the "
           "implantation window): at most "
        << Fixed(peak, 0) << " % of the amorphization density, at " << Fixed(peakDepth, 1)
        << " nm; ";
    if (amorphousTo > 0.0) {
      md_ << "at least 90 % from the surface to " << Fixed(amorphousTo, 1) << " nm.\n\n";
    } else {
      md_ << "no layer from the surface reaches 90 %.\n\n";
    }
  }
  Image(plots_.Plot("dose_split_as50kev.png", "As into Si(100): dose steps and joined profile",
                    "Concentration (at/cm^3)", true, curves, "set yrange [1e16:*]\n"),
        "dose steps and joined profile");
  if (!damage.Depth.empty()) {
    const std::string data = plots_.Data("damage", damage.Depth, damage.Percent);
    Image(plots_.Plot("damage_as50kev.png", "Damage after the whole dose (column below the window)",
                      "Amorphization (% of the amorphization density)", false,
                      {{data, "damage", "with histeps linewidth 2"}}, "set yrange [0:105]\n"),
          "damage profile");
  }
}

void Report::MolecularSection() {
  auto it = examples_.find("bf2_10kev_si100_7deg");
  if (it == examples_.end() || it->second.Profiles.empty()) return;
  const Example& ex = it->second;
  md_ << "## Molecular ion BF2\n\n"
      << "BF2 at 10 keV, 7 degrees tilt: the atoms share the energy by mass. The boron profile "
         "is compared with boron ions of 2 keV (the boron of BF2 carries a little more, see the "
         "table).\n\n"
      << "| run | species | energy of the atom (keV) | Rp (nm) | dRp (nm) | gamma | beta |\n"
      << "|---|---|---|---|---|---|---|\n";
  // Energy of each atom: the molecule's energy times its mass over the molecule's mass.
  const SimulationRecord& r = ex.Simulations[0];
  auto mass = [&ex](int species) { return ex.Atoms[species - 1].W; };
  double molecule = 0.0;
  for (int i = 0; i < kMaxProjectiles && r.Projectiles[i] != 0; ++i) {
    molecule += mass(r.Projectiles[i]);
  }
  std::vector<Curve> curves;
  for (const Profile& p : ex.Profiles) {
    if (!p.Read) continue;
    const double atomKeV = p.EnergyKeV * mass(p.Species) / molecule;
    md_ << "| BF2 10 keV | " << p.Symbol << " | " << Fixed(atomKeV, 2) << " | "
        << Fixed(p.M.Rp, 1) << " | " << Fixed(p.M.DRp, 1) << " | " << Fixed(p.M.Gamma, 2)
        << " | " << Fixed(p.M.Beta, 2) << " |\n";
    curves.push_back({plots_.ProfileData(p, "bf2_" + p.Symbol), p.Symbol + " from BF2 10 keV",
                      "with histeps linewidth 2"});
  }
  if (const Profile* b2 = Find("b2kev_si100_7deg", 1, 1)) {
    md_ << "| B 2 keV | B | 2.00 | " << Fixed(b2->M.Rp, 1) << " | " << Fixed(b2->M.DRp, 1)
        << " | " << Fixed(b2->M.Gamma, 2) << " | " << Fixed(b2->M.Beta, 2) << " |\n";
    curves.push_back({plots_.ProfileData(*b2, "bf2_b2kev"), "B ions 2 keV",
                      "with histeps linewidth 2 dashtype 2"});
  }
  md_ << "\nEach profile is normalised to the dose of molecules (the two fluorine atoms of a "
         "molecule count as one profile).\n\n";
  Image(plots_.Plot("bf2_10kev.png", "BF2 10 keV into Si(100), 7 degrees tilt",
                    "Concentration (at/cm^3)", true, curves, "set yrange [1e16:*]\n"),
        "BF2");
}

// The comparison with measured profiles, written by scripts/calibrate.sh (tools/
// calibration_report) into runs/calibration/measured.md.
void Report::MeasuredSection() {
  std::ifstream in(root_ / "runs" / "calibration" / "measured.md");
  if (!in) {
    md_ << "## Measured profiles\n\nNot run: `scripts/calibrate.sh` compares implants into "
           "crystalline Si(100) with published SIMS profiles.\n\n";
    return;
  }
  md_ << in.rdbuf();
}

void Report::TimingSection() {
  md_ << "## Run times\n\n"
      << "Wall-clock time of each example run (the program started, tables read or generated, "
         "all simulations, results written, PVM ended):\n\n"
      << "| example | simulations | ions | time (s) |\n|---|---|---|---|\n";
  for (const auto& [name, ex] : examples_) {
    long ions = 0;
    std::set<int> seen;
    for (const Profile& p : ex.Profiles) {
      if (p.Read && seen.insert(p.Simulation).second) ions += p.Trajectories;
    }
    md_ << "| " << name << " | " << ex.Simulations.size() << " | " << ions << " | "
        << (ex.Seconds >= 0 ? Fixed(ex.Seconds, 0) : std::string("not run")) << " |\n";
  }
  md_ << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ROOT\n", argv[0]);
    return 2;
  }
  const fs::path root = fs::absolute(argv[1]);
  Report report(root);
  report.Load();
  const std::string text = report.Write();
  std::ofstream out(root / "docs" / "validation.md");
  out << text;
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", (root / "docs" / "validation.md").c_str());
    return 1;
  }
  std::printf("wrote %s\n", (root / "docs" / "validation.md").c_str());
  return 0;
}
