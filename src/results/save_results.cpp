// End of one simulation (master): the statistics summary, the final profiles, Pearson IV,
// split-depth, fixed-width profile, dual Pearson, summary, damage profile and 3D outputs, the
// picture of the profiles, and the cross-section line.

#include <cstdio>
#include <iostream>
#include <vector>

#include "damage/damage_profile.h"
#include "results/depth_files.h"
#include "results/profile_png.h"
#include "results/simulation_results.h"
#include "results/summary.h"
#include "results/text_format.h"
#include "support/file_output.h"
#include "support/physical_constants.h"

void PrintCollisionSummary(std::ostream& os, const Parameters& p, const SimulationResults& results,
                           long double atomsPerCollision, int repeatedPartners,
                           int reorientations) {
  const long double meanDistance = results.PathSum;
  const long double radius = p.InteractionRadius;
  const long double effectiveDensity =
      1e24L * atomsPerCollision /
      (phys::kPiTenDigits * radius * radius * meanDistance);  // [at/cm^3]
  const double collisions = results.TotalCollisions;
  os << std::scientific << "\n";
  os << "Mean Distance     = " << meanDistance << " (A)\n";
  os << "Effective density = " << effectiveDensity << " at/cm^3 (aprox.)\n";
  os << "NSimMean          = " << atomsPerCollision << " at/col\n";
  os << "NColMean          = " << collisions / static_cast<unsigned>(p.NumberOfImplants)
     << " col/cascade\n";
  os << "RotationMean      = " << reorientations / collisions << " rot/total_iterations\n\n";
  os << "Simultaneous col. = " << repeatedPartners << " vs " << results.TotalCollisions
     << " total collisions (" << 100.0 * repeatedPartners / collisions << " %)\n";
}

MaybeError SaveFinalProfiles(SimulationResults& results, const Parameters& p, const Matrix3& frame,
                             const Damage3D& damage, const RunRecord& run, int simulationNumber,
                             const std::string& outputDirectory, PlotWindows& plots) {
  const std::string name = StringPrintf("%s%02d", p.HSTFile, simulationNumber);
  const unsigned implants = static_cast<unsigned>(p.NumberOfImplants);
  const unsigned collected = results.IonCounter - 1;
  SimulationFacts facts;
  facts.Simulation = simulationNumber;
  facts.RunId = run.RunId;
  facts.IonsRequested = implants;
  facts.IonsCollected = collected;
  facts.Interrupted = run.EndedEarly;
  facts.Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - results.SimulationStart)
          .count();
  const DamageDepthProfile damageProfile = DamageProfileOf(damage);
  facts.Amorphous = FindAmorphousLayer(damageProfile);
  if (MaybeError error = WriteDamageProfile(outputDirectory, simulationNumber, damageProfile)) {
    return error;
  }
  for (int i = 0; i < kMaxProjectiles && p.Projectiles[i] != 0; ++i) {
    const int s = p.Projectiles[i];
    if (s >= kHistogramSlots) continue;
    Hist& h = results.Histograms[s];
    if (MaybeError error = h.MakeHisto()) return error;
    if (p.PearsonIV) {
      if (MaybeError error = h.PearsonIV(outputDirectory, s)) return error;
    }
    if (p.REShow) {
      MaybeError error =
          ShowSplitDepths(outputDirectory, h, s, static_cast<int>(collected), plots.SplitDepths);
      if (error) return error;
    }
    MaybeError error =
        SaveHisto(outputDirectory, h, s, name, p.FullDoseOutput != 0, implants, implants);
    if (error) return error;
    if (p.Verbose) ShowIons(h, s);
    Histo3D& positions = results.Histograms3D[s];
    error = positions.Save(outputDirectory, s, p.Dose, p.WinACopy * p.WinBCopy, p.ASCII != 0);
    if (error) return error;
    if (p.ASCII) error = positions.SaveCoordinates(outputDirectory, s, p.Dose);
    if (error) return error;
  }
  // Fixed-width profiles, dual Pearson fits and summary rows, then the picture of the profiles
  // with the fits.
  std::vector<ProfileCurve> fits;
  for (int s : ImplantedSpecies(p.Projectiles)) {
    if (s >= kHistogramSlots) continue;
    Result<ProfileCurve> fit = SummariseSpecies(outputDirectory, p, frame, results.Histograms[s],
                                                results.Histograms3D[s], s, facts);
    if (!fit.Ok()) return fit.Failure();
    fits.push_back(std::move(fit.Value()));
  }
  WriteSimulationPng(outputDirectory, p.Projectiles, p.Atoms, simulationNumber, fits);
  return std::nullopt;
}

MaybeError ReportCrossSection(const SimulationResults& results, const Parameters& p) {
  std::cout << std::flush;
  std::printf(" Next parameter is valid only if RareEvent is deactivated\n");
  std::printf("\nSigma_0 = %g cm^2\n\n", results.CrossSectionMean);
  std::fflush(stdout);
  return AppendResultFile("CrossSectionOrvald_vs_Energy",
                          StringPrintf("%g %g\n", p.ENERGY, results.CrossSectionMean),
                          "# Error: Simulation::SaveResults, Can't append to ");
}
