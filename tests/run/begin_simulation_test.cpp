// Start of one simulation: the record's values, beam direction, histograms, statistical weight,
// counters, damage grid and the listing header.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>

#include "damage/damage3d.h"
#include "input/scratch.h"
#include "input/target_description.h"
#include "results/histo3d.h"
#include "results/histogram.h"
#include "run/simulation.h"
#include "support/vector3d.h"
#include "target/species.h"

namespace {

class BeginSimulationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.SetDefaults();
    sim.Params.Atoms.Add(Atom("B", 11.0, 5, 519.0));
    sim.Params.Atoms.Add(Atom("Si", 28.086, 14, 519.0));
    sim.Params.FLAT = Vector3D(0, 1, 0);
    BuildCrystalFrame(sim.Transport.Engine.CrystalFrame, sim.Params.ABC, sim.Params.FLAT, 0.0,
                      0.0, nullptr);
    coutFlags = std::cout.flags();
    coutPrecision = std::cout.precision();
  }
  void TearDown() override {
    std::cout.flags(coutFlags);
    std::cout.precision(coutPrecision);
  }

  // Runs BeginSimulation and returns what it printed.
  std::string Begin(const SimulationRecord& r, int index = 0) {
    testing::internal::CaptureStdout();
    sim.BeginSimulation(r, index);
    return testing::internal::GetCapturedStdout();
  }

  scratch::Directory dir;  // the damage grid may write files in the working directory
  Simulation sim;
  std::ios::fmtflags coutFlags;
  std::streamsize coutPrecision;
};

TEST_F(BeginSimulationTest, TheRecordsValuesAreInstalled) {
  SimulationRecord r;
  r.Projectiles[0] = 2;
  r.Projectiles[1] = 1;
  r.Miller = 1;
  r.DIR = Vector3D(1, 1, 0);
  r.ENERGY = 3000.0;
  r.Tha = 7.0;
  r.Phi = 22.0;
  r.Divergence = 2.0;
  r.NumberOfImplants = 1000;
  r.Dose = 2e14;
  r.Temperature = 500.0;
  r.RareEvent = 1;
  const double rs[kMaxLayers] = {1.5, 1.6, 1.7, 1.8, 1.9};
  for (int i = 0; i < kMaxLayers; ++i) r.RS0[i] = rs[i];
  r.DoseDistribution[0] = 1e14;
  r.DoseDistribution[9] = 3e14;
  r.DoseSplitting = 1;
  Begin(r);

  const Parameters& p = sim.Params;
  EXPECT_EQ(p.Projectiles[0], 2);
  EXPECT_EQ(p.Projectiles[1], 1);
  for (int i = 2; i < kMaxProjectiles; ++i) EXPECT_EQ(p.Projectiles[i], 0);
  EXPECT_EQ(sim.Transport.ProjectileCount, 2);
  EXPECT_EQ(p.Miller, 1);
  EXPECT_EQ(p.DIR, Vector3D(1, 1, 0));  // given directly
  EXPECT_EQ(p.ENERGY, 3000.0);
  EXPECT_EQ(p.Tha, 7.0);
  EXPECT_EQ(p.Phi, 22.0);
  EXPECT_EQ(p.Divergence, 2.0);
  EXPECT_EQ(p.NumberOfImplants, 1000);
  EXPECT_EQ(p.Dose, 2e14);
  EXPECT_EQ(p.Temperature, 500.0);
  EXPECT_EQ(p.RareEvent, 1);
  for (int i = 0; i < kMaxLayers; ++i) EXPECT_EQ(p.RS0[i], rs[i]);
  EXPECT_EQ(sim.Transport.Engine.ParticleLayer.RS0, 1.5);
  EXPECT_EQ(p.DoseDistribution[0], 1e14);
  EXPECT_EQ(p.DoseDistribution[9], 3e14);
  EXPECT_EQ(p.DoseSplitting, 1);
  EXPECT_DOUBLE_EQ(sim.Params.Atoms.At(2).TAmp, DebyeAmplitude(519.0, 28.086, 500.0));
}

