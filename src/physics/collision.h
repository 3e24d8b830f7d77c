#pragma once
// Binary collision step: one moving particle (the projectile) and one resting atom (the
// candidate recoil). The outcome of the collision comes from the pair's scattering table; this
// step supplies the geometry (impact parameter, distance of closest approach along the flight
// line) and turns the tabulated asymptotes into positions, a recoil direction and energies.
//
// Units: energies in eV, lengths in Angstrom, masses in amu.

#include "physics/scattering_tables.h"
#include "support/list.h"
#include "support/physical_constants.h"
#include "target/species.h"

// Atomic number and mass of every species number, copied from the atom list once at set-up so
// that the step loop never walks the list (entry 0 unused).
struct SpeciesConstants {
  double Z[kMaxAtoms + 1] = {};
  double W[kMaxAtoms + 1] = {};  // [amu]

  void Fill(const List<Atom>& atoms);
};

class Collision {
 public:
  // Lengths and momentum components smaller than phys::kRoundOff are taken as zero.
  static double ZeroIfTiny(double v) {
    return v < phys::kRoundOff && v > -phys::kRoundOff ? 0.0 : v;
  }
  static constexpr double kBehindDistance = 1e-5;  // distance taken for a target behind [A]
  static constexpr double kHeadOn = 1e-7;          // impact parameter of a head-on collision [A]

  // Scratch record of the last collision.
  double E = 0.0;  // projectile energy [eV]
  double A = 0.0;  // distance of the target along the flight line [Angstrom]
  double p = 0.0;  // impact parameter [Angstrom]
  Vector3D T;      // target position
  Vector3D P;      // projectile position
  Vector3D u;      // projectile direction
  Vector3D d;      // T - P
  int IonSpecies = 0;
  int TargetSpecies = 0;
  double Reserved5 = 0.0;
  double Reserved6 = 0.0;

  TBL Tables;                // scattering tables of every ordered species pair
  SpeciesConstants Species;  // masses used for the recoil momentum

  // Scatters `ion` on `target`.
  // ion: reads Species, R, Dir, Energy; writes R (turning point), Energy (eV after the
  // collision) and ImpactParameter.
  // target: reads Species and R; writes R (start of the recoil path), Dir (recoil momentum in
  // units of the projectile momentum), Energy (transferred energy as a fraction of the
  // projectile energy), Ghi (distance along the flight line to the projectile's turning point),
  // ImpactParameter and ReservedLoss.
  // minShift is lowered to that turning distance when it is smaller; sum5 and sum6 receive the
  // two reserved table outputs. An energy or impact parameter beyond the table ends the run
  // (status 407).
  void Collide(Particle& ion, Particle& target, double* minShift, double* sum5, double* sum6);
};
