#include "run/depth_profile.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "run/local_run.h"
#include "target/species.h"

void DepthProfile::Add(double depth) {
  const int bin = static_cast<int>(std::floor(depth));
  if (Counts.empty()) FirstBin = bin;
  if (bin < FirstBin) {
    Counts.insert(Counts.begin(), static_cast<std::size_t>(FirstBin - bin), 0);
    FirstBin = bin;
  }
  const std::size_t i = static_cast<std::size_t>(bin - FirstBin);
  if (i >= Counts.size()) Counts.resize(i + 1, 0);
  ++Counts[i];
}

void DepthProfile::Merge(const DepthProfile& other) {
  Ions += other.Ions;
  Backscattered += other.Backscattered;
  InterstitialSum += other.InterstitialSum;
  InterstitialSum2 += other.InterstitialSum2;
  for (std::size_t i = 0; i < other.Counts.size(); ++i) {
    for (long n = 0; n < other.Counts[i]; ++n) Add(other.Centre(i));
  }
}

long DepthProfile::Implanted() const {
  long n = 0;
  for (long c : Counts) n += c;
  return n;
}

bool DepthProfile::Write(const std::string& path, const std::string& title) const {
  std::ofstream out(path);
  out << "# " << title << "\n"
      << "# bins: final depth [Angstrom, 1 A bins] and number of implanted ions\n";
  out.precision(17);
  out << "ions " << Ions << "\nbackscattered " << Backscattered << "\ninterstitials "
      << InterstitialSum << " " << InterstitialSum2 << "\n";
  for (std::size_t i = 0; i < Counts.size(); ++i) {
    if (Counts[i] != 0) out << FirstBin + static_cast<long>(i) << " " << Counts[i] << "\n";
  }
  return static_cast<bool>(out);
}

bool DepthProfile::Read(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  *this = DepthProfile();
  std::map<long, long> bins;
  bool ions = false, backscattered = false, interstitials = false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "ions") {
      ions = static_cast<bool>(fields >> Ions);
    } else if (key == "backscattered") {
      backscattered = static_cast<bool>(fields >> Backscattered);
    } else if (key == "interstitials") {
      interstitials = static_cast<bool>(fields >> InterstitialSum >> InterstitialSum2);
    } else {
      std::istringstream number(key);
      long bin = 0, count = 0;
      if (!(number >> bin) || !(fields >> count) || count < 0 || bins.count(bin) != 0) {
        return false;
      }
      bins[bin] = count;
    }
  }
  if (!ions || !backscattered || !interstitials || bins.empty()) return false;
  FirstBin = static_cast<int>(bins.begin()->first);
  Counts.assign(static_cast<std::size_t>(bins.rbegin()->first - FirstBin + 1), 0);
  for (const auto& [bin, count] : bins) Counts[static_cast<std::size_t>(bin - FirstBin)] = count;
  return true;
}

DepthProfile ProfileOf(const LocalRun& run, int species) {
  DepthProfile profile;
  profile.Ions = static_cast<long>(run.Ions());
  std::vector<double> interstitials(static_cast<std::size_t>(profile.Ions), 0.0);
  for (const FinishedParticle& f : run.Finished()) {
    if (f.Status == kInterstitial && f.Ion >= 0 && f.Ion < profile.Ions) {
      interstitials[static_cast<std::size_t>(f.Ion)] += 1.0;
    }
    if (f.Species != species) continue;
    if (f.Status == kImplantedIon) profile.Add(f.Depth);
    if (f.Status == kBackScattered) ++profile.Backscattered;
  }
  for (double n : interstitials) {
    profile.InterstitialSum += n;
    profile.InterstitialSum2 += n * n;
  }
  return profile;
}

namespace {

// Depth below which lies the fraction q of the ions: linear within the bin that crosses it.
double Quantile(const DepthProfile& p, double total, double q) {
  const double target = q * total;
  double below = 0.0;
  for (std::size_t i = 0; i < p.Counts.size(); ++i) {
    const double c = static_cast<double>(p.Counts[i]);
    if (c > 0.0 && below + c >= target) return p.FirstBin + i + (target - below) / c;
    below += c;
  }
  return p.FirstBin + static_cast<double>(p.Counts.size());
}

// sqrt of the spread of `values` about their mean.
double StandardDeviation(const std::vector<double>& values) {
  double mean = 0.0;
  for (double v : values) mean += v;
  mean /= static_cast<double>(values.size());
  double s2 = 0.0;
  for (double v : values) s2 += (v - mean) * (v - mean);
  return std::sqrt(s2 / static_cast<double>(values.size() - 1));
}

}  // namespace

