// The MPI transport against PVM: the same input run under PVM (two slaves on localhost) and as
// an MPI job (mpirun -np 3: rank 0 the master, ranks 1 and 2 its slaves) gives statistically
// equivalent profiles: Rp and dRp within 3 standard errors, and the ions' depths pass a
// two-sample Kolmogorov-Smirnov test. Skipped where the program was built without MPI or no
// mpirun is installed.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "parallel/pvm_test_support.h"

namespace fs = std::filesystem;

namespace {

using pvmtest::ProgramRun;
using pvmtest::ReadFile;
using pvmtest::WriteFile;

const char kMpirun[] = "/usr/bin/mpirun";
const char kInput[] = "bsi.in";

// Depths [nm] of the implanted ions in the master's listing (the ion lines, plain in output to a
// file: ion, depth, weight, path, time; ions that left the target carry their status after
// those and are left out).
std::vector<double> ImplantedDepths(const std::string& out) {
  static const std::regex implanted(
      R"(^ *[0-9]+ +(-?[0-9]+\.[0-9]{4}) +[0-9]+\.[0-9]{10} +[^ ]+ +[^ ]+ *$)");
  std::vector<double> depths;
  std::istringstream lines(out);
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, m, implanted)) depths.push_back(std::stod(m[1]));
  }
  return depths;
}

// Largest distance between the empirical distribution functions of two samples.
double KolmogorovSmirnovDistance(std::vector<double> a, std::vector<double> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  std::size_t i = 0, j = 0;
  double largest = 0.0;
  while (i < a.size() && j < b.size()) {
    const double x = std::min(a[i], b[j]);
    while (i < a.size() && a[i] <= x) ++i;
    while (j < b.size() && b[j] <= x) ++j;
    largest = std::max(largest, std::fabs(static_cast<double>(i) / a.size() -
                                          static_cast<double>(j) / b.size()));
  }
  return largest;
}

struct Moments {
  double Rp = 0.0;
  double DRp = 0.0;
  double Kurtosis = 3.0;
  double Ions = 0.0;
};

Moments ReadMoments(const std::string& summary) {
  const std::vector<std::string> lines = testfs::Lines(ReadFile(summary));
  Moments m;
  if (lines.size() < 2) return m;
  const std::vector<std::string> names = testfs::CsvFields(lines[0]);
  const std::vector<std::string> values = testfs::CsvFields(lines[1]);
  for (std::size_t k = 0; k < names.size() && k < values.size(); ++k) {
    if (names[k] == "Rp_nm") m.Rp = std::stod(values[k]);
    if (names[k] == "dRp_nm") m.DRp = std::stod(values[k]);
    if (names[k] == "kurtosis") m.Kurtosis = std::stod(values[k]);
    if (names[k] == "ions") m.Ions = std::stod(values[k]);
  }
  return m;
}

TEST(MpiTransportTest, MpiAndPvmRunsAgreeInDistribution) {
#ifndef VYRANT_HAVE_MPI
  GTEST_SKIP() << "the program was built without MPI (libopenmpi-dev not installed)";
#endif
  if (access(kMpirun, X_OK) != 0) GTEST_SKIP() << "no " << kMpirun << " (openmpi-bin)";
  pvmtest::UseSharedTables();
  constexpr int kIons = 2000;
  const std::vector<std::pair<std::string, std::string>> lines = {{"VYRANT_ION_LINES", "on"}};

  pvmtest::WorkDirectory pvmDir;
  WriteFile(kInput, pvmtest::BoronInSilicon(kIons));
  WriteFile("load", "localhost 2\n");
  pvmtest::TempDirectory pvmTmp;
  std::vector<std::pair<std::string, std::string>> environment = lines;
  environment.emplace_back("PVM_TMP", pvmTmp.Path());
  ProgramRun pvm({kInput}, environment);
  ASSERT_EQ(pvm.Wait(120.0), 0) << pvm.Err();
  const Moments pvmMoments = ReadMoments("Dbsi.in/summary.csv");
  const std::vector<double> pvmDepths = ImplantedDepths(pvm.Out());

  pvmtest::WorkDirectory mpiDir;
  WriteFile(kInput, pvmtest::BoronInSilicon(kIons));
  ProgramRun mpi({"--allow-run-as-root", "--oversubscribe", "-np", "3", VYRANT_BINARY, kInput},
                 lines, kMpirun);
  ASSERT_EQ(mpi.Wait(120.0), 0) << mpi.Err();
  EXPECT_NE(mpi.Out().find("# Slaves running: ranks 1 to 2 of the MPI job (2 of 2 requested)\n"),
            std::string::npos)
      << mpi.Out();
  EXPECT_EQ(mpi.Out().find("# Starting"), std::string::npos) << "PVM was used";
  EXPECT_NE(mpi.Err().find("# 2 of 2 requested slaves ran\n"), std::string::npos) << mpi.Err();
  EXPECT_EQ(pvmtest::CountLines(ReadFile("DDBC.dat")), kIons);
  const Moments mpiMoments = ReadMoments("Dbsi.in/summary.csv");
  const std::vector<double> mpiDepths = ImplantedDepths(mpi.Out());

  ASSERT_EQ(pvmMoments.Ions, kIons);
  ASSERT_EQ(mpiMoments.Ions, kIons);
  // Standard errors of a mean and of a standard deviation from n values: the latter
  // sigma sqrt((kurtosis - 1) / 4n), the profiles' tails being heavier than a Gaussian's
  // (kurtosis 3, sigma / sqrt(2n)).
  const double rpError = std::hypot(pvmMoments.DRp, mpiMoments.DRp) / std::sqrt(kIons);
  auto sigmaError = [](const Moments& m) {
    return m.DRp * std::sqrt((m.Kurtosis - 1.0) / (4.0 * kIons));
  };
  const double dRpError = std::hypot(sigmaError(pvmMoments), sigmaError(mpiMoments));
  EXPECT_LT(std::fabs(pvmMoments.Rp - mpiMoments.Rp), 3.0 * rpError);
  EXPECT_LT(std::fabs(pvmMoments.DRp - mpiMoments.DRp), 3.0 * dRpError);
  // Two-sample Kolmogorov-Smirnov test at a significance of 0.001: c(0.001) = 1.95.
  ASSERT_GT(pvmDepths.size(), kIons * 0.8);
  ASSERT_GT(mpiDepths.size(), kIons * 0.8);
  const double n = static_cast<double>(pvmDepths.size());
  const double m = static_cast<double>(mpiDepths.size());
  const double distance = KolmogorovSmirnovDistance(pvmDepths, mpiDepths);
  EXPECT_LT(distance, 1.95 * std::sqrt((n + m) / (n * m)));
  std::cout << "PVM: Rp " << pvmMoments.Rp << " nm, dRp " << pvmMoments.DRp << " nm; MPI: Rp "
            << mpiMoments.Rp << " nm, dRp " << mpiMoments.DRp << " nm; KS distance " << distance
            << " (" << n << " and " << m << " implanted ions, critical "
            << 1.95 * std::sqrt((n + m) / (n * m)) << ")\n";
}

}  // namespace
