#include "results/dual_pearson.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "support/file_output.h"

namespace {

constexpr double kNmPerCm = 1e7;
// Normalisation: Simpson's rule over Rp -/+ 40 straggles (cut at the surface). Beyond that a
// Pearson IV, whose tails fall at least as fast as |x - Rp|^-5, holds less than 1e-6 of its mass.
constexpr double kNormalisationHalfWidth = 40.0;  // [straggles]
constexpr int kNormalisationIntervals = 400;      // even
// Region of the fitted shapes: |gamma| below 3, kurtosis 1e-3 to 100 above the type V line.
constexpr double kMaxSkewness = 3.0;
constexpr double kMinExcessKurtosis = 1e-3;
constexpr double kMaxExcessKurtosis = 100.0;
constexpr double kMinShare = 1e-6;  // smallest tail share R (and 1 - R)
// Largest height of the tail's peak over the main component's peak.
constexpr double kMaxPeakRatio = 1.0;
// Fitted points: at least 10 ion copies each. A point of n copies has the variance
// (log10 e)^2 (1/n + 1/400) in log10: its counting statistics, and a floor of 5 % for what the
// dual Pearson form itself cannot follow, so that no point weighs more than one of 400 copies
// and the sparse tail still counts against the well-filled peak.
constexpr double kMinEntriesPerPoint = 10.0;
constexpr double kEntriesOfTheFloor = 400.0;
constexpr double kLog10E = 0.43429448190325182;  // log10(e)
// Smallest straggle of the main component, in straggles of the whole profile: no spike on the
// peak that would let a broad tail take the dose while the main component keeps the peak.
constexpr double kMinMainStraggle = 0.1;
// Parameters: for the main component Rp / scale and ln(dRp / scale - kMinMainStraggle), for the tail
// ln((Rp2 - Rp1) / scale) and ln(dRp2 / dRp1 - 1) (the tail is the deeper and broader
// component); for each its skewness (through tanh) and ln(kurtosis above the type V line); last
// the logit of rho / kMaxPeakRatio, rho = R max f2 / ((1 - R) max f1) the height of the tail's
// peak over the main component's: the main component holds the peak of the profile.
constexpr int kShapeParameters = 4;
constexpr int kParameters = 2 * kShapeParameters + 1;
constexpr int kMinPoints = kParameters + 3;
constexpr int kMaxIterations = 200;
constexpr double kTinyConcentration = 1e-300;  // floor of the model under the logarithm

using FitParameters = std::array<double, kParameters>;

constexpr double kMaxExponent = 30.0;  // bound of the logarithmic parameters

double Exp(double x) {
  return std::exp(std::clamp(x, -kMaxExponent, kMaxExponent));
}

// Shape of component 0 (main) or 1 (tail).
PearsonShape ShapeOf(const FitParameters& q, int component, double scale) {
  const double* c = &q[component * kShapeParameters];
  PearsonShape s;
  s.Rp = q[0] * scale;
  s.DRp = (kMinMainStraggle + Exp(q[1])) * scale;
  if (component == 1) {
    s.Rp += Exp(c[0]) * scale;
    s.DRp *= 1.0 + Exp(c[1]);
  }
  s.Gamma = kMaxSkewness * std::tanh(c[2] / kMaxSkewness);
  s.Beta = PearsonIVMinKurtosis(s.Gamma) +
           std::exp(std::clamp(c[3], std::log(kMinExcessKurtosis), std::log(kMaxExcessKurtosis)));
  return s;
}

struct Component {
  std::vector<double> Mean;  // mean density over each fitted point [1/nm]
  double Peak = 0.0;         // largest density [1/nm]
};

// R from the peak ratio parameter and the peak densities of the two components.
double TailShareOf(const FitParameters& q, double mainPeak, double tailPeak) {
  const double rho = kMaxPeakRatio / (1.0 + std::exp(-q[2 * kShapeParameters]));
  if (!(mainPeak > 0.0) || !(tailPeak > 0.0)) return kMinShare;
  const double odds = rho * mainPeak / tailPeak;  // R / (1 - R)
  return std::clamp(odds / (1.0 + odds), kMinShare, 1.0 - kMinShare);
}

// The parameters of two shapes and a tail share (the tail moved deeper and made broader than
// the main component where it is not, and no higher than it).
FitParameters ParametersOf(const PearsonShape& main, const PearsonShape& tail, double share,
                           double scale) {
  FitParameters q{};
  q[0] = main.Rp / scale;
  q[1] = std::log(std::max(main.DRp / scale - kMinMainStraggle, 1e-3));
  q[kShapeParameters] = std::log(std::max(tail.Rp - main.Rp, 0.01 * main.DRp) / scale);
  q[kShapeParameters + 1] = std::log(std::max(tail.DRp / main.DRp - 1.0, 0.01));
  for (int component = 0; component < 2; ++component) {
    const PearsonShape& s = component == 0 ? main : tail;
    const double gamma = std::clamp(s.Gamma, -0.9 * kMaxSkewness, 0.9 * kMaxSkewness);
    double* c = &q[component * kShapeParameters];
    c[2] = kMaxSkewness * std::atanh(gamma / kMaxSkewness);
    c[3] = std::log(
        std::clamp(s.Beta - PearsonIVMinKurtosis(gamma), kMinExcessKurtosis, kMaxExcessKurtosis));
  }
  const double mainPeak = PearsonIVDensity(ShapeOf(q, 0, scale)).Peak();
  const double tailPeak = PearsonIVDensity(ShapeOf(q, 1, scale)).Peak();
  const double rho = mainPeak > 0.0 ? share / (1.0 - share) * tailPeak / mainPeak : 0.5;
  const double x = std::clamp(rho / kMaxPeakRatio, 1e-3, 1.0 - 1e-3);
  q[2 * kShapeParameters] = std::log(x / (1.0 - x));
  return q;
}

// Solves a x = b (n x n, row-major) by Gaussian elimination with partial pivoting; false when
// the matrix is singular.
bool SolveLinear(std::vector<double> a, std::vector<double>& b, int n) {
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int r = c + 1; r < n; ++r) {
      if (std::fabs(a[r * n + c]) > std::fabs(a[pivot * n + c])) pivot = r;
    }
    if (!(std::fabs(a[pivot * n + c]) > 0.0)) return false;
    if (pivot != c) {
      for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[pivot * n + k]);
      std::swap(b[c], b[pivot]);
    }
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      for (int k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
      b[r] -= f * b[c];
    }
  }
  for (int r = n - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < n; ++k) s -= a[r * n + k] * b[k];
    b[r] = s / a[r * n + r];
  }
  return true;
}

