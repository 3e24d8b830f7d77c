// The ion trajectory loop, run in one process through the in-process driver: launch (molecular
// ions, energy spreads, entry points), LevelOfSimulation, MaxDepth, amorphous pockets, iteration
// limits, layer changes and the missing-layer exit, and repeatability of a run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "damage/damage3d.h"
#include "run/local_run.h"
#include "transport_fixture.h"

namespace {

using transport_test::SiliconInput;

class RunIonTest : public ::testing::Test {
 protected:
  void SetUp() override { transport_test::UseBuildTables(); }

  // Writes the input and sets up a run of it.
  std::unique_ptr<LocalRun> Start(const std::string& text, const std::string& name = "implant") {
    WriteInputFile(name, text);
    return std::make_unique<LocalRun>(name);
  }

  // Particles of one ion as they were launched: with a negative MaxDepth every particle is
  // finished at its first step, in the order of the active list, before it moves.
  std::vector<Particle> Launch(LocalRun& run) {
    run.Sim().Params.MaxDepth = -10.0;
    run.TransportOne();
    std::vector<Particle> launched;
    for (const Particle& p : run.Sim().Transport.FinishedList) launched.push_back(p);
    return launched;
  }

  transport_test::ScratchDirectory scratch;
};

TEST_F(RunIonTest, MolecularIonSharesItsEnergyByMassLastAtomFirst) {
  const std::string text =
      "Atom B 5 11 1400\nAtom Si 14 28.086 519\nAtom F 9 19 0\n"
      "Projectiles 1 3 3 0\nENERGY 10000\nSeed1 1 Seed2 2\n"
      "XTal 2 6 0 0 0 15\nXTal 2 6 0.25 0.25 0.25 15\n";
  auto run = Start(text);
  const std::vector<Particle> p = Launch(*run);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].Species, 3);
  EXPECT_EQ(p[1].Species, 3);
  EXPECT_EQ(p[2].Species, 1);
  EXPECT_NEAR(p[0].Energy, 10000.0 * 19 / 49, 1e-9);  // 3877.6 eV
  EXPECT_NEAR(p[1].Energy, 10000.0 * 19 / 49, 1e-9);
  EXPECT_NEAR(p[2].Energy, 10000.0 * 11 / 49, 1e-9);  // 2244.9 eV
  EXPECT_EQ(run->Sim().Transport.ProjectileCount, 3);
  EXPECT_EQ(run->Sim().Transport.ProjectileMass, 49.0);
  for (const Particle& q : p) {
    EXPECT_EQ(q.Abs, p[0].Abs);
    EXPECT_EQ(q.Org, p[0].Abs);
    EXPECT_EQ(q.Status, kIonNotFollowed);
    EXPECT_EQ(q.Weight, run->Sim().Params.EffectiveWeight);
    EXPECT_EQ(q.Ghi, run->Sim().Params.GhiLimit);
  }
}

// Each simulation launches its own projectile, whatever the simulation before it launched: the
// first has an empty list (one atom of the default projectile, B), the second As and F.
TEST_F(RunIonTest, EachSimulationLaunchesItsOwnProjectile) {
  const std::string text =
      "Atom B 5 11.009 1400\nAtom Si 14 28.086 519\nAtom As 33 74.922 282\nAtom F 9 18.998 0\n"
      "ENERGY 10000\nXTal 2 6 0 0 0 15\nXTal 2 6 0.25 0.25 0.25 15\n"
      "NextSimulation Projectiles 3 4 0\n";
  auto run = Start(text);
  struct Case {
    int simulation;
    std::vector<int> species;  // head of the active list first
  };
  for (const Case& c : {Case{0, {1}}, Case{1, {4, 3}}, Case{0, {1}}}) {
    SCOPED_TRACE(c.simulation);
    run->Begin(c.simulation);
    for (int ion = 0; ion < 2; ++ion) {
      std::vector<int> species;
      for (const Particle& q : Launch(*run)) species.push_back(q.Species);
      EXPECT_EQ(species, c.species);
      EXPECT_EQ(run->Sim().Transport.ProjectileCount, static_cast<int>(c.species.size()));
    }
  }
}