TEST_F(BeginSimulationTest, TheBeamDirectionComesFromTheAnglesWhenMillerIsZero) {
  // Frame rows (1, 0, 0), (0, 1, 0), (0, 0, -1): DIR = (cos t, sin t sin p, -sin t cos p), with
  // the angles converted by the ten-digit pi.
  const double rad = 3.141592654 / 180.0;
  struct Case {
    double tha, phi;
  };
  for (const Case c : {Case{0, 0}, Case{90, 0}, Case{30, 90}, Case{7, 22}}) {
    SimulationRecord r;
    r.Tha = c.tha;
    r.Phi = c.phi;
    r.DIR = Vector3D(0, 0, 1);  // ignored
    Begin(r);
    const double t = c.tha * rad, f = c.phi * rad;
    const Vector3D expected(std::cos(t), std::sin(t) * std::sin(f), -std::sin(t) * std::cos(f));
    EXPECT_NEAR((sim.Params.DIR - expected).Norm(), 0.0, 1e-15) << c.tha << " " << c.phi;
  }
  // Tha 90: the ten-digit pi leaves cos slightly negative.
  SimulationRecord r;
  r.Tha = 90.0;
  Begin(r);
  EXPECT_NEAR(sim.Params.DIR.x, -2.05e-10, 0.01e-10);
  EXPECT_NEAR(sim.Params.DIR.z, -1.0, 1e-15);
}

TEST_F(BeginSimulationTest, AnEmptyProjectileListTakesTheDefaultProjectile) {
  SimulationRecord r;
  Begin(r);
  EXPECT_EQ(sim.Params.Projectiles[0], 1);
  EXPECT_EQ(sim.Transport.ProjectileCount, 1);

  for (int i = 0; i < kMaxProjectiles; ++i) r.Projectiles[i] = 1 + i % 2;
  Begin(r);
  EXPECT_EQ(sim.Transport.ProjectileCount, kMaxProjectiles);
}

TEST_F(BeginSimulationTest, HistogramsOfTheImplantedSpeciesStartEmpty) {
  EXPECT_FALSE(sim.Results.Histograms[1].Initialize(0, 1e4, 1e13));
  sim.Results.Histograms[1].Add(10.0, 1.0, 10.0);
  sim.Results.Histograms[2].Add(20.0, 1.0, 20.0);
  sim.Results.Histograms3D[2].Add(1, 2, 3, 1.0, 4.0);
  SimulationRecord r;
  r.Projectiles[0] = 2;
  r.Dose = 4e14;
  r.RareEvent = 2;
  Begin(r);
  EXPECT_EQ(sim.Results.Histograms[2].Ions.Count(), 0u);
  EXPECT_EQ(sim.Results.Histograms[2].Dose, 4e14);
  EXPECT_EQ(sim.Results.Histograms[2].RareEvent, 2);
  EXPECT_EQ(sim.Results.Histograms3D[2].Ions.Count(), 0u);
  EXPECT_EQ(sim.Results.Histograms[1].Ions.Count(), 1u);  // not implanted in this simulation
}

TEST_F(BeginSimulationTest, TheEnergySplittingFactorNeedsSplitDepths) {
  struct Case {
    int rareEvent;
    double pE;
  };
  for (const Case c : {Case{0, 0.0}, Case{2, 0.7}}) {
    sim.Params.pE = 0.7;
    SimulationRecord r;
    r.RareEvent = c.rareEvent;
    Begin(r);
    EXPECT_EQ(sim.Params.pE, c.pE) << c.rareEvent;
  }
  // An implanted species other than the default projectile: its own split depths count, not
  // those of a histogram this simulation leaves alone.
  EXPECT_FALSE(sim.Results.Histograms[1].Initialize(0, 1e10, 1e13));
  sim.Params.pE = 0.7;
  SimulationRecord r;
  r.Projectiles[0] = 2;
  r.RareEvent = 2;
  Begin(r);
  EXPECT_EQ(sim.Params.pE, 0.7);
}