// The fitted points: runs of neighbouring profile values, each the mean concentration over its
// run's width.
struct FitData {
  std::vector<double> Depth;      // depth of each profile value that takes part [nm]
  std::vector<double> Share;      // its share of the width of its point
  std::vector<int> Point;         // its point
  std::vector<double> Log10Conc;  // log10 of the mean concentration of each point [at/cm^3]
  std::vector<double> Weight;     // 1 / variance of each point's log10 concentration
};

FitData MergePoints(const ConcentrationProfile& p, const std::vector<double>& entries) {
  // Runs [first, last) of at least kMinEntriesPerPoint copies; what remains after the last
  // full run joins it.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  std::size_t first = 0;
  double count = 0.0;
  for (std::size_t k = 0; k < p.Conc.size(); ++k) {
    count += entries[k];
    if (count >= kMinEntriesPerPoint) {
      runs.push_back({first, k + 1});
      first = k + 1;
      count = 0.0;
    }
  }
  if (!runs.empty()) runs.back().second = p.Conc.size();

  FitData data;
  for (const auto& [begin, end] : runs) {
    double width = 0.0, amount = 0.0, copies = 0.0;
    for (std::size_t k = begin; k < end; ++k) {
      const double w = p.Edge[k + 1] - p.Edge[k];
      width += w;
      amount += p.Conc[k] * w;
      copies += entries[k];
    }
    if (!(width > 0.0) || !(amount > 0.0)) continue;
    const int point = static_cast<int>(data.Log10Conc.size());
    data.Log10Conc.push_back(std::log10(amount / width));
    data.Weight.push_back(1.0 / (kLog10E * kLog10E * (1.0 / copies + 1.0 / kEntriesOfTheFloor)));
    for (std::size_t k = begin; k < end; ++k) {
      data.Depth.push_back(p.Depth[k]);
      data.Share.push_back((p.Edge[k + 1] - p.Edge[k]) / width);
      data.Point.push_back(point);
    }
  }
  return data;
}

