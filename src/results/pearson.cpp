#include "results/pearson.h"

#include <cmath>
#include <sstream>
#include <vector>

#include "results/histogram.h"
#include "results/text_format.h"
#include "support/file_output.h"

namespace {
constexpr double kInvSqrt2Pi = 0.39894228037538715;  // 1 / sqrt(2 pi)
constexpr double kBinFraction = 0.01;
constexpr double kCmPerAngstrom = 1e-8;  // bin width conversion [cm/Angstrom]
constexpr double kNmPerAngstrom = 0.1;
}  // namespace

PearsonMoments ComputePearsonMoments(const Hist& h) {
  PearsonMoments m;
  if (!(h.RealIons > 0.0) || !(h.DepthMax > 0.0)) return m;
  m.Valid = true;
  const double w = 1.0 / h.RealIons;
  double first = 0.0;
  for (int i = 0; i < kHistogramBins; ++i) first += i * h.Conc[i];
  m.m1 = first * h.DepthMax * kBinFraction * w;
  double M2 = 0.0, M3 = 0.0, M4 = 0.0;
  for (int i = 0; i < kHistogramBins; ++i) {
    const double d = i * h.DepthMax * kBinFraction - m.m1;
    const double d2 = d * d;
    M2 += h.Conc[i] * d2;
    M3 += h.Conc[i] * d2 * d;
    M4 += h.Conc[i] * d2 * d2;
  }
  M2 *= w;
  M3 *= w;
  M4 *= w;
  m.m2 = std::sqrt(M2);
  if (m.m2 != 0.0) {
    m.m3 = M3 / (m.m2 * m.m2 * m.m2);
    m.m4 = M4 / (m.m2 * m.m2 * m.m2 * m.m2);
  } else {
    m.m3 = M3;
    m.m4 = M4;
  }
  SetPearsonCoefficients(m);
  return m;
}

void SetPearsonCoefficients(PearsonMoments& m) {
  // Pearson system with beta = kurtosis, gamma = skewness, sigma = straggle.
  const double beta = m.m4, gamma = m.m3, sigma = m.m2;
  const double A = 10 * beta - 12 * gamma * gamma - 18;
  m.b0 = -sigma * sigma * (4 * beta - 3 * gamma * gamma) / A;
  m.b1 = -gamma * sigma * (beta + 3) / A;
  m.b2 = -(2 * beta - 3 * gamma * gamma - 6) / A;
  m.TypeIV = m.b1 * m.b1 - 4 * m.b0 * m.b2 < 0.0;
}

double PearsonIVLogDensity(const PearsonMoments& m, double d) {
  // Integral of (d - b1) / (b0 + b1 d + b2 d^2):
  // ln|Q| / (2 b2) - (2 b1 + b1 / b2) / s * atan((2 b2 d + b1) / s), s = sqrt(4 b0 b2 - b1^2).
  const double s = std::sqrt(4 * m.b0 * m.b2 - m.b1 * m.b1);
  const double Q = m.b0 + m.b1 * d + m.b2 * d * d;
  return std::log(std::fabs(Q)) / (2 * m.b2) -
         ((2 * m.b1 + m.b1 / m.b2) / s) * std::atan((2 * m.b2 * d + m.b1) / s);
}

namespace {
// The file is written whole once its text is complete.
MaybeError SavePearsonIV(const std::string& name, const std::ostringstream& out) {
  return SaveResultFile(name, out.str(), "# Error: Hist::PearsonIV, Can't write ");
}
}  // namespace

MaybeError Hist::PearsonIV(const std::string& dir, int species) const {
  const std::string name = OutputPath(dir, StringPrintf("PearsonIV_%02d.dat", species));
  std::ostringstream out;
  out << "#  Pearson IV moments:\n";
  const PearsonMoments m = ComputePearsonMoments(*this);
  if (!m.Valid) {
    out << "# Cannot generate a Pearson IV\n";
    return SavePearsonIV(name, out);
  }
  out << "# Mean range m1 = " << m.m1 << "\n";
  out << "# Straggle   m2 = " << m.m2 << "\n";
  out << "# Skewness   m3 = " << m.m3 << "\n";
  out << "# Kurtosis   m4 = " << m.m4 << "\n";
  if (!m.TypeIV) {
    out << "# Cannot generate a Pearson IV\n";
    return SavePearsonIV(name, out);
  }
  // Points at the bin starts; the densities are normalised so that each profile integrates to
  // the dose. The Pearson IV is evaluated as a logarithm relative to its largest value, which
  // leaves the normalised profile unchanged and keeps exp() within range.
  const double step = DepthMax * kBinFraction;
  std::vector<double> xs, logP, gauss;
  for (int i = 0; i < kHistogramBins && i * step < DepthMax; ++i) {
    const double x = i * step;
    const double d = x - m.m1;
    xs.push_back(x);
    logP.push_back(PearsonIVLogDensity(m, d));
    gauss.push_back(std::exp(-0.5 * d * d / (m.m2 * m.m2)) * kInvSqrt2Pi / m.m2);
  }
  double logMax = -HUGE_VAL;
  for (double l : logP) {
    if (l > logMax) logMax = l;
  }
  double P = 0.0, G = 0.0;
  std::vector<double> p(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    p[i] = std::isfinite(logMax) ? std::exp(logP[i] - logMax) : 0.0;
    P += p[i] * step * kCmPerAngstrom;
    G += gauss[i] * step * kCmPerAngstrom;
  }
  for (std::size_t i = 0; i < xs.size(); ++i) {
    out << xs[i] * kNmPerAngstrom << " " << (G > 0.0 ? Dose * gauss[i] / G : 0.0) << " "
        << (P > 0.0 ? Dose * p[i] / P : 0.0) << "\n";
  }
  return SavePearsonIV(name, out);
}