TEST_F(RunIonTest, EnergySpreadsAreUniformOrGaussian) {
  struct Case {
    const char* keywords;
    double energy, sigma;
    bool uniform;
  };
  for (const Case c : {Case{"ENERGY 1000 EnergySpread 1 EnergySigma 100", 1000.0, 100.0, true},
                       Case{"ENERGY 10000 EnergySpread 2 EnergyPercentage 5", 10000.0, 500.0,
                            false}}) {
    SCOPED_TRACE(c.keywords);
    auto run = Start(SiliconInput(c.keywords));
    const int n = 3000;
    double sum = 0.0, sum2 = 0.0, low = 1e30, high = -1e30;
    for (int i = 0; i < n; ++i) {
      const double E = Launch(*run).at(0).Energy;
      sum += E;
      sum2 += E * E;
      low = std::min(low, E);
      high = std::max(high, E);
    }
    EXPECT_EQ(run->Sim().Transport.EnergySigma, c.sigma);
    const double mean = sum / n, sd = std::sqrt(sum2 / n - mean * mean);
    // Uniform over [E - sigma/2, E + sigma/2): standard deviation sigma / sqrt(12).
    const double expectedSd = c.uniform ? c.sigma / std::sqrt(12.0) : c.sigma;
    EXPECT_NEAR(mean, c.energy, 4.0 * expectedSd / std::sqrt(n));
    EXPECT_NEAR(sd, expectedSd, 0.06 * expectedSd);
    if (c.uniform) {
      EXPECT_GE(low, c.energy - 0.5 * c.sigma);
      EXPECT_LT(high, c.energy + 0.5 * c.sigma);
    } else {
      EXPECT_LT(low, c.energy - 2.5 * c.sigma);  // tails of a normal distribution
      EXPECT_GT(high, c.energy + 2.5 * c.sigma);
    }
  }
}

TEST_F(RunIonTest, EntryPointIsInTheWindowOrExactlyAtPos) {
  // With Randomize (the default) POS is not used: each ion enters at its own point of the
  // window, and POS stays as read.
  auto run = Start(SiliconInput("WinA 10 WinB 20 Tha 0 POS 1 2 3"));
  double ymin = 1e30, ymax = -1e30, zmin = 1e30, zmax = -1e30;
  for (int i = 0; i < 500; ++i) {
    const Particle p = Launch(*run).at(0);
    EXPECT_EQ(p.Abs.x, -1.0);  // one unit back along the beam (x)
    ymin = std::min(ymin, p.Abs.y);
    ymax = std::max(ymax, p.Abs.y);
    zmin = std::min(zmin, p.Abs.z);
    zmax = std::max(zmax, p.Abs.z);
    // The folded position lies in the cell around the origin.
    EXPECT_LE(std::fabs(p.R.y), 0.5 * 5.431 + 1e-12);
  }
  EXPECT_GE(ymin, 0.0);
  EXPECT_LT(ymax, 20.0);
  EXPECT_GT(ymax - ymin, 18.0);
  EXPECT_GE(zmin, 0.0);
  EXPECT_LT(zmax, 10.0);
  EXPECT_GT(zmax - zmin, 9.0);
  EXPECT_EQ(run->Sim().Params.POS, Vector3D(1, 2, 3));

  auto fixed = Start(SiliconInput("Randomize 0 POS -1 2.5 3.5"), "fixed");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Launch(*fixed).at(0).Abs, Vector3D(-1, 2.5, 3.5));

  // A beam given by Miller indices: unit directions for the ion and for lateral distances.
  auto miller = Start(SiliconInput("Miller 1 DIR 1 1 0 Divergence 1"), "miller");
  EXPECT_NEAR(miller->Sim().Transport.Engine.BeamDir.x, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(miller->Sim().Transport.Engine.BeamDir.y, std::sqrt(0.5), 1e-15);
  for (int i = 0; i < 3; ++i) {
    const Particle p = Launch(*miller).at(0);
    EXPECT_NEAR(p.Dir.Norm(), 1.0, 1e-12);
    EXPECT_GT(p.Dir.Dot(miller->Sim().Transport.Engine.BeamDir), std::cos(1.01 * M_PI / 180.0));
  }
}

