// The per-ion collector and the end-of-simulation results: per-ion lines, counters, the
// cross-section mean, the intermediate-output rhythm, "DDBC.dat", the statistics block, the
// PAUSE wait, the Sigma_0 line and the final files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "common/entries.h"
#include "support/physical_constants.h"
#include "damage/damage3d.h"
#include "results/histogram.h"
#include "run/simulation.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {


class CollectTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    sim_ = std::make_unique<Simulation>();
    sim_->OutputDirectory = OutDir();
    Parameters& p = sim_->Params;
    SetParameterDefaults(p);
    std::strcpy(p.HSTFile, "Histo1D.");
    p.NumberOfImplants = 4;
    p.Dose = 1e14;
    p.EffectiveWeight = 0.25;  // Dose * ImplantationArea / (N * 1e16)
    p.WinACopy = p.WinBCopy = 5.431;
    p.Projectiles[0] = 1;
    EXPECT_FALSE(sim_->Results.Histograms[1].Initialize(0, p.MaxDepth, p.Dose));
    sim_->Results.IonCounter = 1;
    flags_ = std::cout.flags();
    precision_ = std::cout.precision();
    std::cout << std::fixed << std::setprecision(4);
  }
  void TearDown() override {
    std::cout.flags(flags_);
    std::cout.precision(precision_);
    ScratchDirTest::TearDown();
  }

  static Particle Make(double depth, double weight, double path, int status, double timeRef,
                       double time, double meanLateral) {
    Particle q;
    q.Species = 1;
    q.Abs = {depth, 0.3, -0.2};
    q.Org = {-1.0, 1.0, 2.0};
    q.Weight = weight;
    q.PathLength = path;
    q.Status = status;
    q.Collisions = 12;
    q.TimeRef = timeRef;
    q.Time = time;
    q.MeanLateral = meanLateral;
    return q;
  }

  // Collects one implanted ion (and no recoil) at the given depth.
  unsigned CollectImplanted(double depth) {
    sim_->Transport.FinishedList.Clear();
    sim_->Transport.FinishedList.Add(
        Make(depth, 0.25, depth * 1.5, kImplantedIon, 0.0, 1e-13, 0.25));
    testing::internal::CaptureStdout();
    const unsigned n = sim_->CollectIon();
    testing::internal::GetCapturedStdout();
    return n;
  }

  std::unique_ptr<Simulation> sim_;
  std::ios::fmtflags flags_;
  std::streamsize precision_ = 6;
};

std::string IonLine(unsigned counter, double depth, double weight, double path, double time,
                    const char* status) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "\033[34m\033[1m%7u\033[0m%15.4f%15.10f%15.4f  %15g %s\n",
                counter, depth * 0.1, weight, path * 0.1, time, status);
  return buffer;
}

TEST_F(CollectTest, PerIonLinesCountersAndCrossSection) {
  // A recoil (not entered) ends later than the ion: its time is the ion's flight time.
  Particle recoil = Make(30.0, 0.25, 20.0, kInterstitial, 1e-13, 3e-13, 0.25);
  recoil.MaxLateral = 9.0;
  sim_->Transport.FinishedList.Add(recoil);
  sim_->Transport.FinishedList.Add(Make(50.0, 0.25, 80.0, kImplantedIon, 0.0, 2e-13, 0.75));
  // The defects the worker reported for this ion: one cell's map.
  DamageMaps maps;
  maps.ZMin = sim_->Damage.Defects.ZMin;
  maps.ZMax = sim_->Damage.Defects.ZMax;
  maps.DZ = sim_->Damage.Defects.DZ;
  maps.Add(static_cast<std::int32_t>(Grid3D::Index(0, 10, 10)), 1.0f, 1e-3f);
  sim_->Damage.LoadWorkerMaps(maps);
  const double defects = double(1e-3f) * sim_->Damage.Area * sim_->Damage.Defects.DZ;

  testing::internal::CaptureStdout();
  EXPECT_EQ(sim_->CollectIon(), 2u);
  const std::string out1 = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out1, IonLine(1, 50.0, 0.25, 80.0, 3e-13, ""));
  EXPECT_EQ(sim_->Results.IonCounter, 2u);
  EXPECT_EQ(sim_->Results.TotalCollisions, 12u);
  EXPECT_EQ(sim_->Results.PathSum, 80.0L);
  EXPECT_EQ(sim_->Results.LargestLateral, 9.0);
  EXPECT_EQ(sim_->Results.Histograms[1].Ions.Count(), 1u);
  EXPECT_EQ(Entries(sim_->Results.Histograms[1].Ions).front().Depth, 50.0);
  ASSERT_EQ(sim_->Results.Histograms3D[1].Ions.Count(), 1u);
  EXPECT_NEAR(Entries(sim_->Results.Histograms3D[1].Ions).front().PosY, 0.3 - 0.5 * 5.431,
              1e-12);
  // m = sum(MeanLateral dt) / sum(dt) / weight = (0.25 * 2 + 0.75 * 2) / 4 / 0.25 = 2 A.
  const double cs1 = phys::kPiTenDigits * 4.0 * 1e-16;
  EXPECT_NEAR(sim_->Results.CrossSectionMean, cs1, 1e-12 * cs1);

  // A backscattered ion names its status in red; the mean covers both ions.
  sim_->Transport.FinishedList.Clear();
  sim_->Transport.FinishedList.Add(Make(-3.0, 0.25, 10.0, kBackScattered, 0.0, 1e-13, 0.25));
  testing::internal::CaptureStdout();
  EXPECT_EQ(sim_->CollectIon(), 3u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            IonLine(2, -3.0, 0.25, 10.0, 1e-13, "\033[31mBACK SCATTERED\033[0m"));
  const double cs2 = phys::kPiTenDigits * 1.0 * 1e-16;  // m = 0.25 / 0.25 = 1 A
  EXPECT_NEAR(sim_->Results.CrossSectionMean, (cs1 + cs2) / 2, 1e-12 * cs1);
  EXPECT_EQ(sim_->Results.Histograms[1].Ions.Count(), 2u);

  char first[32];
  std::snprintf(first, sizeof first, "%lf\n", defects);
  EXPECT_EQ(ReadFile(root_ + "/DDBC.dat"), std::string(first) + "0.000000\n");
  EXPECT_EQ(sim_->Damage.IonDefects, 0.0);
}

