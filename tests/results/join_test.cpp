// Joining of dose-split profiles: regridding onto the widest range, dose preservation, the
// header echo, the visible joined files, unreadable parts and a group past the last simulation.

#include "results/join.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "input/parameters.h"
#include "results/histogram.h"
#include "results/text_format.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

class JoinTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    SetParameterDefaults(params_);
    std::strcpy(params_.HSTFile, "Histo1D.");
  }
  void AddRecord(bool doseSplitting, std::initializer_list<int> projectiles,
                 int defaultProjectile = 1) {
    SimulationRecord r;
    r.DoseSplitting = doseSplitting ? 1 : 0;
    r.DefaultProjectile = defaultProjectile;
    int i = 0;
    for (int s : projectiles) r.Projectiles[i++] = s;
    simulations_.Add(r);
  }

  // Final profile of simulation r and species s, from ions spread over [0, depthMax] A.
  void WriteFinalProfile(int r, int s, double depthMax, double dose, int ions) const {
    Hist h;
    EXPECT_FALSE(h.Initialize(0, 1e10, dose));
    for (int i = 0; i < ions; ++i) {
      const double depth = depthMax * (0.05 + 0.9 * std::pow((i + 0.5) / ions, 1.7));
      h.Add(depth, 0.25, depth);
    }
    h.Add(depthMax, 0.25, depthMax);  // the deepest ion
    h.MakeHisto();
    SaveHisto(OutDir(), h, s, StringPrintf("Histo1D.%02d", r), true, ions + 1, ions + 1);
  }

  // Concentration column and first line of a profile file.
  static std::vector<double> Column(const std::string& text, int column, std::string* first) {
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    if (first != nullptr) *first = line;
    std::vector<double> v;
    while (std::getline(in, line)) {
      if (line[0] == '#') continue;
      std::istringstream ls(line);
      double x[4];
      for (int c = 0; c <= column; ++c) ls >> x[c];
      v.push_back(x[column]);
    }
    return v;
  }

  Parameters params_;
  List<SimulationRecord> simulations_;
  std::ostringstream out_;
  std::ostringstream err_;
  const MessageStreams messages_{out_, err_};
};

// Average of `factor` consecutive bins of width w onto bins of width factor * w.
std::vector<double> Widen(const std::vector<double>& v, int factor) {
  std::vector<double> out(100, 0.0);
  for (int l = 0; l * factor < 100; ++l) {
    double sum = 0.0;
    for (int k = 0; k < factor; ++k) sum += v[l * factor + k];
    out[l] = sum / factor;
  }
  return out;
}

TEST_F(JoinTest, ThreeDoseStepsOnGrowingRanges) {
  AddRecord(true, {1});
  AddRecord(true, {1});
  AddRecord(false, {1});
  AddRecord(false, {}, 2);                    // a simulation of its own with the default projectile
  WriteFinalProfile(1, 1, 1000.0, 2e14, 40);  // 100 nm
  WriteFinalProfile(2, 1, 2000.0, 3e14, 60);  // 200 nm
  WriteFinalProfile(3, 1, 4000.0, 5e14, 30);  // 400 nm
  WriteFinalProfile(4, 2, 1500.0, 1e14, 20);

  EXPECT_FALSE(JoinSplitting(OutDir(), simulations_, simulations_.Count(), params_, messages_));
  const std::string out = out_.str();

  std::string h1, h2, h3, h4;
  const std::vector<double> a = Column(ReadFile(Out(".Histo1D.01_01")), 1, &h1);
  const std::vector<double> b = Column(ReadFile(Out(".Histo1D.02_01")), 1, &h2);
  const std::vector<double> c = Column(ReadFile(Out(".Histo1D.03_01")), 1, &h3);
  const std::vector<double> d = Column(ReadFile(Out(".Histo1D.04_02")), 1, &h4);
  // Every file is read, its header echoed and its size reported.
  for (const std::string& expected :
       {"Reading ... " + Out(".Histo1D.01_01") + "\n" + h1 + "\nProfile 1 (Prof= 99 ) N=99\n",
        "Reading ... " + Out(".Histo1D.02_01") + "\n" + h2 + "\nPerfil 2 (Prof= 198 ) N=99\n",
        "Reading ... " + Out(".Histo1D.03_01") + "\n" + h3 + "\nPerfil 2 (Prof= 396 ) N=99\n",
        "Writting ... " + Out("Histo1D.01_01") + "\n",
        "Writting ... " + Out("Histo1D.02_02") + "\n"}) {
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n---\n" << out;
  }

  // Expected join: onto 2 nm bins, add, onto 4 nm bins, add.
  std::vector<double> expected = Widen(a, 2);
  for (int i = 0; i < 100; ++i) expected[i] += b[i];
  expected = Widen(expected, 2);
  for (int i = 0; i < 100; ++i) expected[i] += c[i];
  int last = 0;
  for (int i = 0; i < 100; ++i) {
    if (expected[i] != 0.0) last = i;
  }

  std::string first;
  const std::string joinedText = ReadFile(Out("Histo1D.01_01"));
  const std::vector<double> depth = Column(joinedText, 0, &first);
  const std::vector<double> joined = Column(joinedText, 1, nullptr);
  EXPECT_EQ(first, h3);  // the header of the last file read
  ASSERT_EQ(joined.size(), static_cast<std::size_t>(last + 1));
  for (int i = 0; i <= last; ++i) {
    EXPECT_EQ(depth[i], 4.0 * i);
    EXPECT_NEAR(joined[i], expected[i], 1e-5 * expected[i]) << i;
  }
  // The dose is the sum of the three steps' doses in the files (bin widths 1, 2 and 4 nm).
  double dose = 0.0, parts = 0.0;
  for (int i = 0; i < 100; ++i) parts += (a[i] * 1 + b[i] * 2 + c[i] * 4) * 1e-7;
  for (double v : joined) dose += v * 4 * 1e-7;
  EXPECT_NEAR(dose, parts, 1e-5 * parts);
  EXPECT_NE(joinedText.find("\n# The two first numbers after the # means:\n"
                            "#  Trajectories, Real ions = NumberOfImplants*EffectiveWeigth, "
                            "Virtual ions\n# Next numbers are:\n#  Depth(nm), Conc. (at/cm^3)\n"),
            std::string::npos);

  // The single simulation: a visible copy of its profile (up to its last non-zero bin).
  std::string single;
  const std::vector<double> copy = Column(ReadFile(Out("Histo1D.02_02")), 1, &single);
  EXPECT_EQ(single, h4);
  for (std::size_t i = 0; i < copy.size(); ++i) EXPECT_NEAR(copy[i], d[i], 1e-5 * d[i]);
  EXPECT_NE(copy.back(), 0.0);
}