TEST_F(RunIonTest, LevelOneFollowsOnlyTheIonsAtoms) {
  auto run = Start(SiliconInput("LevelOfSimulation 1 Tha 7"));
  run->Run(20);
  for (const FinishedParticle& f : run->Finished()) {
    EXPECT_EQ(f.Species, 1);
    EXPECT_TRUE(f.Status >= kBackScattered && f.Status <= kIonNotFollowed) << f.Status;
  }
  EXPECT_EQ(run->Sim().Transport.ActiveList.Count(), 0);

  auto cascade = Start(SiliconInput("LevelOfSimulation 2 Tha 7"), "cascade");
  cascade->Run(3);
  // The run writes the damage file at the end of the ion whose first deposit made it due.
  EXPECT_FALSE(cascade->Sim().Damage.SaveDue);
  EXPECT_TRUE(std::ifstream(cascade->Sim().OutputDirectory + "/Target.damage3D.bin").good());
  int interstitials = 0;
  for (const FinishedParticle& f : cascade->Finished()) {
    if (f.Species == 2) {
      EXPECT_TRUE(f.Status == kInterstitial || f.Status == kSputtered ||
                  f.Status == kNotFollowed || f.Status == kOutsideAtom)
          << f.Status;
      interstitials += f.Status == kInterstitial;
    }
  }
  EXPECT_GT(interstitials, 10);
}

TEST_F(RunIonTest, ParticlesBeyondMaxDepthAreNotFollowed) {
  // Enough ions that some of their recoils pass the limit whatever the random stream (about
  // one in two ions has one).
  auto run = Start(SiliconInput("LevelOfSimulation 2 Tha 7 MaxDepth 50"));
  run->Run(20);
  int ions = 0, recoils = 0;
  for (const FinishedParticle& f : run->Finished()) {
    if (f.Status == kIonNotFollowed) {
      EXPECT_GT(f.Depth, 50.0);
      EXPECT_LT(f.Depth, 60.0);  // finished at the first step beyond the limit
      (f.Species == 1 ? ions : recoils) += 1;
    } else {
      EXPECT_LE(f.Depth, 50.0 + 10.0);
    }
  }
  EXPECT_GT(ions, 0);
  EXPECT_GT(recoils, 0);
}

TEST_F(RunIonTest, PocketOrientationEndsWithTheStepEvenAtTheDepthLimit) {
  // Fully amorphized grid and a last search that passed close to a site: the first step turns
  // the crystal for an amorphous pocket, and the same step finishes the ion beyond MaxDepth.
  auto run = Start(SiliconInput("LevelOfSimulation 2 Randomize 0 POS 5 0 0 MaxDepth 4"));
  Simulation& sim = run->Sim();
  sim.Damage.Defects.Fill(static_cast<float>(sim.Damage.AmorphDensity));
  sim.Transport.NearestP2 = 0.0;
  run->TransportOne();
  EXPECT_EQ(sim.Transport.Reorientations, 1);
  ASSERT_EQ(sim.Transport.FinishedList.Count(), 1);
  EXPECT_EQ(sim.Transport.FinishedList.At(1).Status, kIonNotFollowed);
  EXPECT_EQ(sim.Transport.Rotated, 0);
  // The crystal is back in its reference orientation for the next ion.
  const List<LatticeSite>& reference = sim.Transport.CurrentCrystal.Neighbours(0);
  const ListNode<LatticeSite>* r = reference.Head();
  for (const LatticeSite& s : sim.Transport.CurrentCrystal.Sites()) {
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(s.R, r->data.R);
    r = r->next;
  }
}

