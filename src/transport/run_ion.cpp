// The ion trajectory loop's steps: launching an ion and following its particles step by step
// (see ion_transport.h).

#include <cmath>
#include <cstdint>
#include <sstream>

#include "support/error.h"
#include "target/target_builder.h"
#include "transport/ion_transport.h"
#include "transport/partners.h"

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

// Direction of the ion around the beam (a direction given by Miller indices need not be a unit
// vector).
Vector3D SampleIonDirection(const Parameters& p, RandomGenerator& random) {
  Vector3D sampled = p.DIR.Normalized();
  SampleBeamDirection(random, sampled, p.DivType, p.Divergence);
  return sampled;
}

// Entry point of the ion [Angstrom]: one unit back along the direction from a random point of
// the window (with Randomize; otherwise POS as given).
Vector3D SampleEntryPoint(const Parameters& p, RandomGenerator& random, const Vector3D& dir) {
  if (p.Randomize == 0) return p.POS;
  const double u1 = random.Uniform();
  const double u2 = random.Uniform();
  return Vector3D(0.0 - dir.x, u1 * p.WinBCopy - dir.y, u2 * p.WinACopy - dir.z);
}

// Energy of the ion [eV]: the beam energy, uniform over the width `sigma` (EnergySpread 1) or
// Gaussian with deviation `sigma` (EnergySpread 2) around it.
double SampleIonEnergy(const Parameters& p, double sigma, RandomGenerator& random) {
  if (p.EnergySpread == 1) return p.ENERGY + (random.Uniform() - 0.5) * sigma;
  if (p.EnergySpread != 2) return p.ENERGY;
  // Gaussian deviate by the polar method; a point exactly at the centre is drawn again.
  double a, b, s;
  do {
    a = 2.0 * random.Uniform() - 1.0;
    b = 2.0 * random.Uniform() - 1.0;
    s = a * a + b * b;
  } while (!(s < 1.0) || s == 0.0);
  return p.ENERGY + sigma * a * std::sqrt(-2.0 * std::log(s) / s);
}

// The atoms of the projectile at the same entry point (`folded` in the cell, `entry` absolute),
// each with its share of the energy E by mass; the last one entered is the head.
void EnterProjectileAtoms(IonTransport& ion, const Parameters& p, const Vector3D& entry,
                          const Vector3D& folded, const Vector3D& dir, double E) {
  Particle atom;
  atom.Sublattice = 0;
  atom.R = folded;
  atom.Species2 = 0;
  atom.Fraction1 = 1.0;
  atom.Abs = atom.Org = entry;
  atom.Dir = dir.Normalized();
  atom.Ghi = p.GhiLimit;
  atom.ImpactParameter = 0.0;
  atom.Status = kProjectile;
  atom.ReservedLoss = 0.0;
  atom.DepthSplits = atom.EnergySplits = 0;
  atom.Weight = p.EffectiveWeight;
  auto enter = [&](int species, double energy) {
    atom.Species = atom.Species1 = static_cast<std::uint8_t>(species);
    atom.Energy = energy;
    ion.ActiveList.InsertAt(1, atom);
    ion.CurrentParticle = atom;
  };
  const double* W = ion.Engine.Species.W;
  // BeginSimulation puts the default projectile into an empty first slot; before any simulation
  // has begun, an empty list stands for one atom of it, with the whole energy.
  if (p.Projectiles[0] == 0) {
    ion.ProjectileCount = 1;
    ion.ProjectileMass = W[p.DefaultProjectile];
    enter(p.DefaultProjectile, E);
    return;
  }
  int count = 0;
  double mass = 0.0;
  while (count < kMaxProjectiles && p.Projectiles[count] != 0) {
    mass += W[p.Projectiles[count]];
    ++count;
  }
  ion.ProjectileCount = count;
  ion.ProjectileMass = mass;
  for (int i = 0; i < count; ++i) {
    const int species = p.Projectiles[i];
    enter(species, E * W[species] / mass);
  }
}

// Turns the crystal to `rotation` about the site nearest to the particle: the particle keeps its
// place relative to that site.
void RotateAboutNearestSite(IonTransport& ion, const Matrix3& rotation) {
  Crystal& crystal = ion.CurrentCrystal;
  ion.CurrentParticle.R -= crystal.Nearest.R;
  ion.ActiveList.Front() = ion.CurrentParticle;
  crystal.Rotate(rotation);
}

// A random lattice orientation about the site nearest to the particle (the last search's nearest
// site when it found no candidate).
void Reorient(IonTransport& ion, RandomGenerator& random) {
  const Matrix3 M = RandomRotation(random);
  Crystal& crystal = ion.CurrentCrystal;
  if (ion.CandidateCount != 0) crystal.Nearest = NearestSite(crystal, ion.CurrentParticle.R);
  RotateAboutNearestSite(ion, M);
  ++ion.Reorientations;
}

