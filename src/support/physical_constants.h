#pragma once
// Physical constants, CODATA 2018 recommended values (E. Tiesinga, P. J. Mohr, D. B. Newell and
// B. N. Taylor, Rev. Mod. Phys. 93, 025010 (2021); https://physics.nist.gov/constants), and the
// unit factors the program forms from them. The elementary charge, the Planck constant and the
// Boltzmann constant are exact in the SI since 2019. Units inside the program: eV, Angstrom, amu,
// s; velocities in atomic units (the Bohr velocity) inside the stopping models.

namespace phys {

constexpr double kElementaryCharge = 1.602176634e-19;      // e [C], exact
constexpr double kAtomicMassUnit = 1.66053906660e-27;      // amu [kg]
constexpr double kCoulombConstant = 8.9875517923e9;        // 1 / (4 pi eps0) [N m^2 / C^2]
constexpr double kBohrRadius = 0.529177210903;             // a0 [Angstrom]
constexpr double kBohrVelocity = 2.18769126364e6;          // alpha c, the atomic unit of speed [m/s]
constexpr double kHartreeEnergy = 27.211386245988;         // [eV]
constexpr double kReducedPlanck = 1.054571817e-34;         // hbar [J s], exact
constexpr double kBoltzmann = 1.380649e-23;                // k_B [J/K], exact

constexpr double kJouleToEV = 1.0 / kElementaryCharge;     // [eV per J]
constexpr double kBohrPerAngstrom = 1.0 / kBohrRadius;     // [bohr per Angstrom]
// e^2 / (4 pi eps0) = 14.399645 eV Angstrom.
constexpr double kCoulombEVAngstrom = kCoulombConstant * kElementaryCharge * 1e10;
// Atomic unit of force, Hartree per bohr = 51.422067 eV/Angstrom.
constexpr double kHartreePerBohr = kHartreeEnergy / kBohrRadius;
// Squared speed in atomic units of an atom of mass M [amu] and kinetic energy E [eV] per E/M:
// v^2 = 2 E / M / v_Bohr^2, 4.031988e-5.
constexpr double kSpeedSquaredPerEVPerAmu =
    2.0 * kElementaryCharge / (kAtomicMassUnit * kBohrVelocity * kBohrVelocity);
// Derived factors that need a square root, written out (tests/support checks them against the
// constants above):
// Time [s] to fly 1 Angstrom at E [eV] with mass M [amu], times sqrt(E / M):
// sqrt(amu / (2 e)) 1e-10 m.
constexpr double kFlightTimeFactor = 7.198704623986356e-15;  // [s sqrt(eV/amu) / Angstrom]
// Root mean square one-dimensional thermal amplitude of the Debye model, to be multiplied by
// sqrt(B / (Theta_D M)): sqrt(3 hbar^2 / (amu k_B)).
constexpr double kDebyeAmplitude = 12.063424155871743;  // [Angstrom sqrt(amu K)]

// Numerical constants of the program.
constexpr double kPi = 3.14159265358979323846;
// Pi to ten digits: the beam and cut angles of an input and the collision cross sections of the
// results have always been converted with it; kept so that these stay the same to the last bit.
constexpr double kPiTenDigits = 3.141592654;
// Lengths, coordinates and direction components below this are taken as zero; it is also added to
// flight limits so that no flight has length zero [Angstrom, or relative for direction components].
constexpr double kRoundOff = 1.0862e-05;

}  // namespace phys
