// Statistical equivalence of the transport engine with reference implants made by the engine
// before its speed-up (tests/transport/reference/NAME.in and NAME.profile, 20,000 ions each,
// written by scripts/reference-profiles.sh). The engine may draw its random numbers in another
// order and store tables in single precision, so its implants are other samples of the same
// distributions, not the same ions. Each case runs fewer ions with other seeds and compares:
// - Rp, dRp, skewness and the depths holding 90 and 99 % of the implanted ions, within three
//   standard errors of the difference;
// - the depth distributions by the two-sample Kolmogorov-Smirnov test at the 1 % level;
// - the backscattered fraction and the interstitials per ion (full cascades), within three
//   standard errors.
// The standard errors are those of two samples of one distribution, which is what the test
// supposes: the spread per ion is taken from both samples pooled (bootstrap for the depth
// statistics) and scaled to the two sample sizes. Errors from the small sample alone would be
// unreliable for the tail statistics: a sample that happens to lack deep ions also shows a
// small spread of its skewness.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "common/test_files.h"
#include "run/depth_profile.h"
#include "run/local_run.h"
#include "target/species.h"
#include "transport_fixture.h"

namespace {

constexpr int kBootstrapReplicates = 200;
constexpr double kStandardErrors = 3.0;
constexpr double kKolmogorovSmirnovLevel = 0.01;

struct Case {
  const char* name;
  unsigned ions;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name << ", " << c.ions << " ions"; }

std::string ReferencePath(const std::string& name, const char* extension) {
  return std::string(VYRANT_SOURCE_DIR "/tests/transport/reference/") + name + extension;
}

// Mean per ion of a count and its spread (standard deviation per ion), from its sum and sum of
// squares over n ions.
struct PerIon {
  double mean = 0.0, spread = 0.0;
  PerIon(double sum, double sum2, long ions) {
    const double n = static_cast<double>(ions);
    mean = sum / n;
    const double variance = sum2 / n - mean * mean;
    spread = std::sqrt(variance > 0.0 ? variance : 0.0);
  }
};

// Checks |a - b| against kStandardErrors errors of the difference and prints the line.
void ExpectClose(const char* what, double a, double b, double error) {
  std::printf("  %-22s engine %10.4g  reference %10.4g  error %-9.3g (%+.2f)\n", what, a, b,
              error, error > 0.0 ? (a - b) / error : 0.0);
  EXPECT_LE(std::fabs(a - b), kStandardErrors * error) << what;
}

class Equivalence : public ::testing::TestWithParam<Case> {};

TEST_P(Equivalence, SameDistributionsAsTheReferenceEngine) {
  const Case& c = GetParam();
  DepthProfile reference;
  ASSERT_TRUE(reference.Read(ReferencePath(c.name, ".profile")));

  transport_test::UseBuildTables();
  transport_test::ScratchDirectory scratch;
  // The reference input with this sample's size and seeds (later keywords win). The dose is
  // spread over the ions of the sample, so the damage builds up over the run as in the reference.
  const std::string input = std::string(c.name) + ".in";
  WriteInputFile(input, testfs::ReadFile(ReferencePath(c.name, ".in")) +
                            "\nNumberOfImplants " + std::to_string(c.ions) +
                            "\nSeed1 4321 Seed2 8765\n");
  LocalRun run(input);
  run.Run(c.ions);
  const DepthProfile engine = ProfileOf(run, run.Sim().Params.Projectiles[0]);
  ASSERT_GT(engine.Implanted(), static_cast<long>(c.ions) / 2);

  DepthProfile pooled = engine;
  pooled.Merge(reference);
  const double na = static_cast<double>(engine.Implanted());
  const double nb = static_cast<double>(reference.Implanted());
  const double np = static_cast<double>(pooled.Implanted());
  // Bootstrap errors of the pooled sample, scaled from its size to the two sample sizes.
  const double scale = std::sqrt(np * (1.0 / na + 1.0 / nb));
  const ProfileStatistics a = StatisticsOf(engine), b = StatisticsOf(reference);
  const ProfileStatistics e = BootstrapErrors(pooled, kBootstrapReplicates);
  std::printf("%s: %ld of %u ions implanted, reference %ld of %ld\n", c.name, engine.Implanted(),
              c.ions, reference.Implanted(), reference.Ions);
  ExpectClose("Rp [A]", a.Rp, b.Rp, e.Rp * scale);
  ExpectClose("dRp [A]", a.DRp, b.DRp, e.DRp * scale);
  ExpectClose("skewness", a.Skewness, b.Skewness, e.Skewness * scale);
  ExpectClose("90 % depth [A]", a.D90, b.D90, e.D90 * scale);
  ExpectClose("99 % depth [A]", a.D99, b.D99, e.D99 * scale);

  // Counts per ion (an ion is backscattered or not: the sum of squares is the sum).
  const double ia = static_cast<double>(engine.Ions), ib = static_cast<double>(reference.Ions);
  const double perIon = std::sqrt(1.0 / ia + 1.0 / ib);
  const auto backscattered = [](const DepthProfile& p) {
    return PerIon(static_cast<double>(p.Backscattered), static_cast<double>(p.Backscattered),
                  p.Ions);
  };
  ExpectClose("backscattered fraction", backscattered(engine).mean,
              backscattered(reference).mean, backscattered(pooled).spread * perIon);
  const auto interstitials = [](const DepthProfile& p) {
    return PerIon(p.InterstitialSum, p.InterstitialSum2, p.Ions);
  };
  ExpectClose("interstitials per ion", interstitials(engine).mean,
              interstitials(reference).mean, interstitials(pooled).spread * perIon);

  const KolmogorovSmirnov ks = KolmogorovSmirnovTest(engine, reference);
  std::printf("  Kolmogorov-Smirnov distance %.4f, probability %.3f\n", ks.Distance,
              ks.Probability);
  EXPECT_GE(ks.Probability, kKolmogorovSmirnovLevel);
}

INSTANTIATE_TEST_SUITE_P(Implants, Equivalence,
                         ::testing::Values(Case{"b10_si100_0deg", 2000},
                                           Case{"b10_si100_7deg", 2000},
                                           Case{"as40_si100_7deg", 2000},
                                           Case{"b10_amorphous", 2000},
                                           Case{"b10_si100_7deg_cascade", 1000}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