// Weak priors on the shapes, in effect only where the profile cannot tell: a component hidden
// under the other one shows only part of itself, and its skewness and kurtosis then trade off
// against each other. Skewness about 0 +- 1; kurtosis above the type V line about 0.5, within
// a factor e^1.5 = 4.5 either way.
constexpr double kSkewnessPriorWidth = 1.0;
constexpr double kLogExcessKurtosisPrior = -0.69314718055994531;  // ln 0.5
constexpr double kLogExcessKurtosisPriorWidth = 1.5;
constexpr int kPriorsPerShape = 2;
// The tail is kept only when it lowers the weighted sum of squares by more than 5 ln(points):
// Schwarz's (Bayesian) information criterion for its five parameters, which, unlike a fixed
// threshold, does not let the noise of a few thousand ions pass for a tail as the points grow in
// number. Otherwise the profile is one Pearson IV.
constexpr double kTailParameters = 5.0;
// A tail is a channeling tail only when the profile resolves it: broader than the main
// component by at least a fifth (a component as narrow as the main one is a bump on it, which
// moves from one profile to the next), and standing for at least 20 ion copies.
constexpr double kMinTailBreadth = 1.2;  // dRp2 / dRp1
constexpr double kMinTailCopies = 20.0;

// Whether the fitted tail (share, shapes) is resolved by a profile of `copies` ion copies.
bool TailResolved(const PearsonShape& main, const PearsonShape& tail, double share,
                  double copies) {
  return tail.DRp >= kMinTailBreadth * main.DRp && share * copies >= kMinTailCopies;
}

// Levenberg-Marquardt least squares of the weighted log10 residuals and the priors (Press et
// al., Numerical Recipes, 15.5), with a forward-difference Jacobian; of the dual Pearson, or,
// without the tail, of the main component alone.
class Fitter {
 public:
  Fitter(FitData data, double dose, double scale, bool withTail)
      : data_(std::move(data)), dose_(dose), scale_(scale), withTail_(withTail) {}