TEST_F(JoinTest, UnreadablePartCountsAsZeroAndSpeciesAreAddedOnce) {
  AddRecord(true, {1});
  AddRecord(true, {1});
  AddRecord(false, {1, 1});  // one species in two slots
  WriteFinalProfile(1, 1, 1000.0, 2e14, 40);
  WriteFinalProfile(3, 1, 1000.0, 2e14, 25);  // simulation 2 wrote nothing
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(JoinSplitting(OutDir(), simulations_, simulations_.Count(), params_, messages_));
  // Every line goes to the streams given, none to the console.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(err_.str(), "Error\n# JoinSplitting, " + Out(".Histo1D.02_01") +
                            " cannot be read: taken as zero\n");
  EXPECT_NE(out_.str().find("Reading ... " + Out(".Histo1D.02_01") + "\n"), std::string::npos);
  const std::vector<double> a = Column(ReadFile(Out(".Histo1D.01_01")), 1, nullptr);
  const std::vector<double> c = Column(ReadFile(Out(".Histo1D.03_01")), 1, nullptr);
  const std::vector<double> joined = Column(ReadFile(Out("Histo1D.01_01")), 1, nullptr);
  for (std::size_t i = 0; i < joined.size(); ++i) {
    EXPECT_NEAR(joined[i], a[i] + c[i], 1e-5 * (a[i] + c[i])) << i;
  }
}

// A run cut short after simulation 2 of a three-step group and a simulation of its own: the
// group joins the two steps that ran; the profiles of simulations 3 and 4 in the directory (an
// earlier run's) are neither joined nor published.
TEST_F(JoinTest, ARunCutShortJoinsOnlyTheSimulationsThatRan) {
  AddRecord(true, {1});
  AddRecord(true, {1});
  AddRecord(false, {1});
  AddRecord(false, {1});
  WriteFinalProfile(1, 1, 1000.0, 2e14, 40);
  WriteFinalProfile(2, 1, 1000.0, 3e14, 60);
  WriteFinalProfile(3, 1, 1000.0, 5e14, 30);  // an earlier run's
  WriteFinalProfile(4, 1, 1500.0, 1e14, 20);  // an earlier run's
  EXPECT_FALSE(JoinSplitting(OutDir(), simulations_, 2, params_, messages_));
  EXPECT_EQ(err_.str(), "# JoinSplitting, simulations 3 to 4 did not run: their profiles in the "
                        "output directory are of an earlier run and are not joined\n");
  EXPECT_EQ(out_.str().find(".Histo1D.03_01"), std::string::npos) << out_.str();
  const std::vector<double> a = Column(ReadFile(Out(".Histo1D.01_01")), 1, nullptr);
  const std::vector<double> b = Column(ReadFile(Out(".Histo1D.02_01")), 1, nullptr);
  const std::vector<double> joined = Column(ReadFile(Out("Histo1D.01_01")), 1, nullptr);
  ASSERT_FALSE(joined.empty());
  for (std::size_t i = 0; i < joined.size(); ++i) {
    EXPECT_NEAR(joined[i], a[i] + b[i], 1e-5 * (a[i] + b[i])) << i;
  }
  EXPECT_FALSE(fs::exists(Out("Histo1D.02_01")));

  // Nothing ran: nothing is joined.
  err_.str("");
  fs::remove(Out("Histo1D.01_01"));
  EXPECT_FALSE(JoinSplitting(OutDir(), simulations_, 0, params_, messages_));
  EXPECT_EQ(err_.str(), "# JoinSplitting, simulations 1 to 4 did not run: their profiles in the "
                        "output directory are of an earlier run and are not joined\n");
  EXPECT_FALSE(fs::exists(Out("Histo1D.01_01")));
}

TEST_F(JoinTest, GroupPastTheLastSimulation) {
  AddRecord(false, {1});
  AddRecord(true, {1});
  WriteFinalProfile(1, 1, 1000.0, 2e14, 10);
  WriteFinalProfile(2, 1, 1000.0, 2e14, 10);
  const MaybeError error = JoinSplitting(OutDir(), simulations_, simulations_.Count(), params_, messages_);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Status, 406);
  EXPECT_EQ(error->Message, "# Error en MAINLOOP.CPP: JoinSplitting()\n");
}

}  // namespace
