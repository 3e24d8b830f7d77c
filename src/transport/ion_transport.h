#pragma once
// Following one ion through the target: launch (entry point, direction, energy spread, the atoms
// of a molecular ion, a random grain of a polycrystalline layer), then step after step until
// nothing moves: at each step the particle at the head of the moving list meets the damaged
// crystal (an amorphous pocket), the depth limit, the layer it is in, and then either collides
// with its partners or flies free. With LevelOfSimulation above 1 the recoils the ion sets moving
// are followed in the same way.
//
// The run layer drives these steps (RunIon) and adds the rare-event splitting of the ion
// between NextParticle and TransportStep.

#include "damage/damage3d.h"
#include "input/parameters.h"
#include "physics/collision.h"
#include "support/error.h"
#include "support/list.h"
#include "support/random.h"
#include "support/vector3d.h"
#include "target/crystal.h"
#include "target/species.h"
#include "transport/target.h"

// What the transport of ions works on: the target's crystals and surfaces, the particles of the
// ion being followed, the engine and the binary collision.
struct IonTransport {
  // Target, built by Setup.
  List<Crystal> Crystals;  // one per layer, in layer order
  double FrontSurface = 1e10;
  double BackSurface = -1e10;
  Crystal CurrentCrystal;  // copy of the crystal of the layer the particle is in
  Layer CurrentLayer;      // copy of that layer (the first layer after Setup)

  // The ion launched last: the width of its energy spread (EnergySigma, or EnergyPercentage of
  // ENERGY when that is given) [eV], the number of atoms of the projectile (also counted by
  // BeginSimulation) and their summed mass [amu].
  double EnergySigma = 0.0;
  int ProjectileCount = 1;
  double ProjectileMass = 0.0;

  // Particles of the ion being followed.
  List<Particle> ActiveList;    // still moving; the head is the one being followed
  List<Particle> FinishedList;  // stopped, left or abandoned
  Particle CurrentParticle;     // working copy of the head during one step
  int CurrentSpecies = 1;       // species of the particle being followed or entered

  // What one step leaves for the next (kept from ion to ion, as the crystal is).
  int CandidateCount = 0;   // partners found by the last search (reset by BeginSimulation)
  double NearestP2 = 1e10;  // squared lateral distance of the nearest candidate [A^2]
  int Rotated = 0;          // the crystal has an amorphous-pocket orientation for this step

  // Transport engine: collision steps and free flights, and the binary collision with the
  // scattering tables of every species pair (loaded by Setup in the processes that transport).
  Target Engine;
  Collision Collider;

  // Random lattice orientations taken in this simulation (reset by BeginSimulation).
  int Reorientations = 0;
};

// The grain of a polycrystalline layer in which an ion starts: a random orientation per ion,
// which the crystal returns to after an amorphous pocket while the particle stays in that layer.
struct IonGrain {
  bool Active = false;  // the ion entered a polycrystalline layer
  int Layer = 0;        // index of that layer
  Matrix3 Rotation;
};

// Clears the last ion's particles and puts the atoms of a new ion at the head of the moving
// list: direction around the beam, entry point, energy with its spread, each atom of the
// projectile with its share of the energy. Returns the grain the ion starts in.
IonGrain LaunchIon(IonTransport& ion, const Parameters& p, RandomGenerator& random);

// Width of the energy spread of a beam of `energy` [eV]: EnergyPercentage of it when that is
// given, otherwise EnergySigma.
double EnergySpreadWidth(double energy, const Parameters& p);

// Makes the head of the moving list the particle followed in this step. False when the ion is
// done: nothing moves any more, or at level 1 the ion's atoms have all finished (its recoils are
// dropped and the crystal goes back to its reference orientation).
bool NextParticle(IonTransport& ion, const Parameters& p);

// The first allocation failure (status 302) of the lists that grow while an ion is followed:
// its particles, the partner candidates, the partners struck, the sites visited, the nearby
// atoms; or none. An addition that failed left its list as it was. TransportStep returns it at
// the end of the step; the run layer checks it once more when an ion ends, for a launch that
// could not enter the ion's atoms.
[[nodiscard]] MaybeError ParticleListError(const IonTransport& ion);

// One step of the particle taken by NextParticle: the amorphous pocket of the damaged crystal,
// the depth limit, a change of layer, a new orientation in an amorphous layer, then a collision
// step with the partners found or a free flight, and the iteration limits. Deposits go to
// `damage`. A depth inside the target where no layer lies is an error (status 405): the step
// ends there. So does a table that failed during the collision step or flight (the first error
// the scattering, stopping or local-loss tables recorded, e.g. a table that cannot be built or
// written, a lookup outside the tables): the step returns it after that move. A list of the ion
// that could not grow (ParticleListError) is returned at the end of the step.
[[nodiscard]] MaybeError TransportStep(IonTransport& ion, const Parameters& p,
                                       RandomGenerator& random, Damage3D& damage,
                                       const IonGrain& grain);
