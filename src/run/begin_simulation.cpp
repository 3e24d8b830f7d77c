// Start of one simulation of the simulation list: installs its record, prepares the histograms,
// the statistical weight and the damage grid, and prints the header of the per-ion listing.

#include <iomanip>
#include <iostream>

#include "damage/damage3d.h"
#include "input/input.h"
#include "input/target_description.h"
#include "results/histo3d.h"
#include "results/histogram.h"
#include "run/simulation.h"
#include "support/fatal.h"
#include "support/vector3d.h"
#include "target/species.h"

namespace {
constexpr double kAngstrom2PerCm2 = 1e16;  // [Angstrom^2 / cm^2]
constexpr double kCm3PerAngstrom3 = 1e-24;  // [cm^3 / Angstrom^3]
}  // namespace

void Simulation::BeginSimulation(const SimulationRecord& record, int simulationIndex) {
  Parameters& p = Params;

  // 1. The record's values.
  InstallSimulationRecord(p, record);
  Transport.Engine.ParticleLayer.RS0 = p.RS0[0];  // the first layer's value; the layer number stays

  // 2. Beam direction in crystal axes; the transport engine measures lateral distances from
  // it (as a unit vector: a direction given by Miller indices need not be one).
  if (p.Miller == 0) p.DIR = BeamDirectionFromAngles(Transport.Engine.CrystalFrame, p.Tha, p.Phi);
  Transport.Engine.BeamDir = p.DIR.Normalized();

  // 3. Thermal vibration amplitudes at this simulation's temperature.
  InitThermalVibrations(p.Atoms, p.Therm != 0 ? p.Temperature : -1.0,
                        Transport.Engine.VibrationAmplitude);

  // 4-5. The projectile: its leading non-zero slots.
  if (p.Projectiles[0] == 0) p.Projectiles[0] = p.DefaultProjectile;
  int& count = Transport.ProjectileCount;
  count = 0;
  while (count < kMaxProjectiles && p.Projectiles[count] != 0) ++count;

  // 6. Histograms of every implanted species.
  for (int i = 0; i < count; ++i) {
    const int species = p.Projectiles[i];
    MaybeError error = Results.Histograms[species].Initialize(p.RareEvent, p.MaxDepth, p.Dose);
    if (error) Fatal(*error);
    Results.Histograms3D[species].Clear();
  }

  // 7. No split depths: no energy criterion for splitting either. The histogram asked is the
  // first implanted species' (the default projectile when the list is empty): a histogram that
  // this simulation does not fill says nothing about its rare-event level.
  if (Results.Histograms[p.Projectiles[0]].Zones == 0) p.pE = 0.0;

  // 8. Real ions per simulated ion, window copies and the per-simulation counters.
  p.EffectiveWeight = p.Dose * p.ImplantationArea /
                      (static_cast<unsigned>(p.NumberOfImplants) * kAngstrom2PerCm2);
  p.WinACopy = p.WinA;
  p.WinBCopy = p.WinB;
  Results.IonCounter = 1;
  Results.IonsAtCopyCap = 0;
  Results.TotalCollisions = 0;
  Results.FinishedParticles = 0;
  Transport.CandidateCount = 0;
  Transport.Reorientations = 0;
  Results.PathSum = 0.0L;
  Transport.Engine.Partners.Total = 0.0L;
  Results.SimulationStart = std::chrono::steady_clock::now();

  // 9. Damage grid. The grid takes the simulation number minus one, which is 0 for the first
  // simulation: that is the 0-based simulation index.
  const MaybeError damageError = Damage.Initialize(
      p.ImplantationArea, p.LevelOfSimulation, p.RecombinationFactor, p.KinchinPeaseConstant,
      p.AmorphizationDensity * kCm3PerAngstrom3, p.CutOffEnergy, p.DisplacementEnergy, p.WinA,
      p.WinB, simulationIndex, p.PreviousDamageFile, Messages.Out);
  if (damageError) Fatal(*damageError);

  // 10. Header of the per-ion listing, whose lines use fixed notation with 4 decimals.
  PrintSimulationHeader(std::cout, p);
  std::cout << std::fixed << std::setprecision(4);
}