  // Refines the parameters marked free in q from where they are; returns the sum of the
  // squared residuals.
  double Refine(FitParameters& q, const std::array<bool, kParameters>& free) const {
    Component main = Means(q, 0);
    Component tail = Means(q, 1);
    std::vector<double> r = Residuals(q, main, tail);
    double cost = SumOfSquares(r);
    const int m = static_cast<int>(r.size());
    const int n = kParameters;
    double lambda = 1e-3;
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
      // Jacobian, each column recomputing only the components its parameter shapes (the main
      // component's position and width also place the tail).
      std::vector<double> jacobian(static_cast<std::size_t>(m) * n, 0.0);
      for (int j = 0; j < n; ++j) {
        if (!free[j]) continue;
        FitParameters qj = q;
        const double h = 1e-6 * std::max(1.0, std::fabs(q[j]));
        qj[j] += h;
        const bool ofMain = j < kShapeParameters;
        const bool ofTail = j < 2 || (j >= kShapeParameters && j < 2 * kShapeParameters);
        const std::vector<double> rj =
            Residuals(qj, ofMain ? Means(qj, 0) : main, ofTail ? Means(qj, 1) : tail);
        for (int i = 0; i < m; ++i) jacobian[i * n + j] = (rj[i] - r[i]) / h;
      }
      std::vector<double> a(n * n, 0.0), g(n, 0.0);
      for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) {
          g[j] += jacobian[i * n + j] * r[i];
          for (int k = 0; k < n; ++k) a[j * n + k] += jacobian[i * n + j] * jacobian[i * n + k];
        }
      }
      bool accepted = false;
      const double previous = cost;
      while (!accepted && lambda < 1e12) {
        std::vector<double> damped = a;
        std::vector<double> step(n);
        for (int j = 0; j < n; ++j) {
          damped[j * n + j] += lambda * std::max(a[j * n + j], 1e-12);
          step[j] = -g[j];
        }
        if (SolveLinear(damped, step, n)) {
          FitParameters trial = q;
          for (int j = 0; j < n; ++j) trial[j] += step[j];
          Component trialMain = Means(trial, 0);
          Component trialTail = Means(trial, 1);
          std::vector<double> trialR = Residuals(trial, trialMain, trialTail);
          const double trialCost = SumOfSquares(trialR);
          if (trialCost < cost) {
            q = trial;
            main = std::move(trialMain);
            tail = std::move(trialTail);
            r = std::move(trialR);
            cost = trialCost;
            lambda = std::max(lambda / 3.0, 1e-12);
            accepted = true;
            break;
          }
        }
        lambda *= 4.0;
      }
      if (!accepted || previous - cost < 1e-10 * (1.0 + cost)) break;
    }
    return cost;
  }

  int Points() const { return static_cast<int>(data_.Log10Conc.size()); }

  // Root mean square of log10(profile / fit) over the points, without weights.
  double RmsDecades(const FitParameters& q) const {
    const std::vector<double> r = Residuals(q, Means(q, 0), Means(q, 1));
    double s = 0.0;
    for (int i = 0; i < Points(); ++i) s += r[i] * r[i] / data_.Weight[i];
    return std::sqrt(s / Points());
  }

 private:
  // Mean density of a component over each point, and its peak density [1/nm].
  Component Means(const FitParameters& q, int component) const {
    const PearsonIVDensity f(ShapeOf(q, component, scale_));
    Component c;
    c.Mean.assign(data_.Log10Conc.size(), 0.0);
    for (std::size_t k = 0; k < data_.Depth.size(); ++k) {
      c.Mean[data_.Point[k]] += data_.Share[k] * f(data_.Depth[k]);
    }
    c.Peak = f.Peak();
    return c;
  }

  // The weighted residuals of the points, then those of the priors.
  std::vector<double> Residuals(const FitParameters& q, const Component& main,
                                const Component& tail) const {
    const double share = withTail_ ? TailShareOf(q, main.Peak, tail.Peak) : 0.0;
    const int shapes = withTail_ ? 2 : 1;
    const std::size_t points = main.Mean.size();
    std::vector<double> r(points + kPriorsPerShape * shapes);
    for (std::size_t i = 0; i < points; ++i) {
      const double model =
          dose_ * kNmPerCm * ((1.0 - share) * main.Mean[i] + share * tail.Mean[i]);
      r[i] = std::sqrt(data_.Weight[i]) *
             (data_.Log10Conc[i] - std::log10(std::max(model, kTinyConcentration)));
    }
    for (int c = 0; c < shapes; ++c) {
      const PearsonShape s = ShapeOf(q, c, scale_);
      r[points + 2 * c] = s.Gamma / kSkewnessPriorWidth;
      r[points + 2 * c + 1] =
          (std::log(s.Beta - PearsonIVMinKurtosis(s.Gamma)) - kLogExcessKurtosisPrior) /
          kLogExcessKurtosisPriorWidth;
    }
    return r;
  }

  static double SumOfSquares(const std::vector<double>& r) {
    double s = 0.0;
    for (double x : r) s += x * x;
    return s;
  }

  FitData data_;
  double dose_;    // [at/cm^2]
  double scale_;   // depth unit of the Rp and dRp parameters [nm]
  bool withTail_;  // false: the main component alone (R = 0)
};

