#include "results/measured_profiles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "results/pearson.h"
#include "support/csv.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kAngstromToCm = 1e-8;

// A number, or NaN for an empty or unreadable field.
double Number(const std::string& field) {
  const char* p = field.c_str();
  char* end = nullptr;
  const double x = std::strtod(p, &end);
  return end == p ? kNaN : x;
}

// Data lines of a CSV file: comment lines ('#') and the header (the first other line) skipped.
bool DataLines(const std::string& path, std::vector<std::vector<std::string>>* rows,
               std::vector<std::string>* header) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  bool headerSeen = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (!headerSeen) {
      headerSeen = true;
      if (header != nullptr) *header = CsvFields(line);
      continue;
    }
    rows->push_back(CsvFields(line));
  }
  return !rows->empty();
}

// Linear interpolation of y(x) over the points with a value, clamped to the end points.
double Interpolate(const std::vector<double>& x, const std::vector<double>& y, double at) {
  std::vector<double> xs, ys;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!std::isnan(y[i])) {
      xs.push_back(x[i]);
      ys.push_back(y[i]);
    }
  }
  if (xs.empty()) return kNaN;
  if (at <= xs.front()) return ys.front();
  if (at >= xs.back()) return ys.back();
  std::size_t i = 1;
  while (xs[i] < at) ++i;
  const double f = (at - xs[i - 1]) / (xs[i] - xs[i - 1]);
  return ys[i - 1] + f * (ys[i] - ys[i - 1]);
}

}  // namespace

std::vector<double> PearsonDensity(double Rp, double dRp, double gamma, double beta,
                                   const std::vector<double>& x) {
  if (!(beta > gamma * gamma + 1.0) || 10 * beta - 12 * gamma * gamma - 18 == 0.0 || x.empty())
    return {};
  PearsonMoments m;
  m.m2 = dRp;
  m.m3 = gamma;
  m.m4 = beta;
  SetPearsonCoefficients(m);
  auto slope = [&](double d) {  // d ln p / dd; NaN outside the support
    const double q = m.b0 + m.b1 * d + m.b2 * d * d;
    return q < 0.0 ? (d - m.b1) / q : kNaN;
  };

  // ln p on a fine grid over [0, end] by Simpson's rule from the mean outward.
  const double end = std::max(x.back(), Rp + 20.0 * dRp);
  const int n = 20000;
  const double h = end / n;
  const int mean = std::clamp(static_cast<int>(std::lround(Rp / h)), 0, n);
  std::vector<double> lnp(n + 1, 0.0);
  std::vector<bool> inside(n + 1, true);
  auto step = [&](int from, int to) {
    const double d0 = from * h - Rp, d1 = to * h - Rp;
    const double g = (d1 - d0) / 6.0 * (slope(d0) + 4.0 * slope(0.5 * (d0 + d1)) + slope(d1));
    inside[to] = inside[from] && !std::isnan(g);
    lnp[to] = inside[to] ? lnp[from] + g : 0.0;
  };
  inside[mean] = !std::isnan(slope(mean * h - Rp));
  for (int i = mean; i < n; ++i) step(i, i + 1);
  for (int i = mean; i > 0; --i) step(i, i - 1);

  double top = -HUGE_VAL;
  for (int i = 0; i <= n; ++i)
    if (inside[i]) top = std::max(top, lnp[i]);
  std::vector<double> p(n + 1, 0.0);
  double integral = 0.0;
  for (int i = 0; i <= n; ++i) {
    if (inside[i]) p[i] = std::exp(lnp[i] - top);
    integral += (i == 0 || i == n ? 0.5 : 1.0) * p[i] * h;
  }
  std::vector<double> out;
  for (double xi : x) {
    const double u = xi / h;
    const int i = std::clamp(static_cast<int>(u), 0, n - 1);
    const double f = std::clamp(u - i, 0.0, 1.0);
    out.push_back(integral > 0.0 && xi >= 0.0 && xi <= end
                      ? (p[i] + f * (p[i + 1] - p[i])) / integral
                      : 0.0);
  }
  return out;
}

double RandomFractionTable::At(double dose, double energyKeV) const {
  std::vector<double> logDoses;
  for (double d : Doses) logDoses.push_back(std::log(d));
  std::vector<double> perEnergy;
  for (std::size_t e = 0; e < EnergiesKeV.size(); ++e) {
    std::vector<double> column;
    for (const std::vector<double>& row : Values) column.push_back(row[e]);
    perEnergy.push_back(Interpolate(logDoses, column, std::log(dose)));
  }
  return Interpolate(EnergiesKeV, perEnergy, energyKeV);
}

bool ReadDualPearsonRows(const std::string& path, std::vector<DualPearsonRow>* rows) {
  std::vector<std::vector<std::string>> lines;
  if (!DataLines(path, &lines, nullptr)) return false;
  for (const std::vector<std::string>& f : lines) {
    if (f.size() < 10) continue;
    DualPearsonRow r;
    r.Ion = f[0];
    r.EnergyKeV = Number(f[1]);
    r.R1 = Number(f[2]);
    r.DRp1 = Number(f[3]);
    r.S1 = Number(f[4]);
    r.K1 = Number(f[5]);
    r.R2 = Number(f[6]);
    r.DRp2 = Number(f[7]);
    r.S2 = Number(f[8]);
    r.K2 = Number(f[9]);
    rows->push_back(r);
  }
  return !rows->empty();
}

bool ReadRandomFractions(const std::string& path, RandomFractionTable* table) {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> header;
  if (!DataLines(path, &lines, &header)) return false;
  RandomFractionTable t;
  for (std::size_t c = 1; c < header.size(); ++c) {
    // Columns named E<energy>keV.
    t.EnergiesKeV.push_back(Number(header[c].substr(header[c].find_first_of("0123456789"))));
  }
  for (const std::vector<std::string>& f : lines) {
    t.Doses.push_back(Number(f[0]));
    std::vector<double> row;
    for (std::size_t c = 1; c < header.size(); ++c) row.push_back(c < f.size() ? Number(f[c]) : kNaN);
    t.Values.push_back(row);
  }
  *table = t;
  return true;
}

ConcentrationProfile DualPearsonProfile(const DualPearsonRow& row, double dose, double mainShare,
                                double maxDepthNm, int points) {
  std::vector<double> depth, xA, conc;
  for (int i = 0; i <= points; ++i) {
    depth.push_back(maxDepthNm * i / points);
    xA.push_back(depth.back() * 10.0);
  }
  const std::vector<double> f1 = PearsonDensity(row.R1, row.DRp1, row.S1, row.K1, xA);
  const std::vector<double> f2 = PearsonDensity(row.R2, row.DRp2, row.S2, row.K2, xA);
  for (int i = 0; i <= points; ++i) {
    const double main = f1.empty() ? 0.0 : f1[i], channeled = f2.empty() ? 0.0 : f2[i];
    // Densities per Angstrom times a dose per cm^2 give at/cm^3.
    conc.push_back(dose * (mainShare * main + (1.0 - mainShare) * channeled) / kAngstromToCm);
  }
  return PointProfile(depth, conc);
}
