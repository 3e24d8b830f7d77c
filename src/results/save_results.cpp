// End of one simulation (master): the statistics summary, the damage file, the final profiles,
// Pearson IV, split-depth, dual Pearson, summary and 3D outputs, the picture of the profiles,
// and the cross-section line.

#include <chrono>
#include <cstdio>
#include <iostream>

#include "damage/damage3d.h"
#include "physics/stopping.h"
#include "results/histo3d.h"
#include "results/histogram.h"
#include "results/profile_png.h"
#include "results/summary.h"
#include "results/text_format.h"
#include "run/simulation.h"
#include "support/file_output.h"
#include "support/physical_constants.h"

void Simulation::SaveResults(int simulationNumber) {
  Parameters& p = Params;

  // 1. Means over the simulation, stored in place of their sums. Without collisions the
  // divisions give infinity or not-a-number, as printed.
  PathSum = PathSum / TotalCollisions;              // mean free path between collisions [A]
  PartnerCounts& partners = Engine.Partners;
  partners.Total = partners.Total / TotalCollisions;  // atoms per collision
  const long double meanDistance = PathSum;
  const long double atomsPerCollision = partners.Total;
  const long double radius = p.InteractionRadius;
  const long double effectiveDensity =
      1e24L * atomsPerCollision / (phys::kPiTenDigits * radius * radius * meanDistance);  // [at/cm^3]

  // 2. Summary block.
  if (p.Verbose) {
    const double collisions = TotalCollisions;
    std::cout << std::scientific << "\n";
    std::cout << "Mean Distance     = " << meanDistance << " (A)\n";
    std::cout << "Effective density = " << effectiveDensity << " at/cm^3 (aprox.)\n";
    std::cout << "NSimMean          = " << atomsPerCollision << " at/col\n";
    std::cout << "NColMean          = " << collisions / static_cast<unsigned>(p.NumberOfImplants)
              << " col/cascade\n";
    std::cout << "RotationMean      = " << Reorientations / collisions
              << " rot/total_iterations\n\n";
    std::cout << "Simultaneous col. = " << partners.Repeated << " vs " << TotalCollisions
              << " total collisions (" << 100.0 * partners.Repeated / collisions << " %)\n";
  }

  // 3. Damage file.
  Damage.Save(OutputDirectory);

  // 4. Final profiles: "<HSTFile>NN" for simulation NN.
  const std::string name = StringPrintf("%s%02d", p.HSTFile, simulationNumber);
  const unsigned implants = static_cast<unsigned>(p.NumberOfImplants);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - SimulationStart).count();
  std::vector<ProfileCurve> fits;
  for (int i = 0; i < kMaxProjectiles && p.Projectiles[i] != 0; ++i) {
    const int s = p.Projectiles[i];
    if (s >= kHistogramSlots) continue;
    CurrentSpecies = s;
    Hist& h = Histograms[s];
    h.MakeHisto();
    if (p.PearsonIV) h.PearsonIV(OutputDirectory, s);
    if (p.REShow) {
      ShowSplitDepths(OutputDirectory, h, s, static_cast<int>(IonCounter - 1), Plots.SplitDepths);
    }
    SaveHisto(OutputDirectory, h, s, name, p.FullDoseOutput != 0, implants, implants);
    if (p.Verbose) ShowIons(h, s);
    Histograms3D[s].Save(OutputDirectory, s, p.Dose, p.WinACopy * p.WinBCopy, p.ASCII != 0);
    if (p.ASCII) Histograms3D[s].SaveCoordinates(OutputDirectory, s, p.Dose);
  }
  // Dual Pearson fits and summary rows, then the picture with the fits.
  for (int s : ImplantedSpecies(p.Projectiles)) {
    if (s >= kHistogramSlots) continue;
    fits.push_back(SummariseSpecies(OutputDirectory, p, Histograms[s], simulationNumber, s,
                                    IonCounter - 1, seconds));
  }
  WriteSimulationPng(OutputDirectory, p.Projectiles, p.Atoms, simulationNumber, name, fits);

  // 5. The stopping tables of this simulation's RS0 values.
  STP::ReleaseTables();

  // 6. Wait for the user; entering 0 stops later pauses.
  if (p.PAUSE != 0) {
    std::cout << std::flush;
    if (!(std::cin >> p.PAUSE)) p.PAUSE = 0;
  }

  // 7-8. Lateral cross-section of the simulation.
  std::cout << std::flush;
  std::printf(" Next parameter is valid only if RareEvent is deactivated\n");
  std::printf("\nSigma_0 = %g cm^2\n\n", p.CrossSectionMean);
  std::fflush(stdout);
  AppendResultFile("CrossSectionOrvald_vs_Energy",
                   StringPrintf("%g %g\n", p.ENERGY, p.CrossSectionMean),
                   "# Error: Simulation::SaveResults, Can't append to ");
}