TEST_F(RunIonTest, PocketOrientationInAGrainEndsInTheGrainsOrientation) {
  // One ion into a polycrystalline layer, finished beyond MaxDepth at its first step: without
  // damage the crystal keeps the ion's grain orientation; with every cell amorphous the step
  // turns it for a pocket, and it must come back to the same grain orientation.
  const std::string text =
      SiliconInput("Amorphous 1 LevelOfSimulation 2 Randomize 0 POS 5 0 0 MaxDepth 4");
  std::vector<std::vector<Vector3D>> orientations;
  for (const bool damaged : {false, true}) {
    auto run = Start(text, damaged ? "damaged" : "undamaged");
    Simulation& sim = run->Sim();
    if (damaged) sim.Damage.Defects.Fill(static_cast<float>(sim.Damage.AmorphDensity));
    sim.Transport.NearestP2 = 0.0;
    run->TransportOne();
    EXPECT_EQ(sim.Transport.Reorientations, damaged ? 1 : 0);
    std::vector<Vector3D> sites;
    for (const LatticeSite& s : sim.Transport.CurrentCrystal.Sites()) sites.push_back(s.R);
    orientations.push_back(sites);
    // A grain: not the reference orientation.
    EXPECT_NE(sites.at(1), sim.Transport.CurrentCrystal.Neighbours(0).At(2).R);
  }
  EXPECT_EQ(orientations[0], orientations[1]);
}

TEST_F(RunIonTest, DamageDoesNotChangeTrajectoriesInAnAmorphousLayer) {
  // The same ions into an amorphous layer, once undamaged and once with every cell amorphous:
  // the layer is amorphous anyway, so the histories are the same, step for step.
  const std::string text = SiliconInput("Amorphous 2 Tha 0 AmorphizationDensity 1e30");
  std::vector<std::vector<FinishedParticle>> histories;
  for (const bool damaged : {false, true}) {
    auto run = Start(text, damaged ? "damaged" : "undamaged");
    if (damaged) {
      Damage3D& damage = run->Sim().Damage;
      damage.Defects.Fill(static_cast<float>(damage.AmorphDensity));
    }
    run->Run(20);
    histories.push_back(run->Finished());
  }
  ASSERT_EQ(histories[0].size(), histories[1].size());
  for (std::size_t i = 0; i < histories[0].size(); ++i) {
    EXPECT_EQ(histories[0][i].Depth, histories[1][i].Depth) << "particle " << i;
    EXPECT_EQ(histories[0][i].Collisions, histories[1][i].Collisions) << "particle " << i;
  }
}

TEST_F(RunIonTest, CollisionLimitAbandonsIonsAndRecoils) {
  // Enough ions that some of their few recoils reach the limit whatever the random stream
  // (about one in ten ions has one).
  auto run = Start(SiliconInput("LevelOfSimulation 2 Tha 7 MaxIterationsPerImplant 3"));
  run->Run(100);
  int ions = 0, recoils = 0;
  for (const FinishedParticle& f : run->Finished()) {
    EXPECT_LE(f.Collisions, 5u);
    if (f.Status == kIonNotFollowed || f.Status == kNotFollowed) {
      // Over the limit at the start of the step (4 collisions), then one more step.
      EXPECT_GE(f.Collisions, 4u);
      EXPECT_EQ(f.Status, f.Species == 1 ? kIonNotFollowed : kNotFollowed);
      (f.Species == 1 ? ions : recoils) += 1;
    }
  }
  EXPECT_EQ(ions, 100);
  EXPECT_GT(recoils, 0);
}

TEST_F(RunIonTest, IonDriftingOutWithoutCollisionStopsAtTheFlightLimit) {
  // The target starts 50 A deep; the ion starts at depth 10 moving out, never meets an atom and
  // so never counts as back-scattered.
  auto run = Start(SiliconInput("XMin 50 Randomize 0 POS 10 0 0 Miller 1 DIR -1 0 0"));
  run->Run(1);
  ASSERT_EQ(run->Finished().size(), 1u);
  const FinishedParticle& f = run->Finished()[0];
  EXPECT_EQ(f.Status, kIonNotFollowed);
  EXPECT_EQ(f.Collisions, 0u);
  EXPECT_LT(f.Depth, 10.0);
  const Particle& p = run->Sim().Transport.FinishedList.At(1);
  EXPECT_EQ(p.FreeFlights, 52u);  // 51 at the start of the last step, then one more flight
  EXPECT_EQ(p.ImpactParameter, 0.0);
}