// Depths [nm] on both sides of the peak where the profile has fallen to half of it (linear
// between values); the surface or the last value when it does not fall that far.
std::pair<double, double> HalfMaximum(const ConcentrationProfile& p, std::size_t peak) {
  const double half = 0.5 * p.Conc[peak];
  auto crossing = [&](std::size_t inside, std::size_t outside) {
    const double t = (p.Conc[inside] - half) / (p.Conc[inside] - p.Conc[outside]);
    return p.Depth[inside] + t * (p.Depth[outside] - p.Depth[inside]);
  };
  double left = p.Edge.front(), right = p.Edge.back();
  for (std::size_t k = peak; k > 0; --k) {
    if (p.Conc[k - 1] < half) {
      left = crossing(k, k - 1);
      break;
    }
  }
  for (std::size_t k = peak; k + 1 < p.Conc.size(); ++k) {
    if (p.Conc[k + 1] < half) {
      right = crossing(k, k + 1);
      break;
    }
  }
  return {left, right};
}

// Profile values averaged on each side over this share of their number, for the starting points.
constexpr std::size_t kSmoothingShare = 100;

// Starting points: the main component a near-Gaussian on the peak (its position and its width
// at half maximum), the tail a broad symmetric component from the part of the profile deeper
// than three of the main's straggles, with a few tail shares and positions, and a broad tail
// under the peak with half the dose.
std::vector<FitParameters> StartingPoints(const ConcentrationProfile& input, double scale) {
  // The peak and its width from the profile smoothed over a fiftieth of its range: fine bins
  // of a few ions each would put both on the noise.
  ConcentrationProfile p = input;
  const std::size_t reach = p.Conc.size() / kSmoothingShare;
  for (std::size_t k = 0; k < p.Conc.size(); ++k) {
    const std::size_t lo = k >= reach ? k - reach : 0;
    const std::size_t hi = std::min(p.Conc.size() - 1, k + reach);
    double sum = 0.0;
    for (std::size_t j = lo; j <= hi; ++j) sum += input.Conc[j];
    p.Conc[k] = sum / static_cast<double>(hi - lo + 1);
  }
  std::size_t peak = 0;
  for (std::size_t k = 1; k < p.Conc.size(); ++k) {
    if (p.Conc[k] > p.Conc[peak]) peak = k;
  }
  const auto [left, right] = HalfMaximum(p, peak);
  const double fwhmToSigma = 1.0 / 2.3548200450309493;  // 1 / (2 sqrt(2 ln 2))
  const bool leftCut = left <= p.Edge.front();
  const double sigma =
      std::max(leftCut ? 2.0 * (right - p.Depth[peak]) * fwhmToSigma : (right - left) * fwhmToSigma,
               1e-3 * scale);
  const PearsonShape main{p.Depth[peak], sigma, 0.0, 3.5};

  const double start = main.Rp + 3.0 * sigma;
  const ConcentrationProfile deep = CutProfile(p, start, p.Edge.back());
  const DepthMoments deepMoments = ProfileMoments(deep);
  const double deepShare = ProfileDose(deep) / ProfileDose(p);
  PearsonShape tail{start, 2.0 * sigma, 0.0, 3.5};
  if (deepMoments.Weight > 0.0 && deepMoments.Sigma > 0.0) {
    tail.Rp = deepMoments.Mean;
    tail.DRp = std::max(deepMoments.Sigma, sigma);
  }
  const PearsonShape nearTail{main.Rp + 1.5 * sigma, 2.0 * sigma, 0.0, 3.5};

  // A broad tail under the main peak, holding half the dose: a profile of a random and a
  // channeled part of like shares (a beam through a screen oxide, a channel dechanneled by the
  // damage).
  const DepthMoments whole = ProfileMoments(p);
  const PearsonShape broadTail{main.Rp + sigma, std::max(2.0 * sigma, whole.Sigma), 0.0, 3.5};

  const double share = std::clamp(2.0 * deepShare, 0.01, 0.5);
  const std::pair<const PearsonShape*, double> tails[] = {{&tail, share},
                                                          {&tail, 0.3 * share},
                                                          {&tail, std::min(0.8, 3.0 * share)},
                                                          {&nearTail, share},
                                                          {&broadTail, 0.5}};
  std::vector<FitParameters> starts;
  for (const auto& [t, r] : tails) starts.push_back(ParametersOf(main, *t, r, scale));
  return starts;
}

}  // namespace

