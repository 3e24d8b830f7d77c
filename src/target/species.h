#pragma once
// Lattice sites and moving particles, their status codes, and the thermal vibration set-up
// (Debye amplitudes and the table of Gaussian deviates).

#include <cstdint>
#include <iosfwd>

#include "input/target_description.h"
#include "support/list.h"
#include "support/vector3d.h"

// One atom position of a crystal block, possibly shared by two species.
struct LatticeSite {
  std::uint8_t Species = 0;     // species on the site now (moving particle: its own species)
  std::uint8_t Sublattice = 0;  // basis atom the site was generated from, from 0; 0 for an ion
  Vector3D R;                   // position [Angstrom] (moving particle: folded into the cell)
  std::uint8_t Species1 = 0;    // first species of the site
  std::uint8_t Species2 = 0;    // second species of a mixed site
  double Fraction1 = 1.0;       // probability that the site holds Species1

  LatticeSite() = default;
  LatticeSite(int species, int sublattice, double x, double y, double z, int species2,
              double fraction1);
  bool operator==(const LatticeSite& o) const {
    return R.x == o.R.x && R.y == o.R.y && R.z == o.R.z && Species == o.Species;
  }
};

// "[14]\tR   ( x, y, z )"
std::ostream& operator<<(std::ostream& os, const LatticeSite& s);

// Status codes of a particle.
enum ParticleStatus : int {
  kLatticeAtom = 0,
  kProjectile = 1,
  kVacancy = 2,
  kInterstitial = 3,
  kSecondaryProjectile = 4,
  kSputtered = 5,
  kBackScattered = 6,
  kImplantedIon = 7,
  kOutsideIon = 8,
  kIonNotFollowed = 9,
  kNotFollowed = 10,
  kOutsideAtom = 11,
  kPhononExcited = 12,
};

// Names printed for the status codes, in fixed 20-character slots indexed by the code.
extern const char StatusNames[13][20];
const char* StatusName(int status);

// A moving or stopped atom: the implanted ion, a recoil, or a lattice atom considered as a
// collision partner.
struct Particle : LatticeSite {
  Vector3D Abs;                  // absolute position in crystal axes [Angstrom]
  Vector3D Org;                  // launch point (ion) or site before being struck (recoil)
  Vector3D Dir{1.0, 0.0, 0.0};   // unit direction of motion
  double Energy = 0.0;           // kinetic energy [eV]
  double Ghi = 0.0;              // forward distance already swept by the collision front [Angstrom]
  double ImpactParameter = 0.0;  // impact parameter of the last collision [Angstrom]
  int Status = kLatticeAtom;
  double ReservedLoss = 0.0;
  std::int16_t DepthSplits = 0;   // rare-event splits by depth / path length, counting up
  std::int16_t EnergySplits = 0;  // rare-event splits by energy, counting down
  double Weight = 1.0;            // statistical weight [real ions]
  std::uint32_t Collisions = 0;   // collision steps undergone
  std::uint32_t FreeFlights = 0;  // consecutive free flights since the last collision
  double PathLength = 0.0;        // path travelled [Angstrom]
  double TimeRef = 0.0;           // launch or emission time [s]
  double Time = 0.0;              // elapsed flight time [s]
  double MeanLateral = 0.0;       // time-weighted mean of Weight * lateral distance [Angstrom]
  double MaxLateral = 0.0;        // largest lateral distance reached [Angstrom]
};

// Site line, energy, direction, positions, Ghi, status name, two empty lines.
std::ostream& operator<<(std::ostream& os, const Particle& p);

// Magnitudes of standard normal deviates, the kGaussTableSize entries a thermal displacement
// draws from: entry k is the upper-tail quantile of p = 0.5 - k * 0.5/2048.5 (made on first use).
constexpr int kGaussTableSize = 2048;
const double* GaussTable();

// Thermal r.m.s. amplitude [Angstrom] per species number (index 1 upward).
using VibrationAmplitudes = double[kMaxAtoms + 1];

// Sets TAmp of every species with a Debye temperature, and its entry of `amplitudes`, from the
// Debye model at temperature T [K] (T < 0: no vibration at all).
void InitThermalVibrations(List<Atom>& atoms, double T, VibrationAmplitudes& amplitudes);

// r.m.s. amplitude [Angstrom] of one species at temperature T from the Debye model.
double DebyeAmplitude(double TDebye, double W, double T);