// An amorphous-pocket orientation lasts one step; then the crystal returns to its reference
// orientation, or in the ion's grain to the grain's.
void EndPocket(IonTransport& ion, const IonGrain& grain) {
  if (!ion.Rotated) return;
  if (grain.Active && ion.Engine.ParticleLayer.Index == grain.Layer) {
    ion.CurrentCrystal.Rotate(grain.Rotation);
  } else {
    ion.CurrentCrystal.Restore();
  }
  ion.Rotated = 0;
}

// Amorphous pocket in the damaged crystal: a random lattice orientation for this step, with the
// probability the damage at the particle's place gives, when the last search passed close to a
// site. Not in an amorphous layer: it is re-oriented anyway, and ending the pocket would restore
// its lattice to the reference orientation, a crystal, for the flights that follow (As 100 keV:
// Rp 69 nm without damage, 57 nm at 1e13 cm^-2). The random number is drawn at every step.
void EnterAmorphousPocket(IonTransport& ion, RandomGenerator& random, Damage3D& damage,
                          const Vector3D& position) {
  const double u = random.Uniform();
  double fraction = 0.0;
  if (damage.AmorphousFraction(position, &fraction) && u < fraction &&
      ion.NearestP2 < ion.CurrentCrystal.MeanRadius2 &&
      ion.CurrentLayer.Amorphous != kAmorphousLayer) {
    Reorient(ion, random);
    ion.Rotated = 1;
  }
}

// Moves the head of the moving list to the finished list with `status`.
void FinishHead(IonTransport& ion, int status) {
  Particle& head = ion.ActiveList.Front();
  head.Status = status;
  ion.FinishedList.Add(head);
  ion.ActiveList.Delete(1);
}

// The particle at `depth` has left the layer it was in: the crystal, engine cell and stopping
// layer of the layer it is in now. No layer there is a broken target (status 405).
MaybeError ChangeLayer(IonTransport& ion, const Parameters& p, const IonGrain& grain,
                       double depth, const Vector3D& position) {
  const LayerAtDepth found = FindLayerAt(depth, p.Layers, ion.Crystals);
  if (found.index < 0) {
    std::ostringstream msg;
    msg << "MAIN.CPP: No layers found at " << position << "\n";
    return Error{405, msg.str()};
  }
  EndPocket(ion, grain);  // the pocket orientation belongs to the crystal being left
  ion.CurrentLayer = *found.layer;
  ion.CurrentCrystal = *found.crystal;  // shares the stored crystal's sites
  ion.Engine.SetCell(ion.CurrentCrystal.Cell);
  ion.Engine.ParticleLayer = {found.index, p.RS0[found.index]};
  return std::nullopt;
}

// Partner search, then a collision step with the partners found, or a free flight when there
// are none (or none survives the collision step's selection).
void CollideOrFly(IonTransport& ion, RandomGenerator& random, Damage3D& damage) {
  Target& engine = ion.Engine;
  Crystal& crystal = ion.CurrentCrystal;
  ion.CandidateCount = FindPartners(crystal, engine, ion.CurrentParticle, &ion.NearestP2, random,
                                    ion.FrontSurface, ion.BackSurface);
  ion.ActiveList.Front() = ion.CurrentParticle;
  const EDT& density = *crystal.Density3D;
  if (ion.CandidateCount == 0 || engine.Candidates.Front().Species == 0 ||
      engine.CollisionStep(ion.FinishedList, ion.ActiveList, ion.Collider, density,
                           ion.CurrentLayer, damage) == -1) {
    engine.IncrementPosition(ion.FinishedList, ion.ActiveList, ion.FrontSurface, ion.BackSurface,
                             density);
  }
  engine.Candidates.Clear();
}

// The error a table recorded during a step (the scattering tables', the stopping tables', the
// local-loss tables'), or none. A lookup that failed returned a harmless value and the step went
// on: the ion loop ends the run with the error at the end of the step.
[[gnu::cold]] MaybeError RecordedTableError(const IonTransport& ion) {
  if (ion.Collider.Tables.FirstError) return ion.Collider.Tables.FirstError;
  if (ion.Engine.StoppingTables.FirstError) return ion.Engine.StoppingTables.FirstError;
  return ion.Engine.LocalTables.FirstError;
}

// Calls f on each list of particles or partners that grows during transport, in the order in
// which their failures are reported.
template <typename F>
void ForEachGrowingList(const IonTransport& ion, F&& f) {
  const Target& engine = ion.Engine;
  f(ion.ActiveList);
  f(ion.FinishedList);
  f(engine.Candidates);
  f(engine.Collided);
  f(engine.Visited);
  f(engine.NearbyAtoms);
}

// Whether one of those lists could not grow (no memory): one test of each list's kept failure
// per step.
bool ParticleListFailed(const IonTransport& ion) {
  bool failed = false;
  ForEachGrowingList(ion, [&](const auto& list) { failed |= list.AllocationFailed(); });
  return failed;
}

