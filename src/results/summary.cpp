#include "results/summary.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

#include "input/parameters.h"
#include "results/depth_files.h"
#include "results/histo3d.h"
#include "results/histogram.h"
#include "results/text_format.h"
#include "support/file_output.h"
#include "support/vector3d.h"

namespace {

constexpr double kKeVPerEV = 1e-3;      // [keV/eV]
constexpr double kDegreesPerRadian = 57.295779513082321;
constexpr int kFitCurvePoints = 200;
// The fitted curve is drawn down to a tenth of the smallest concentration of the profile.
constexpr double kFitCurveFloor = 0.1;

std::string Number(double value) {
  return StringPrintf("%.6g", value);
}

std::string Optional(const std::optional<double>& value) {
  return value ? Number(*value) : std::string();
}

}  // namespace

const char kSummaryHeader[] =
    "simulation,ion,species,energy_keV,tilt_deg,rotation_deg,dose_cm2,ions,Rp_nm,dRp_nm,"
    "skewness,kurtosis,depth_50pct_nm,depth_90pct_nm,depth_99pct_nm,depth_1e18_nm,"
    "depth_1e17_nm,depth_1e16_nm,backscattered_share,tail_share,Rp1_nm,dRp1_nm,skewness1,"
    "kurtosis1,Rp2_nm,dRp2_nm,skewness2,kurtosis2,fit_rms_decades,run_time_s,ions_requested,"
    "interrupted,lateral_straggle_nm,amorphous_top_nm,amorphous_depth_nm,run_id";

namespace {

// Whether `file` is missing or empty (a new summary), or starts with the current header. A file
// that starts with another header is moved aside to the first free "summary_old_N.csv" beside
// it, so that its rows keep their own columns. Returns whether the header is to be written.
bool StartsNewSummary(const std::string& file) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::exists(file, error) || fs::file_size(file, error) == 0 || error) return true;
  std::ifstream in(file);
  std::string first;
  std::getline(in, first);
  if (first == kSummaryHeader) return false;
  const fs::path dir = fs::path(file).parent_path();
  for (int n = 1;; ++n) {
    const fs::path aside = dir / ("summary_old_" + std::to_string(n) + ".csv");
    if (fs::exists(aside, error)) continue;
    fs::rename(file, aside, error);
    return true;
  }
}

}  // namespace

MaybeError AppendSummaryRow(const std::string& file, const SummaryRow& row) {
  const bool fresh = StartsNewSummary(file);
  std::string line =
      StringPrintf("%d,%s,%s,", row.Simulation, row.Ion.c_str(), row.Species.c_str());
  for (double v : {row.EnergyKeV, row.Tilt, row.Rotation, row.Dose}) line += Number(v) + ",";
  line += std::to_string(row.Ions) + ",";
  const DepthMoments& m = row.Measures.Moments;
  for (double v : {m.Mean, m.Sigma, m.Skewness, m.Kurtosis}) line += Number(v) + ",";
  for (const auto& d : row.Measures.DoseDepths) line += Optional(d) + ",";
  for (const auto& d : row.Measures.FallDepths) line += Optional(d) + ",";
  line += Number(row.BackscatteredShare) + ",";
  const DualPearson& f = row.Fit;
  if (f.Valid) {
    for (double v : {f.TailShare, f.Main.Rp, f.Main.DRp, f.Main.Gamma, f.Main.Beta, f.Tail.Rp,
                     f.Tail.DRp, f.Tail.Gamma, f.Tail.Beta, f.RmsDecades}) {
      line += Number(v) + ",";
    }
  } else {
    line += ",,,,,,,,,,";
  }
  line += Number(row.Seconds) + ",";
  line += std::to_string(row.IonsRequested) + "," + (row.Interrupted ? "1," : "0,");
  line += Optional(row.LateralStraggle) + ",";
  line += Optional(row.Amorphous.Top) + "," + Optional(row.Amorphous.Bottom) + ",";
  line += row.RunId + "\n";

  return AppendResultFile(file, fresh ? kSummaryHeader + std::string("\n") + line : line,
                          "# Error: AppendSummaryRow, Can't write ");
}

