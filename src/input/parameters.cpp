#include "input/parameters.h"

#include <cstring>

void SetParameterDefaults(Parameters& p) {
  p = Parameters{};
  std::strcpy(p.HSTFile, "Histo1D. ");
  std::strcpy(p.GPPlot, "t \"This work\"");
  std::strcpy(p.GPPlotDamage, "t \"This work\"");
  std::strcpy(p.Stopping, "Our ");
  std::strcpy(p.Ionization, "ZBL ");
}

void InstallSimulationRecord(Parameters& p, const SimulationRecord& r) {
  for (int i = 0; i < kMaxProjectiles; ++i) p.Projectiles[i] = r.Projectiles[i];
  for (int i = 0; i < kDoseSlots; ++i) p.DoseDistribution[i] = r.DoseDistribution[i];
  p.DoseSplitting = r.DoseSplitting;
  p.DefaultProjectile = r.DefaultProjectile;
  p.ENERGY = r.ENERGY;
  p.Miller = r.Miller;
  p.DIR = r.DIR;
  p.Tha = r.Tha;
  p.Phi = r.Phi;
  p.Divergence = r.Divergence;
  p.NumberOfImplants = r.NumberOfImplants;
  p.Dose = r.Dose;
  p.Temperature = r.Temperature;
  p.RareEvent = r.RareEvent;
  for (int i = 0; i < kMaxLayers; ++i) p.RS0[i] = r.RS0[i];
}

int DefaultBasisSpecies(int atoms, const List<SimulationRecord>& simulations) {
  for (int species = 1; species <= atoms; ++species) {
    bool implanted = false;
    for (const SimulationRecord& r : simulations) {
      if (r.Projectiles[0] == 0) implanted = implanted || r.DefaultProjectile == species;
      for (int i = 0; i < kMaxProjectiles && r.Projectiles[i] != 0; ++i) {
        implanted = implanted || r.Projectiles[i] == species;
      }
    }
    if (!implanted) return species;
  }
  return 0;
}