// Without the per-ion lines the ion is entered all the same.
// A list that could not grow for want of memory, or an ion copy that could not be kept in the
// histogram's temporary file (a full disk), would falsify the results: the ion's particles as
// merged (some lost), or the depth histogram it enters. The collector returns the error (status
// 302 with the list's message, 301 with the store's) and counts no ion.
TEST_F(CollectTest, AnIonThatCannotBeKeptIsAnErrorAndIsNotCounted) {
  for (const bool histogramLimited : {false, true}) {
    List<Particle> finished = histogramLimited ? List<Particle>() : List<Particle>(0);
    if (histogramLimited) sim_->Results.Histograms[1].Ions = EntryStore<HistEntry>(0);
    finished.Add(Make(50.0, 0.25, 80.0, kImplantedIon, 0.0, 2e-13, 0.75));
    testing::internal::CaptureStdout();
    const MaybeError error =
        CollectIon(sim_->Results, sim_->Params, Matrix3::Identity(), finished, sim_->Damage,
                   sim_->OutputDirectory, sim_->Plots);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(error) << histogramLimited;
    EXPECT_EQ(error->Status, histogramLimited ? 301 : 302);
    EXPECT_EQ(error->Message, histogramLimited
                                  ? "# Error: EntryStore, the ion copies of the simulation cannot "
                                    "be written in a temporary file: File too large\n"
                                  : "# Error: List::Add, Allocate error\n");
    EXPECT_EQ(sim_->Results.IonCounter, 1u);
  }
}

