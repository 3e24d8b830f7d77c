#include "results/depth_files.h"

#include <algorithm>
#include <cmath>

#include "results/histogram.h"
#include "results/text_format.h"
#include "support/file_output.h"

namespace {
constexpr double kNmPerAngstrom = 0.1;
constexpr double kCmPerNm = 1e-7;

// A number or "-" for a depth the profile does not have.
std::string DepthText(const std::optional<double>& depth) {
  return depth ? StringPrintf("%.4g nm", *depth) : std::string("-");
}
}  // namespace

Result<FixedWidthProfile> MakeFixedWidthProfile(const Hist& h, double binNm) {
  FixedWidthProfile f;
  double deepest = -1.0;  // [nm]
  const bool read = h.Ions.ForEach([&](const HistEntry& e) {
    f.RealIons += e.Weight;
    ++f.AllCopies;
    if (e.Depth >= 0.0) {
      deepest = std::max(deepest, e.Depth * kNmPerAngstrom);
    } else {
      f.Backscattered += e.Weight;
    }
  });
  if (!read) return *h.Ions.Failure();
  f.BinNm = std::max(binNm, deepest / kMaxFixedWidthBins);
  if (!(deepest >= 0.0) || !(f.RealIons > 0.0) || !(f.BinNm > 0.0)) return f;
  const std::size_t bins = static_cast<std::size_t>(deepest / f.BinNm) + 1;
  std::vector<double> weight(bins, 0.0);
  f.Copies.assign(bins, 0.0);
  const bool binned = h.Ions.ForEach([&](const HistEntry& e) {
    if (!(e.Depth >= 0.0)) return;
    const std::size_t k = std::min(bins - 1, static_cast<std::size_t>(e.Depth * kNmPerAngstrom /
                                                                      f.BinNm));
    weight[k] += e.Weight;
    f.Copies[k] += 1.0;
  });
  if (!binned) return *h.Ions.Failure();
  const double factor = h.Dose / f.RealIons / (f.BinNm * kCmPerNm);  // [at/cm^3 per real ion]
  for (double& w : weight) w *= factor;
  f.Profile = BinnedProfile(f.BinNm, weight);
  return f;
}

std::string FixedWidthProfileFile(const std::string& dir, int simulationNumber, int species) {
  return OutputPath(dir, StringPrintf("Profile_%02d_%02d.dat", simulationNumber, species));
}

MaybeError WriteFixedWidthProfile(const std::string& dir, int simulationNumber, int species,
                                  const FixedWidthProfile& f) {
  std::string text = StringPrintf(
      "# Depth profile of species %d at the end of simulation %d, bins of %g nm from the "
      "surface, at the full dose\n",
      species, simulationNumber, f.BinNm);
  text += StringPrintf("# real ions %g, ion copies %zu, backscattered share %g\n", f.RealIons,
                       f.AllCopies, f.RealIons > 0.0 ? f.Backscattered / f.RealIons : 0.0);
  text += "# depth_nm conc_cm3 lower_cm3 upper_cm3 copies\n";
  const std::vector<double>& c = f.Profile.Conc;
  std::size_t last = c.size();
  while (last > 0 && f.Copies[last - 1] == 0.0) --last;
  for (std::size_t k = 0; k < last; ++k) {
    const double error = f.Copies[k] > 0.0 ? c[k] / std::sqrt(f.Copies[k]) : 0.0;
    text += StringPrintf("%g %g %g %g %g\n", f.Profile.Edge[k], c[k], c[k] - error, c[k] + error,
                         f.Copies[k]);
  }
  return SaveResultFile(FixedWidthProfileFile(dir, simulationNumber, species), text,
                        "# Error: WriteFixedWidthProfile, Can't create ");
}

MaybeError WriteDamageProfile(const std::string& dir, int simulationNumber,
                              const DamageDepthProfile& p) {
  const AmorphousLayer layer = FindAmorphousLayer(p);
  std::string text = StringPrintf(
      "# Damage of the wafer by depth at the end of simulation %d (cells of %g nm)\n",
      simulationNumber, p.CellNm);
  text += "# amorphous (>= 50 %) from " + DepthText(layer.Top) + " to " +
          DepthText(layer.Bottom) + "\n";
  text += "# depth_nm defects_cm3 amorphous_fraction\n";
  for (std::size_t k = 0; k < p.DepthNm.size(); ++k) {
    text += StringPrintf("%g %g %g\n", p.DepthNm[k], p.DefectsCm3[k], p.AmorphousFraction[k]);
  }
  return SaveResultFile(OutputPath(dir, StringPrintf("Damage_%02d.dat", simulationNumber)), text,
                        "# Error: WriteDamageProfile, Can't create ");
}