// The end of a step: the pocket orientation ends, and a list that could not grow ends the run
// (the particle it lost would falsify the results).
MaybeError EndStep(IonTransport& ion, const IonGrain& grain) {
  EndPocket(ion, grain);
  if (ParticleListFailed(ion)) return ParticleListError(ion);
  return std::nullopt;
}

}  // namespace

[[gnu::cold]] MaybeError ParticleListError(const IonTransport& ion) {
  MaybeError first;
  ForEachGrowingList(ion, [&](const auto& list) {
    if (!first) first = list.AllocationError();
  });
  return first;
}

double EnergySpreadWidth(double energy, const Parameters& p) {
  return p.EnergyPercentage != 0.0 ? energy * p.EnergyPercentage * 0.01 : p.EnergySigma;
}

IonGrain LaunchIon(IonTransport& ion, const Parameters& p, RandomGenerator& random) {
  ion.FinishedList.Clear();
  ion.Engine.Visited.Clear();

  const Vector3D dir = SampleIonDirection(p, random);
  const Vector3D entry = SampleEntryPoint(p, random, dir);
  const Vector3D& cell = ion.CurrentCrystal.Cell;
  const Vector3D& half = ion.Engine.HalfCell;
  const Vector3D folded(FoldEntry(entry.x, cell.x, half.x), FoldEntry(entry.y, cell.y, half.y),
                        FoldEntry(entry.z, cell.z, half.z));
  ion.EnergySigma = EnergySpreadWidth(p.ENERGY, p);
  const double E = SampleIonEnergy(p, ion.EnergySigma, random);
  EnterProjectileAtoms(ion, p, entry, folded, dir, E);

  // A random grain orientation per ion, centred on the site nearest to the entry point.
  IonGrain grain;
  grain.Active = ion.CurrentLayer.Amorphous == kPolycrystalline;
  grain.Layer = ion.Engine.ParticleLayer.Index;
  if (grain.Active) {
    grain.Rotation = RandomRotation(random);
    ion.CurrentCrystal.Nearest = NearestSite(ion.CurrentCrystal, ion.CurrentParticle.R);
    RotateAboutNearestSite(ion, grain.Rotation);
  }
  ion.Rotated = 0;
  return grain;
}

bool NextParticle(IonTransport& ion, const Parameters& p) {
  if (ion.ActiveList.Empty()) return false;
  ion.CurrentParticle = ion.ActiveList.Front();
  ion.CurrentSpecies = ion.CurrentParticle.Species;
  // Only the ion's own atoms are followed at level 1: recoils go once the ion has finished.
  if (p.LevelOfSimulation == 1 && ion.CurrentParticle.Status != kProjectile) {
    ion.ActiveList.Clear();
    ion.CurrentCrystal.Restore();
    return false;
  }
  return true;
}

MaybeError TransportStep(IonTransport& ion, const Parameters& p, RandomGenerator& random,
                         Damage3D& damage, const IonGrain& grain) {
  const std::uint32_t collisionsBefore = ion.CurrentParticle.Collisions;
  const std::uint32_t flightsBefore = ion.CurrentParticle.FreeFlights;

  const Vector3D position = ion.Engine.CrystalFrame * ion.CurrentParticle.Abs;
  EnterAmorphousPocket(ion, random, damage, position);

  // Depth limit: the particle is no longer followed (the pocket ends with the step here too).
  const double depth = ion.Engine.CrystalFrame.RowDot(0, ion.ActiveList.Front().Abs);
  if (depth > p.MaxDepth) {
    FinishHead(ion, kIonNotFollowed);
    return EndStep(ion, grain);
  }

  const Layer& layer = ion.CurrentLayer;
  if (ion.FrontSurface < depth && depth < ion.BackSurface &&
      (depth < layer.XMin || depth > layer.XMax)) {
    MaybeError error = ChangeLayer(ion, p, grain, depth, position);
    if (error) return error;
  }

  // Amorphous layer: a new random orientation whenever the last search passed close to a site.
  if (ion.CurrentLayer.Amorphous == kAmorphousLayer &&
      ion.NearestP2 < ion.CurrentCrystal.MeanRadius2) {
    Reorient(ion, random);
  }

  CollideOrFly(ion, random, damage);
  if (ion.Collider.Tables.FirstError || ion.Engine.StoppingTables.FirstError ||
      ion.Engine.LocalTables.FirstError) {
    return RecordedTableError(ion);
  }

  // Iteration limits of a particle that is still moving.
  if (!ion.Engine.LastFinished &&
      (collisionsBefore > static_cast<unsigned>(p.MaxIterationsPerImplant) ||
       flightsBefore > static_cast<unsigned>(p.FreeFlightLimit))) {
    FinishHead(ion, ion.ActiveList.Front().Status == kProjectile ? kIonNotFollowed : kNotFollowed);
  }
  return EndStep(ion, grain);
}