TEST_F(CollectTest, IonLinesSwitchedOff) {
  sim_->Results.IonLines = false;
  sim_->Transport.FinishedList.Add(Make(50.0, 0.25, 80.0, kImplantedIon, 0.0, 2e-13, 0.75));
  sim_->Transport.FinishedList.Add(Make(-3.0, 0.25, 10.0, kBackScattered, 0.0, 1e-13, 0.25));
  testing::internal::CaptureStdout();
  EXPECT_EQ(sim_->CollectIon(), 2u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(sim_->Results.Histograms[1].Ions.Count(), 2u);
  EXPECT_EQ(sim_->Results.TotalCollisions, 24u);
  EXPECT_EQ(ReadFile(root_ + "/DDBC.dat"), "0.000000\n");
}

TEST_F(CollectTest, IntermediateOutputRhythm) {
  Parameters& p = sim_->Params;
  p.REInterval = 2;
  p.REThreshold = 2;
  p.REShow = 1;
  p.PearsonIV = 1;
  EXPECT_FALSE(sim_->Results.Histograms[1].Initialize(1, 1e10, p.Dose));  // split depths to relearn
  const std::string profile = Out(".Histo1D._01");
  for (unsigned k = 1; k <= 6; ++k) {
    CollectImplanted(10.0 * k);
    const bool output = k == 4 || k == 6;  // multiples of 2 above 2
    EXPECT_EQ(fs::exists(profile), output) << k;
    EXPECT_EQ(fs::exists(Out(".D_Histo1D._01")), output) << k;
    EXPECT_EQ(fs::exists(Out("PearsonIV_01.dat")), output) << k;
    if (output) {
      EXPECT_EQ(ReadFile(profile).rfind("# " + std::to_string(k) + " ", 0), 0u);
      EXPECT_LT(sim_->Results.Histograms[1].SplitDepth[0], 1e9);  // relearned from the profile
      fs::remove(profile);
      fs::remove(Out(".D_Histo1D._01"));
      fs::remove(Out("PearsonIV_01.dat"));
    }
  }
  std::istringstream history(ReadFile(Out("RE_Depths.01")));
  int first = 0, second = 0;
  std::string line;
  std::getline(history, line);
  first = std::stoi(line);
  std::getline(history, line);
  second = std::stoi(line);
  EXPECT_EQ(first, 4);
  EXPECT_EQ(second, 6);

  // REInterval 0 never produces intermediate output.
  p.REInterval = 0;
  for (int k = 0; k < 4; ++k) CollectImplanted(5.0);
  EXPECT_FALSE(fs::exists(profile));
}

TEST_F(CollectTest, SaveResultsStatisticsAndFinalFiles) {
  Parameters& p = sim_->Params;
  for (double depth : {20.0, 35.0, 50.0, 80.0}) CollectImplanted(depth);
  // The engine's counters.
  sim_->Transport.Engine.Partners.Total = 24.0L;
  sim_->Transport.Engine.Partners.Repeated = 2;
  sim_->Transport.Reorientations = 3;
  p.Verbose = 1;
  p.ASCII = 1;
  sim_->PauseAfterSimulation = 1;
  std::istringstream typed("0\n");
  std::streambuf* oldIn = std::cin.rdbuf(typed.rdbuf());
  testing::internal::CaptureStdout();
  sim_->SaveResults(1);
  const std::string out = testing::internal::GetCapturedStdout();
  std::cin.rdbuf(oldIn);

  EXPECT_EQ(sim_->PauseAfterSimulation, 0);
  // 4 ions with 12 collisions each; path sum 1.5 * (20 + 35 + 50 + 80) A.
  const double collisions = 48.0, mean = 1.5 * 185.0 / collisions, perCollision = 24.0 / 48.0;
  const double density = 1e24 * perCollision / (phys::kPiTenDigits * 2.7155 * 2.7155 * mean);
  auto value = [&out](const std::string& label) {
    const std::size_t at = out.find(label);
    EXPECT_NE(at, std::string::npos) << label;
    return at == std::string::npos ? NAN : std::stod(out.substr(at + label.size()));
  };
  EXPECT_NEAR(value("Mean Distance     = "), mean, 1e-3 * mean);
  EXPECT_NEAR(value("Effective density = "), density, 1e-3 * density);
  EXPECT_NEAR(value("NSimMean          = "), perCollision, 1e-6);
  EXPECT_NEAR(value("NColMean          = "), 12.0, 1e-6);
  EXPECT_NEAR(value("RotationMean      = "), 3.0 / 48.0, 1e-4);
  EXPECT_NE(out.find("rot/total_iterations\n\nSimultaneous col. = 2 vs 48 total collisions ("),
            std::string::npos);
  EXPECT_NEAR(value(" vs 48 total collisions ("), 100.0 * 2 / 48, 1e-3);
  EXPECT_NE(out.find("Projectile 1,\tReal ions = "), std::string::npos);
  char sigma[128];
  std::snprintf(
      sigma, sizeof sigma,
      " Next parameter is valid only if RareEvent is deactivated\n\nSigma_0 = %g cm^2\n\n",
      sim_->Results.CrossSectionMean);
  EXPECT_NE(out.find(sigma), std::string::npos);
  char line[64];
  std::snprintf(line, sizeof line, "%g %g\n", p.ENERGY, sim_->Results.CrossSectionMean);
  EXPECT_EQ(ReadFile(root_ + "/CrossSectionOrvald_vs_Energy"), line);

  // Final files: the numbered profile with all trajectories, no distance profile, the damage
  // file and the 3D outputs.
  EXPECT_EQ(ReadFile(Out(".Histo1D.01_01")).rfind("# 4 1 4 0\n", 0), 0u);
  EXPECT_FALSE(fs::exists(Out(".D_Histo1D.01_01")));
  for (const char* f : {"Target.damage3D.bin", "Ion.01.histo3D.bin", "Ion.01.histo3D.dat",
                        "Ion.01.coordinates.dat"}) {
    EXPECT_TRUE(fs::exists(Out(f))) << f;
  }

  // Without Verbose only the cross-section lines are printed.
  p.Verbose = 0;
  testing::internal::CaptureStdout();
  sim_->SaveResults(2);
  const std::string quiet = testing::internal::GetCapturedStdout();
  EXPECT_EQ(quiet.find("Mean Distance"), std::string::npos);
  EXPECT_NE(quiet.find("Sigma_0 = "), std::string::npos);
  EXPECT_EQ(ReadFile(root_ + "/CrossSectionOrvald_vs_Energy"), std::string(line) + line);
}

}  // namespace