TEST_F(RunIonTest, DeeperLayerBringsItsCrystalCellAndRs0) {
  const std::string layers =
      "Tha 0 RS0 1.85 1.7 0 XMax 100 NextLayer LatticeParameter 5.5 5.5 5.5 XMin 100 "
      "XTal 2 6 0 0 0 15 XTal 2 6 0.25 0.25 0.25 15";
  auto run = Start(SiliconInput(layers));
  Simulation& sim = run->Sim();
  EXPECT_EQ(sim.Transport.Engine.ParticleLayer.Index, 0);
  double depth = 0.0;
  for (int i = 0; i < 20 && depth < 150.0; ++i) {
    run->Run(1);
    depth = run->Finished().back().Depth;
  }
  ASSERT_GT(depth, 150.0);
  EXPECT_EQ(sim.Transport.Engine.ParticleLayer.Index, 1);
  EXPECT_EQ(sim.Transport.Engine.ParticleLayer.RS0, 1.7);
  EXPECT_EQ(sim.Transport.Engine.Cell, Vector3D(5.5, 5.5, 5.5));
  EXPECT_EQ(sim.Transport.Engine.HalfCell, Vector3D(2.75, 2.75, 2.75));
  EXPECT_EQ(sim.Transport.CurrentCrystal.Block,
            sim.Transport.Crystals.At(2).Block);  // shares the stored sites
  EXPECT_EQ(sim.Transport.CurrentLayer.XMin, 100.0);
}

TEST_F(RunIonTest, DepthWithoutALayerEndsTheRun) {
  const std::string gap =
      "Tha 7 XMax 50 NextLayer XMin 60 XTal 2 6 0 0 0 15 XTal 2 6 0.25 0.25 0.25 15";
  WriteInputFile("gap", SiliconInput(gap));
  EXPECT_EXIT(
      {
        LocalRun run("gap");
        run.Run(20);
      },
      testing::ExitedWithCode(405 & 255), "MAIN.CPP: No layers found at \\( +5[0-9]\\.");
}

// A collision beyond the scattering tables (an ion above 8.25 MeV) fails in the middle of a
// collision step: the lookup records the error and leaves the projectile unscattered, the step
// returns the error once that move is done, and the ion loop ends the run with it.
TEST_F(RunIonTest, TableFailureEndsTheStepAndTheRunWithItsError) {
  // The input refuses such an energy; the engine meets it when the parameters change after.
  auto run = Start(SiliconInput("ENERGY 9000"));
  Simulation& sim = run->Sim();
  sim.Params.ENERGY = 9e6;
  IonTransport& ion = sim.Transport;
  const IonGrain grain = LaunchIon(ion, sim.Params, sim.Random);
  MaybeError error;
  int steps = 0;
  for (; steps < 10000 && !error && NextParticle(ion, sim.Params); ++steps) {
    ASSERT_FALSE(ion.Collider.Tables.FirstError) << steps;  // no error before the failing step
    error = TransportStep(ion, sim.Params, sim.Random, sim.Damage, grain);
  }
  ASSERT_TRUE(error) << steps << " steps";
  EXPECT_EQ(error->Status, 407);
  EXPECT_EQ(error->Message.rfind("# Error: Maximum energy tabulated reached\n# E= 9e+06 eV", 0),
            0u)
      << error->Message;
  // The failed collision transferred nothing: the ion is still the only particle, moving, and
  // nothing has finished.
  EXPECT_EQ(ion.ActiveList.Count(), 1);
  EXPECT_GT(ion.ActiveList.Front().Energy, 8.2e6);
  EXPECT_EQ(ion.FinishedList.Count(), 0);

  WriteInputFile("too-fast", SiliconInput("ENERGY 9000000"));
  EXPECT_EXIT(
      {
        LocalRun fails("too-fast");
        fails.Run(1);
      },
      testing::ExitedWithCode(604 & 255),
      "# Error: ReadInput, ENERGY 9e\\+06 of simulation 1: an atom of the ion \\(B\\) would "
      "start with 9e\\+06 eV, beyond the scattering tables");
}