TEST_F(BeginSimulationTest, WeightWindowsAndCountersAreReset) {
  sim.Params.ImplantationArea = 250.0;
  sim.Params.WinA = 7.0;
  sim.Params.WinB = 9.0;
  sim.Results.IonCounter = 57;
  sim.Results.TotalCollisions = 99;
  sim.Results.FinishedParticles = 12;
  sim.Transport.CandidateCount = 4;
  sim.Transport.Reorientations = 3;
  sim.Results.PathSum = 1234.5L;
  sim.Transport.Engine.Partners.Total = 77.0L;
  SimulationRecord r;
  r.Dose = 3e14;
  r.NumberOfImplants = 600;
  Begin(r);
  // Real ions per simulated ion: dose [cm^-2] times area [cm^2] over the number of ions.
  EXPECT_DOUBLE_EQ(sim.Params.EffectiveWeight, 3e14 * (250.0 * 1e-16) / 600.0);
  EXPECT_EQ(sim.Params.WinACopy, 7.0);
  EXPECT_EQ(sim.Params.WinBCopy, 9.0);
  EXPECT_EQ(sim.Results.IonCounter, 1u);
  EXPECT_EQ(sim.Results.TotalCollisions, 0u);
  EXPECT_EQ(sim.Results.FinishedParticles, 0u);
  EXPECT_EQ(sim.Transport.CandidateCount, 0);
  EXPECT_EQ(sim.Transport.Reorientations, 0);
  EXPECT_EQ(sim.Results.PathSum, 0.0L);
  EXPECT_EQ(sim.Transport.Engine.Partners.Total, 0.0L);
}

TEST_F(BeginSimulationTest, ThermalAmplitudesAreOffWithoutTherm) {
  sim.Params.Therm = 0;
  Begin(SimulationRecord{});
  EXPECT_EQ(sim.Params.Atoms.At(1).TAmp, 0.0);
  EXPECT_EQ(sim.Params.Atoms.At(2).TAmp, 0.0);
}

TEST_F(BeginSimulationTest, TheDamageGridTakesTheDamageParameters) {
  sim.Params.ImplantationArea = 400.0;
  sim.Params.LevelOfSimulation = 2;
  sim.Params.RecombinationFactor = 0.1;
  sim.Params.KinchinPeaseConstant = 0.9;
  sim.Params.AmorphizationDensity = 5e22;
  sim.Params.CutOffEnergy = 0.2;
  sim.Params.DisplacementEnergy = 20.0;
  Begin(SimulationRecord{});
  EXPECT_EQ(sim.Damage.Area, 400.0);
  EXPECT_EQ(sim.Damage.Level, 2);
  EXPECT_EQ(sim.Damage.Recombination, 0.1);
  EXPECT_EQ(sim.Damage.KinchinPease, 0.9);
  EXPECT_DOUBLE_EQ(sim.Damage.AmorphDensity, 5e22 * 1e-24);  // cm^-3 to Angstrom^-3
  EXPECT_EQ(sim.Damage.CutOff, 0.2);
  EXPECT_EQ(sim.Damage.DisplacementEnergy, 20.0);
  EXPECT_FLOAT_EQ(sim.Damage.Defects.WY, 20.0f);  // lateral cells of side sqrt(area)
}

TEST_F(BeginSimulationTest, TheHeaderIsPrintedAndTheListingSwitchesToFixedNotation) {
  const std::string heading =
      "\n\033[34m    Ion      Depth (nm)    Stat weigth      Path (nm)    Cascade time (sec.)\n" +
      std::string(" ") + std::string(77, '-') + "\n\033[0m";
  EXPECT_EQ(Begin(SimulationRecord{}), heading);
  EXPECT_TRUE(std::cout.flags() & std::ios::fixed);
  EXPECT_EQ(std::cout.precision(), 4);

  // Verbose lines of a later simulation use the fixed notation left by the first.
  sim.Params.Verbose = 1;
  SimulationRecord r;
  r.Dose = 1e14;
  r.NumberOfImplants = 100;
  const std::string out = Begin(r, 1);
  EXPECT_EQ(out.rfind("\tDose             = 100000000000000.0000\n\tN                = 100\n", 0),
            0u)
      << out;
  EXPECT_EQ(out.substr(out.size() - heading.size()), heading);
}

}  // namespace
