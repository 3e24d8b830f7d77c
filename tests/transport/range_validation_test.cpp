// Physics validation of the whole engine, in one process: 10 keV B into amorphous Si against the
// LSS range tables, channeling at normal incidence on Si(100) against a tilted and rotated beam
// (2000 ions per case), and where the damage of a heavy ion's full cascades lies.
//
// Reference (shared/reference): LSS theory, Gibbons, Johnson and Mylroie, "Projected Range
// Statistics" (1975), B 10 keV in Si: Rp 35.1 nm, dRp 18.2 nm, skewness -0.078, kurtosis 2.92.
// Other Monte Carlo codes give Rp 39 to 43 nm for this case, mostly through their electronic
// stopping.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "damage/damage3d.h"
#include "run/local_run.h"
#include "transport_fixture.h"

namespace {

constexpr int kIons = 2000;
constexpr double kLssRp = 351.0;   // [Angstrom]
constexpr double kLssDRp = 182.0;  // [Angstrom]

struct Profile {
  DepthMoments moments;
  double beyond = 0.0;  // weight fraction of implanted ions deeper than 2 x the LSS Rp
};

Profile Implant(const std::string& name, const std::string& keywords) {
  WriteInputFile(name, transport_test::SiliconInput("LevelOfSimulation 1 " + keywords));
  LocalRun run(name);
  run.Run(kIons);
  Profile p;
  p.moments = run.Moments(1);
  double deep = 0.0;
  for (const FinishedParticle& f : run.Finished()) {
    if (f.Species == 1 && f.Status == kImplantedIon && f.Depth > 2.0 * kLssRp) deep += f.Weight;
  }
  p.beyond = deep / p.moments.Weight;
  std::printf("  %-24s Rp %6.2f nm  dRp %6.2f nm  skewness %6.3f  kurtosis %6.3f  "
              "beyond 70.2 nm %.4f  (%d implanted)\n",
              name.c_str(), p.moments.Mean * 0.1, p.moments.Sigma * 0.1, p.moments.Skewness,
              p.moments.Kurtosis, p.beyond, p.moments.Count);
  return p;
}

TEST(RangeValidation, BoronTenKeVInSilicon) {
  transport_test::UseBuildTables();
  transport_test::ScratchDirectory scratch;

  const Profile amorphous = Implant("amorphous", "Amorphous 2 Tha 0");
  const Profile normal = Implant("Si100_0deg", "Tha 0");
  const Profile tilted = Implant("Si100_7deg_22deg", "Tha 7 Phi 22");

  // Amorphous target: the projected range between 15 % below the LSS value and the top of the
  // range of other Monte Carlo codes; the straggle within 15 % of LSS.
  EXPECT_GT(amorphous.moments.Count, 0.9 * kIons);
  EXPECT_GT(amorphous.moments.Mean, 0.85 * kLssRp);
  EXPECT_LT(amorphous.moments.Mean, 430.0);
  EXPECT_NEAR(amorphous.moments.Sigma, kLssDRp, 0.15 * kLssDRp);
  // A near-Gaussian profile, as in the LSS tables.
  EXPECT_LT(std::fabs(amorphous.moments.Skewness), 0.5);
  EXPECT_NEAR(amorphous.moments.Kurtosis, 2.92, 0.6);

  // Channeling: far more ions beyond twice the range at normal incidence than with the beam
  // tilted off the channels, which comes close to the amorphous target.
  EXPECT_GT(normal.beyond, 3.0 * tilted.beyond);
  EXPECT_GT(normal.beyond - tilted.beyond, 0.2);
  EXPECT_GT(normal.moments.Mean, 1.5 * amorphous.moments.Mean);
  EXPECT_LT(std::fabs(tilted.beyond - amorphous.beyond), 0.1);
  EXPECT_NEAR(tilted.moments.Mean, amorphous.moments.Mean, 0.2 * amorphous.moments.Mean);
}

TEST(DamageValidation, FullCascadesOfAHeavyIonDamageMostBelowTheSurface) {
  // As at 15 keV, full cascades, a dose far below amorphization: the damage follows the energy
  // the cascades deposit in nuclear collisions, which peaks at about two thirds of the projected
  // range (some 7 nm here) and is lower at the surface. Losing what the cascades spread
  // sideways out of the column below the window would put the peak near the surface.
  transport_test::UseBuildTables();
  transport_test::ScratchDirectory scratch;
  WriteInputFile("as15", transport_test::SiliconInput(
                             "Projectiles 3 0 ENERGY 15000 Tha 7 Phi 22 Dose 1e12 "
                             "LevelOfSimulation 2"));
  LocalRun run("as15");
  run.Run(60);
  const Grid3D& g = run.Sim().Damage.Defects;
  double peak = 0.0, peakDepth = 0.0, total = 0.0;
  for (int iz = 0; iz < kDamageDepthCells; ++iz) {
    const double v = g.Cell(iz, 10, 10);
    total += v;
    if (v > peak) peak = v, peakDepth = (iz + 0.5) * g.DZ;
  }
  const double surface = g.Cell(0, 10, 10);
  std::printf("  As 15 keV: damage peak at %.1f nm, surface cell at %.2f of the peak\n",
              peakDepth * 0.1, surface / peak);
  ASSERT_GT(total, 0.0);
  EXPECT_GT(peakDepth, 40.0);
  EXPECT_LT(peakDepth, 150.0);
  EXPECT_LT(surface, 0.7 * peak);
}

}  // namespace