double PearsonIVMinKurtosis(double gamma) {
  // b1^2 = 4 b0 b2 with the coefficients of the Pearson system is the quadratic
  // (32 - g) beta^2 - (78 g + 96) beta + 36 g^2 + 63 g = 0 in beta, g = gamma^2; the type IV
  // region lies above its larger root.
  const double g = gamma * gamma;
  const double a = 32.0 - g, b = 78.0 * g + 96.0, c = 36.0 * g * g + 63.0 * g;
  return (b + std::sqrt(b * b - 4.0 * a * c)) / (2.0 * a);
}

PearsonIVDensity::PearsonIVDensity(const PearsonShape& shape) : rp_(shape.Rp) {
  m_.Valid = true;
  m_.m1 = shape.Rp;
  m_.m2 = shape.DRp;
  m_.m3 = shape.Gamma;
  m_.m4 = shape.Beta;
  SetPearsonCoefficients(m_);
  logNorm_ = HUGE_VAL;
  const double sigma = shape.DRp;
  if (!(sigma > 0.0) || !m_.TypeIV || m_.b2 == 0.0) return;
  const double hi = rp_ + kNormalisationHalfWidth * sigma;
  const double lo = std::max(0.0, rp_ - kNormalisationHalfWidth * sigma);
  if (!(hi > lo)) return;
  const double h = (hi - lo) / kNormalisationIntervals;
  double logs[kNormalisationIntervals + 1];
  double top = -HUGE_VAL;
  for (int i = 0; i <= kNormalisationIntervals; ++i) {
    logs[i] = PearsonIVLogDensity(m_, lo + i * h - rp_);
    top = std::max(top, logs[i]);
  }
  if (!std::isfinite(top)) return;
  double sum = 0.0;
  for (int i = 0; i <= kNormalisationIntervals; ++i) {
    const double w = (i == 0 || i == kNormalisationIntervals) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
    sum += w * std::exp(logs[i] - top);
  }
  logNorm_ = top + std::log(sum * h / 3.0);
}

double PearsonIVDensity::operator()(double depth) const {
  if (depth < 0.0 || !std::isfinite(logNorm_)) return 0.0;
  return std::exp(PearsonIVLogDensity(m_, depth - rp_) - logNorm_);
}

double PearsonIVDensity::Peak() const {
  // dp/dd = (d - b1) p / (b0 + b1 d + b2 d^2): the mode is at d = b1.
  return (*this)(std::max(rp_ + m_.b1, 0.0));
}

std::vector<double> DualPearsonConcentration(const DualPearson& fit,
                                             const std::vector<double>& depth) {
  const PearsonIVDensity main(fit.Main), tail(fit.Tail);
  std::vector<double> conc;
  conc.reserve(depth.size());
  for (double x : depth) {
    conc.push_back(fit.Dose * kNmPerCm *
                   ((1.0 - fit.TailShare) * main(x) + fit.TailShare * tail(x)));
  }
  return conc;
}