// A list of the ion that cannot grow (its pool limited to no node, as when memory runs out): the
// partner candidates' addition fails and leaves the list empty, the step goes on as a free
// flight and returns status 302 with the list's message at its end. A launch whose atoms cannot
// be entered leaves no step to return it: the ion loop ends the run with it all the same.
TEST_F(RunIonTest, AListThatCannotGrowEndsTheStepAndTheRunWithItsError) {
  auto run = Start(SiliconInput("Tha 7"));
  Simulation& sim = run->Sim();
  IonTransport& ion = sim.Transport;
  ion.Engine.Candidates = List<Particle>(0);
  const IonGrain grain = LaunchIon(ion, sim.Params, sim.Random);
  MaybeError error;
  int steps = 0;
  for (; steps < 10000 && !error && NextParticle(ion, sim.Params); ++steps) {
    error = TransportStep(ion, sim.Params, sim.Random, sim.Damage, grain);
  }
  ASSERT_TRUE(error) << steps << " steps";
  EXPECT_EQ(error->Status, 302);
  EXPECT_EQ(error->Message, "# Error: List::Add, Allocate error\n");
  EXPECT_TRUE(ion.Engine.Candidates.Empty());
  EXPECT_EQ(ion.ActiveList.Count(), 1);  // the ion flew on, nothing struck

  EXPECT_EXIT(
      {
        auto launch = Start(SiliconInput("Tha 7"), "launch");
        launch->Sim().Transport.ActiveList = List<Particle>(0);
        launch->Run(1);
      },
      testing::ExitedWithCode(302 & 255), "# Error: List::InsertAt, Allocate error\n");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A comma-separated table without its column `name`.
std::string WithoutColumn(const std::string& table, const std::string& name) {
  std::istringstream in(table);
  std::string line, out;
  std::size_t column = std::string::npos;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    if (column == std::string::npos) {
      column = std::find(fields.begin(), fields.end(), name) - fields.begin();
    }
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (k != column) out += fields[k] + ",";
    }
    out += "\n";
  }
  return out;
}

TEST_F(RunIonTest, SameSeedsGiveTheSameHistoryAndResultFiles) {
  const std::string text = SiliconInput("LevelOfSimulation 2 Tha 7 Dose 1e15 ENERGY 5000");
  std::vector<std::string> outputs;
  std::vector<std::vector<FinishedParticle>> histories;
  for (const char* dir : {"first", "second"}) {
    transport_test::fs::create_directory(dir);
    transport_test::fs::current_path(dir);
    auto run = Start(text);
    run->Run(15);
    run->Save();
    histories.push_back(run->Finished());
    std::string all;
    for (const auto& e : transport_test::fs::directory_iterator("Dimplant")) {
      if (e.path().extension() == ".png") continue;
      std::string content = ReadFile(e.path().string());
      // The run time in summary.csv is a wall-clock time: left out.
      if (e.path().filename() == "summary.csv") content = WithoutColumn(content, "run_time_s");
      all += e.path().filename().string() + "\n" + content;
    }
    all += ReadFile("DDBC.dat");
    outputs.push_back(all);
    transport_test::fs::current_path("..");
  }
  ASSERT_EQ(histories[0].size(), histories[1].size());
  for (std::size_t i = 0; i < histories[0].size(); ++i) {
    EXPECT_EQ(histories[0][i].Depth, histories[1][i].Depth);
    EXPECT_EQ(histories[0][i].Status, histories[1][i].Status);
  }
  EXPECT_GT(outputs[0].size(), 1000u);
  EXPECT_EQ(outputs[0], outputs[1]);

  // Another seed, another history.
  auto other = Start(SiliconInput("LevelOfSimulation 2 Tha 7 ENERGY 5000 Seed1 77"), "other");
  other->Run(3);
  EXPECT_NE(other->Finished()[0].Depth, histories[0][0].Depth);
}

}  // namespace