ProfileStatistics StatisticsOf(const DepthProfile& p) {
  ProfileStatistics s;
  const double n = static_cast<double>(p.Implanted());
  if (!(n > 0.0)) return s;
  double sum = 0.0;
  for (std::size_t i = 0; i < p.Counts.size(); ++i) sum += p.Counts[i] * p.Centre(i);
  s.Rp = sum / n;
  double m2 = 0.0, m3 = 0.0;
  for (std::size_t i = 0; i < p.Counts.size(); ++i) {
    const double d = p.Centre(i) - s.Rp;
    m2 += p.Counts[i] * d * d;
    m3 += p.Counts[i] * d * d * d;
  }
  m2 /= n;
  m3 /= n;
  s.DRp = std::sqrt(m2);
  s.Skewness = m2 > 0.0 ? m3 / (m2 * s.DRp) : 0.0;
  s.D90 = Quantile(p, n, 0.90);
  s.D99 = Quantile(p, n, 0.99);
  return s;
}

ProfileStatistics BootstrapErrors(const DepthProfile& p, int replicates) {
  const long n = p.Implanted();
  ProfileStatistics e;
  if (n < 2 || replicates < 2) return e;
  // Upper cumulative count of each bin: ion k (0-based) lies in the first bin whose cumulative
  // count exceeds k.
  std::vector<long> cumulative(p.Counts.size());
  long running = 0;
  for (std::size_t i = 0; i < p.Counts.size(); ++i) cumulative[i] = running += p.Counts[i];

  std::mt19937_64 engine(20240611);
  std::uniform_int_distribution<long> pick(0, n - 1);
  std::vector<double> rp, drp, skewness, d90, d99;
  DepthProfile sample;
  sample.FirstBin = p.FirstBin;
  for (int r = 0; r < replicates; ++r) {
    sample.Counts.assign(p.Counts.size(), 0);
    for (long k = 0; k < n; ++k) {
      const long ion = pick(engine);
      const auto bin = std::upper_bound(cumulative.begin(), cumulative.end(), ion);
      ++sample.Counts[static_cast<std::size_t>(bin - cumulative.begin())];
    }
    const ProfileStatistics s = StatisticsOf(sample);
    rp.push_back(s.Rp);
    drp.push_back(s.DRp);
    skewness.push_back(s.Skewness);
    d90.push_back(s.D90);
    d99.push_back(s.D99);
  }
  e.Rp = StandardDeviation(rp);
  e.DRp = StandardDeviation(drp);
  e.Skewness = StandardDeviation(skewness);
  e.D90 = StandardDeviation(d90);
  e.D99 = StandardDeviation(d99);
  return e;
}

KolmogorovSmirnov KolmogorovSmirnovTest(const DepthProfile& a, const DepthProfile& b) {
  KolmogorovSmirnov ks;
  const double na = static_cast<double>(a.Implanted()), nb = static_cast<double>(b.Implanted());
  if (!(na > 0.0 && nb > 0.0)) return ks;
  auto countAt = [](const DepthProfile& p, long bin) -> long {
    const long i = bin - p.FirstBin;
    return i >= 0 && i < static_cast<long>(p.Counts.size()) ? p.Counts[static_cast<std::size_t>(i)]
                                                            : 0;
  };
  const long first = std::min(a.FirstBin, b.FirstBin);
  const long last = std::max(a.FirstBin + static_cast<long>(a.Counts.size()),
                             b.FirstBin + static_cast<long>(b.Counts.size()));
  double ca = 0.0, cb = 0.0;
  for (long bin = first; bin < last; ++bin) {
    ca += static_cast<double>(countAt(a, bin));
    cb += static_cast<double>(countAt(b, bin));
    ks.Distance = std::max(ks.Distance, std::fabs(ca / na - cb / nb));
  }
  // Q_KS(lambda) = 2 sum_{j >= 1} (-1)^(j-1) exp(-2 j^2 lambda^2).
  const double ne = std::sqrt(na * nb / (na + nb));
  const double lambda = (ne + 0.12 + 0.11 / ne) * ks.Distance;
  if (lambda < 0.2) return ks;  // the series converges slowly there; Q is 1 to 1e-9
  double q = 0.0, sign = 1.0;
  for (int j = 1; j <= 100; ++j) {
    const double term = sign * 2.0 * std::exp(-2.0 * j * j * lambda * lambda);
    q += term;
    if (std::fabs(term) < 1e-12) break;
    sign = -sign;
  }
  ks.Probability = std::min(std::max(q, 0.0), 1.0);
  return ks;
}
