// The run object's steps per ion and per simulation: the transport of one ion, the master's
// collection of it, and the results at the end of a simulation. Each hands the transport and
// results layers the parts of the run they work with.

#include <iostream>

#include "physics/stopping.h"
#include "run/simulation.h"
#include "support/fatal.h"

void Simulation::RunIon() {
  IonTransport& ion = Transport;
  const Parameters& p = Params;
  const IonGrain grain = LaunchIon(ion, p, Random);
  int copies = ion.ProjectileCount;  // of the ion, its atoms at the launch
  while (NextParticle(ion, p)) {
    // Rare-event splitting of the ion at the split depths of its species' histogram, up to
    // kMaxIonCopies copies.
    const int species = ion.CurrentSpecies;
    if (ion.CurrentParticle.Status == kProjectile && species >= 1 && species < kHistogramSlots) {
      copies += Results.Histograms[species].Split(ion.CurrentParticle, ion.ActiveList,
                                                  ion.Engine.CrystalFrame, p.pE, p.ENERGY, p.pX,
                                                  p.REType, kMaxIonCopies - copies);
    }
    if (MaybeError error = TransportStep(ion, p, Random, Damage, grain)) Fatal(*error);
  }
  // A launch that could not enter the ion's atoms (no memory) may have left nothing to step.
  if (MaybeError error = ParticleListError(ion)) Fatal(*error);
}

unsigned Simulation::CollectIon() {
  MaybeError error = ::CollectIon(Results, Params, Transport.Engine.CrystalFrame,
                                  Transport.FinishedList, Damage, OutputDirectory, Plots);
  if (error) Fatal(*error);
  return Results.IonCounter;
}

void Simulation::SaveResults(int simulationNumber) {
  const Parameters& p = Params;
  if (Results.IonsAtCopyCap > 0) {
    Messages.Err << "# Warning: RareEvent, " << Results.IonsAtCopyCap << " of "
                 << Results.IonCounter - 1 << " ions reached " << kMaxIonCopies
                 << " copies, the most one ion may make: their copies split no further, and the "
                    "tail holds fewer copies than asked (split depths far above the profile: "
                    "set MaxDepth near its depth)\n"
                 << std::flush;
  }

  // Means over the simulation, stored in place of their sums. Without collisions the divisions
  // give infinity or not-a-number, as printed.
  Results.PathSum = Results.PathSum / Results.TotalCollisions;  // mean free path [A]
  PartnerCounts& partners = Transport.Engine.Partners;
  partners.Total = partners.Total / Results.TotalCollisions;  // atoms per collision
  if (p.Verbose) {
    PrintCollisionSummary(std::cout, p, Results, partners.Total, partners.Repeated,
                          Transport.Reorientations);
  }

  if (MaybeError error = Damage.Save(OutputDirectory)) Fatal(*error);
  MaybeError error = SaveFinalProfiles(Results, p, Transport.Engine.CrystalFrame, Damage, Run,
                                       simulationNumber, OutputDirectory, Plots);
  if (error) Fatal(*error);

  // The stopping tables of this simulation's RS0 values.
  Transport.Engine.StoppingTables.ReleaseTables();

  // Wait for the user; entering 0 stops later pauses.
  if (PauseAfterSimulation != 0) {
    std::cout << std::flush;
    if (!(std::cin >> PauseAfterSimulation)) PauseAfterSimulation = 0;
  }

  if (MaybeError error = ReportCrossSection(Results, p)) Fatal(*error);
}
