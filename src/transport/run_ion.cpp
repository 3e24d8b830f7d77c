// The ion trajectory loop: launches one ion (entry point, direction, energy spread, the atoms of
// a molecular ion, a random grain of a polycrystalline layer) and follows it, and with
// LevelOfSimulation above 1 the recoil cascade it starts, step by step until nothing moves.

#include <cmath>
#include <cstdint>
#include <sstream>

#include "damage/damage3d.h"
#include "results/histogram.h"
#include "run/simulation.h"
#include "support/fatal.h"
#include "target/target_builder.h"

namespace {

// Entry point folded into the cell around the origin: the remainder of the cell, then the fold
// onto [-L/2, L/2].
double FoldEntry(double x, double L, double h) {
  return Target::FoldCoordinate(std::fmod(x, L), L, h);
}

double SiteDistance(const LatticeSite& s, const Vector3D& r) { return (s.R - r).Norm(); }

// Site of the crystal's working list nearest to r (the first of equal distances).
LatticeSite NearestSite(const Crystal& crystal, const Vector3D& r) {
  return crystal.Sites().FindMin(SiteDistance, r);
}

}  // namespace

void Simulation::RunIon() {
  Parameters& p = Params;
  Crystal& crystal = CurrentCrystal;

  // Launch.
  FinishedList.Clear();
  Engine.Visited.Clear();

  // Direction around the beam (a direction given by Miller indices need not be a unit vector).
  p.SampledDirection = p.DIR.Normalized();
  SampleBeamDirection(Random, p.SampledDirection, p.DivType, p.Divergence);
  const Vector3D dir = p.SampledDirection;

  // Entry point: one unit back along the direction from a random point of the window.
  if (p.Randomize != 0) {
    const double u1 = Random.Uniform();
    const double u2 = Random.Uniform();
    p.POS = Vector3D(0.0 - dir.x, u1 * p.WinBCopy - dir.y, u2 * p.WinACopy - dir.z);
  }
  const Vector3D folded(FoldEntry(p.POS.x, crystal.Cell.x, Engine.HalfCell.x),
                        FoldEntry(p.POS.y, crystal.Cell.y, Engine.HalfCell.y),
                        FoldEntry(p.POS.z, crystal.Cell.z, Engine.HalfCell.z));

  // Energy spread.
  if (p.EnergyPercentage != 0.0) p.EnergySigma = p.ENERGY * p.EnergyPercentage * 0.01;
  double E = p.ENERGY;
  if (p.EnergySpread == 1) {
    E = p.ENERGY + (Random.Uniform() - 0.5) * p.EnergySigma;
  } else if (p.EnergySpread == 2) {
    // Gaussian deviate by the polar method; a point exactly at the centre is drawn again.
    double a, b, s;
    do {
      a = 2.0 * Random.Uniform() - 1.0;
      b = 2.0 * Random.Uniform() - 1.0;
      s = a * a + b * b;
    } while (!(s < 1.0) || s == 0.0);
    E = p.ENERGY + p.EnergySigma * a * std::sqrt(-2.0 * std::log(s) / s);
  }

  // The atoms of the projectile, each with its share of the energy, at the same entry point.
  Particle ion;
  ion.Sublattice = 0;
  ion.R = folded;
  ion.Species2 = 0;
  ion.Fraction1 = 1.0;
  ion.Abs = ion.Org = p.POS;
  ion.Dir = dir.Normalized();
  ion.Ghi = p.GhiLimit;
  ion.ImpactParameter = 0.0;
  ion.Status = kProjectile;
  ion.ReservedLoss = 0.0;
  ion.DepthSplits = ion.EnergySplits = 0;
  ion.Weight = p.EffectiveWeight;
  auto launch = [&](int species, double energy) {
    ion.Species = ion.Species1 = static_cast<std::uint8_t>(species);
    ion.Energy = energy;
    ActiveList.InsertAt(1, ion);
    CurrentParticle = ion;
  };
  if (p.Projectiles[0] == 0) {
    launch(p.DefaultProjectile, E);
    p.Projectiles[0] = p.DefaultProjectile;
  } else {
    int count = 0;
    double mass = 0.0;
    while (count < kMaxProjectiles && p.Projectiles[count] != 0) {
      mass += Engine.Species.W[p.Projectiles[count]];
      ++count;
    }
    p.ProjectileCount = count;
    p.ProjectileMass = mass;
    for (int i = 0; i < count; ++i) {
      const int species = p.Projectiles[i];
      launch(species, E * Engine.Species.W[species] / mass);
    }
  }

  // A random grain orientation per ion, centred on the site nearest to the entry point.
  const bool grain = p.CurrentLayer.Amorphous == kPolycrystalline;
  const int grainLayer = Engine.ParticleLayer.Index;
  Matrix3 grainRotation;
  if (grain) {
    grainRotation = RandomRotation(Random);
    crystal.Nearest = NearestSite(crystal, CurrentParticle.R);
    CurrentParticle.R -= crystal.Nearest.R;
    ActiveList.Front() = CurrentParticle;
    crystal.Rotate(grainRotation);
  }
  p.Rotated = 0;

  // A random lattice orientation about the site nearest to the particle (the last search's
  // nearest site when it found no candidate): the particle keeps its place relative to that site.
  auto reorient = [&]() {
    const Matrix3 M = RandomRotation(Random);
    if (p.CandidateCount != 0) crystal.Nearest = NearestSite(crystal, CurrentParticle.R);
    CurrentParticle.R -= crystal.Nearest.R;
    ActiveList.Front() = CurrentParticle;
    crystal.Rotate(M);
    ++Reorientations;
  };

  // An amorphous-pocket orientation lasts one step; then the crystal returns to its reference
  // orientation, or in the ion's grain to the grain's.
  auto endPocket = [&]() {
    if (p.Rotated) {
      if (grain && Engine.ParticleLayer.Index == grainLayer) {
        crystal.Rotate(grainRotation);
      } else {
        crystal.Restore();
      }
      p.Rotated = 0;
    }
  };

  // Step loop.
  while (!ActiveList.Empty()) {
    CurrentParticle = ActiveList.Front();
    CurrentSpecies = CurrentParticle.Species;
    const std::uint32_t collisionsBefore = CurrentParticle.Collisions;
    const std::uint32_t flightsBefore = CurrentParticle.FreeFlights;

    // Only the ion's own atoms are followed at level 1: recoils go once the ion has finished.
    if (p.LevelOfSimulation == 1 && CurrentParticle.Status != kProjectile) {
      ActiveList.Clear();
      crystal.Restore();
      return;
    }

    // Rare-event splitting of the ion.
    if (CurrentParticle.Status == kProjectile && CurrentSpecies >= 1 &&
        CurrentSpecies < kHistogramSlots) {
      Histograms[CurrentSpecies].Split(CurrentParticle, ActiveList, p.pE, p.ENERGY, p.pX,
                                       p.REType);
    }

    // Amorphous pocket in the damaged crystal: a random lattice orientation for this step. Not
    // in an amorphous layer: it is re-oriented below anyway, and ending the pocket would restore
    // its lattice to the reference orientation, a crystal, for the flights that follow (As
    // 100 keV: Rp 69 nm without damage, 57 nm at 1e13 cm^-2).
    const double u = Random.Uniform();
    const Vector3D position = CrystalFrame * CurrentParticle.Abs;
    double fraction = 0.0;
    if (Damage.AmorphousFraction(position, &fraction) && u < fraction &&
        p.NearestP2 < crystal.MeanRadius2 && p.CurrentLayer.Amorphous != kAmorphousLayer) {
      reorient();
      p.Rotated = 1;
    }

    // Depth limit.
    const double depth = CrystalFrame.RowDot(0, ActiveList.Front().Abs);
    if (depth > p.MaxDepth) {
      Particle& head = ActiveList.Front();
      head.Status = kIonNotFollowed;
      FinishedList.Add(head);
      ActiveList.Delete(1);
      endPocket();  // also when the step ends here
      continue;
    }

    // Layer change.
    const Layer& layer = p.CurrentLayer;
    if (FrontSurface < depth && depth < BackSurface && (depth < layer.XMin || depth > layer.XMax)) {
      const LayerAtDepth found = FindLayerAt(depth, p.Layers, Crystals);
      if (found.index < 0) {
        std::ostringstream msg;
        msg << "MAIN.CPP: No layers found at " << position << "\n";
        Fatal(405, msg.str());
      }
      endPocket();  // the pocket orientation belongs to the crystal being left
      p.CurrentLayer = *found.layer;
      crystal = *found.crystal;  // shares the stored crystal's sites
      Engine.SetCell(crystal.Cell);
      Engine.ParticleLayer = {found.index, p.RS0[found.index]};
    }

    // Amorphous layer: a new random orientation whenever the last search passed close to a site.
    if (p.CurrentLayer.Amorphous == kAmorphousLayer && p.NearestP2 < crystal.MeanRadius2) {
      reorient();
    }

    // Partner search, then a collision step or a free flight.
    p.CandidateCount = crystal.FindPartners(Engine, CurrentParticle, &p.NearestP2, Random,
                                            FrontSurface, BackSurface);
    ActiveList.Front() = CurrentParticle;
    const EDT& density = *crystal.Density3D;
    if (p.CandidateCount != 0 && Engine.Candidates.Front().Species != 0) {
      if (Engine.CollisionStep(FinishedList, ActiveList, Collider, density, p.CurrentLayer,
                               Damage) == -1) {
        Engine.IncrementPosition(FinishedList, ActiveList, FrontSurface, BackSurface, density);
      }
    } else {
      Engine.IncrementPosition(FinishedList, ActiveList, FrontSurface, BackSurface, density);
    }
    Engine.Candidates.Clear();

    // Iteration limits of a particle that is still moving.
    if (!Engine.LastFinished &&
        (collisionsBefore > static_cast<unsigned>(p.MaxIterationsPerImplant) ||
         flightsBefore > static_cast<unsigned>(p.FreeFlightLimit))) {
      Particle& head = ActiveList.Front();
      head.Status = head.Status == kProjectile ? kIonNotFollowed : kNotFollowed;
      FinishedList.Add(head);
      ActiveList.Delete(1);
    }

    endPocket();
  }
}