std::string IonName(const int* projectiles, int slots, const List<Atom>& atoms) {
  std::vector<int> order, count;
  for (int i = 0; i < slots && projectiles[i] != 0; ++i) {
    const auto it = std::find(order.begin(), order.end(), projectiles[i]);
    if (it == order.end()) {
      order.push_back(projectiles[i]);
      count.push_back(1);
    } else {
      ++count[it - order.begin()];
    }
  }
  std::string name;
  for (std::size_t k = 0; k < order.size(); ++k) {
    name += SpeciesLabel(order[k], atoms);
    if (count[k] > 1) name += std::to_string(count[k]);
  }
  return name;
}

void BeamAngles(const Parameters& p, const Matrix3& frame, double* tilt, double* rotation) {
  if (p.Miller == 0) {
    *tilt = p.Tha;
    *rotation = p.Phi;
    return;
  }
  // DIR in target axes: (cos tilt, sin tilt sin rotation, sin tilt cos rotation).
  const Vector3D v = frame * p.DIR.Normalized();
  *tilt = std::acos(std::clamp(v.x, -1.0, 1.0)) * kDegreesPerRadian;
  *rotation = std::atan2(v.y, v.z) * kDegreesPerRadian;
}

Result<ProfileCurve> SummariseSpecies(const std::string& dir, const Parameters& p,
                                      const Matrix3& frame, const Hist& h,
                                      const Histo3D& positions, int species,
                                      const SimulationFacts& facts) {
  const Result<FixedWidthProfile> made = MakeFixedWidthProfile(h, p.ProfileBinWidth);
  if (!made.Ok()) return made.Failure();
  const FixedWidthProfile& binned = made.Value();
  MaybeError error = WriteFixedWidthProfile(dir, facts.Simulation, species, binned);
  if (error) return *error;
  const ConcentrationProfile& profile = binned.Profile;

  SummaryRow row;
  row.Simulation = facts.Simulation;
  row.Ion = IonName(p.Projectiles, kMaxProjectiles, p.Atoms);
  row.Species = SpeciesLabel(species, p.Atoms);
  row.EnergyKeV = p.ENERGY * kKeVPerEV;
  BeamAngles(p, frame, &row.Tilt, &row.Rotation);
  row.Dose = p.Dose;
  row.Ions = facts.IonsCollected;
  row.Measures = MeasureProfile(profile);
  row.BackscatteredShare =
      binned.RealIons > 0.0 ? binned.Backscattered / binned.RealIons : 0.0;
  row.Fit = FitDualPearson(profile, binned.Copies);
  row.Seconds = facts.Seconds;
  row.IonsRequested = facts.IonsRequested;
  row.Interrupted = facts.Interrupted;
  row.LateralStraggle = LateralStraggle(positions, p.WinBCopy, p.WinACopy, p.Randomize != 0);
  if (const MaybeError& unread = positions.Ions.Failure()) return *unread;
  row.Amorphous = facts.Amorphous;
  row.RunId = facts.RunId;
  error = WriteDualPearsonCsv(
      OutputPath(dir, StringPrintf("DualPearson_%02d_%02d.csv", facts.Simulation, species)),
      row.Fit);
  if (!error) error = AppendSummaryRow(OutputPath(dir, "summary.csv"), row);
  if (error) return *error;

  ProfileCurve curve({}, row.Species + " dual Pearson fit");
  curve.Style = "dashtype 2 linewidth 2";
  if (!row.Fit.Valid) return curve;
  double lowest = HUGE_VAL;
  for (double c : profile.Conc) {
    if (c > 0.0) lowest = std::min(lowest, c);
  }
  const double end = profile.Edge.back();
  std::vector<double> depth;
  for (int i = 0; i <= kFitCurvePoints; ++i) depth.push_back(end * i / kFitCurvePoints);
  const std::vector<double> conc = DualPearsonConcentration(row.Fit, depth);
  for (std::size_t i = 0; i < depth.size(); ++i) {
    if (conc[i] >= kFitCurveFloor * lowest) {
      curve.X.push_back(depth[i]);
      curve.Y.push_back(conc[i]);
    }
  }
  return curve;
}