DualPearson FitDualPearson(const ConcentrationProfile& profile,
                           const std::vector<double>& entries) {
  DualPearson fit;
  fit.Dose = ProfileDose(profile);
  const double scale = ProfileMoments(profile).Sigma;
  if (!(fit.Dose > 0.0) || !(scale > 0.0)) return fit;
  const FitData data = MergePoints(profile, entries);
  const Fitter dual(data, fit.Dose, scale, true), single(data, fit.Dose, scale, false);
  fit.Points = dual.Points();
  if (fit.Points < kMinPoints) return fit;

  // Each start is refined first with the positions, widths and share alone, then with the
  // skewness and kurtosis of the shapes free as well.
  std::array<bool, kParameters> placed{}, all{};
  all.fill(true);
  placed.fill(true);
  for (int c = 0; c < 2; ++c) {
    placed[c * kShapeParameters + 2] = placed[c * kShapeParameters + 3] = false;
  }
  const std::vector<FitParameters> starts = StartingPoints(profile, scale);
  FitParameters best{};
  double bestCost = HUGE_VAL;
  for (FitParameters q : starts) {
    dual.Refine(q, placed);
    const double cost = dual.Refine(q, all);
    if (cost < bestCost) {
      bestCost = cost;
      best = q;
    }
  }
  // The main component alone, from the peak's start and from the moments of the profile.
  std::array<bool, kParameters> mainPlaced{}, mainAll{};
  mainPlaced[0] = mainPlaced[1] = true;
  mainAll = mainPlaced;
  mainAll[2] = mainAll[3] = true;
  const DepthMoments moments = ProfileMoments(profile);
  const PearsonShape momentShape{moments.Mean, moments.Sigma, moments.Skewness,
                                 moments.Kurtosis};
  FitParameters alone{};
  double aloneCost = HUGE_VAL;
  for (FitParameters q : {starts.front(), ParametersOf(momentShape, momentShape, 0.5, scale)}) {
    single.Refine(q, mainPlaced);
    const double cost = single.Refine(q, mainAll);
    if (cost < aloneCost) {
      aloneCost = cost;
      alone = q;
    }
  }
  if (!std::isfinite(bestCost) && !std::isfinite(aloneCost)) return fit;

  fit.Valid = true;
  const PearsonShape main = ShapeOf(best, 0, scale), tail = ShapeOf(best, 1, scale);
  const double share =
      TailShareOf(best, PearsonIVDensity(main).Peak(), PearsonIVDensity(tail).Peak());
  double copies = 0.0;
  for (double n : entries) copies += n;
  const double significance = kTailParameters * std::log(static_cast<double>(fit.Points));
  if (aloneCost - bestCost > significance && TailResolved(main, tail, share, copies)) {
    fit.Main = main;
    fit.Tail = tail;
    fit.TailShare = share;
    fit.RmsDecades = dual.RmsDecades(best);
  } else {
    fit.Main = fit.Tail = ShapeOf(alone, 0, scale);
    fit.TailShare = 0.0;
    fit.RmsDecades = single.RmsDecades(alone);
  }
  return fit;
}

MaybeError WriteDualPearsonCsv(const std::string& file, const DualPearson& fit) {
  std::string out = "component,share,dose_cm2,Rp_nm,dRp_nm,skewness,kurtosis\n";
  if (fit.Valid) {
    char line[256];
    const std::pair<const char*, const PearsonShape*> rows[] = {{"main", &fit.Main},
                                                                {"tail", &fit.Tail}};
    for (const auto& [name, s] : rows) {
      const double share = s == &fit.Tail ? fit.TailShare : 1.0 - fit.TailShare;
      std::snprintf(line, sizeof line, "%s,%.6g,%.6g,%.6g,%.6g,%.6g,%.6g\n", name, share,
                    share * fit.Dose, s->Rp, s->DRp, s->Gamma, s->Beta);
      out += line;
    }
  }
  return SaveResultFile(file, out, "# Error: WriteDualPearsonCsv, Can't create ");
}
