#pragma once
// Generator of one scattering table: for every node of the 72 x 30 grid of projectile energies
// and impact parameters, the classical two-body trajectory of the projectile and the initially
// resting target atom is integrated step by step in time in the screened Coulomb potential of
// the pair, and the asymptotic outcome is recorded as seven numbers. SI units inside (kg, m, s,
// J); results in eV and Angstrom.
//
// The trajectory starts and ends outside the potential's range (it is cut at 4.99 Angstrom), so
// that the recorded outcome is that of the whole collision, and the time step follows the
// collision: a fixed fraction of the shorter of the times in which the separation changes by
// itself at the current relative speed and under the current relative acceleration. Near the
// closest approach of a head-on collision at MeV energies (about 1e-4 Angstrom) the step is
// therefore some 1e-4 times shorter than far out, and every node conserves energy to better than
// 1e-5 (velocity Verlet, whose energy error falls with the square of the step fraction).

#include <iosfwd>
#include <memory>
#include <string>

#include "physics/screening.h"
#include "support/physical_constants.h"
#include "support/vector3d.h"

constexpr int kEnergyCount = 72;
constexpr int kImpactCount = 30;
constexpr int kNodeValues = 7;

// Projectile energies of the table nodes [eV], twelve per decade from 10 eV. The values are part
// of the table file contract and are used exactly as listed.
extern const double EnergyGrid[kEnergyCount];
// Impact parameters of the table nodes [Angstrom], followed by a +infinity sentinel.
extern const double ImpactGrid[kImpactCount + 1];

// Outcome of one collision, in the order of the table columns.
struct ScatteringNode {
  double ProjectileShift;   // where the projectile's outgoing asymptote meets its incoming line,
                            // along the incident axis from the target's start [Angstrom]
  double RecoilShift;       // where the recoil's outgoing asymptote crosses the axis [Angstrom]
  double RecoilCos;         // cosine of the recoil angle to the incident direction
  double ProjectileEnergy;  // [eV]
  double RecoilEnergy;      // [eV]
  double Reserved5;         // always 0 [eV]
  double Reserved6;         // always 0 [Angstrom]
};

class TC {
 public:
  static constexpr double kMassUnit = phys::kAtomicMassUnit;           // [kg per amu]
  static constexpr double kElementaryCharge = phys::kElementaryCharge;  // [C]
  static constexpr double kCoulomb = phys::kCoulombConstant;  // 1/(4 pi eps0) [N m^2 / C^2]
  static constexpr double kJouleToEV = phys::kJouleToEV;
  static constexpr int kHeaderBytes = 200;
  // The projectile starts this far before the target along the incident direction, beyond the
  // potential's cut at 4.99 Angstrom [m].
  static constexpr double kStartDistance = 5e-10;
  // Time step as a fraction of the collision's own time scale (see the file comment).
  static constexpr double kStepFraction = 0.004;
  static constexpr std::size_t kBytesPerEnergy = kImpactCount * kNodeValues * sizeof(float);

  double Z1 = 0.0, Z2 = 0.0;
  double m1 = 0.0, m2 = 0.0;  // [kg]
  double p = 0.0;             // impact parameter of the current node [m]
  Matrix3 A;                  // rows: incident direction, second axis, impact-parameter axis
  Matrix3 AT;                 // its transpose
  double ScreeningLength = 0.0;  // [m]
  Vector3D rp, vp, rt, vt;       // positions [m] and velocities [m/s]
  Vector3D ap, at;               // accelerations at the current positions [m/s^2]
  double dt = 0.0;               // time step of the last step [s]
  long long steps = 0;           // steps of the last trajectory
  double K = 0.0;                         // k e^2 Z1 Z2 [J m]
  double reserved5 = 0.0, reserved6 = 0.0;  // zeroed per node, never accumulated
  std::unique_ptr<float[]> work;          // [energy][impact][value], preset to 1.0
  int count = 0;                          // energies held by `work`
  SSF ssf;                                // screening table of the pair

  // Stores atomic numbers and masses [amu], fills the pair's screening table with the function
  // of code `potentialType` and allocates the working table for `count` energies. Returns the
  // screening function's error, or status 302 when there is no memory for the working table.
  MaybeError Init(double Z1, double Z2, double M1, double M2, int count, int potentialType);
  // Computes the 30 nodes of energy i and writes its timing to `progress` (null: nowhere), each
  // text followed by as many backspaces so that the next one overwrites it.
  void ComputeIndex(int i, std::ostream* progress);
  // Writes the text table of the first `count` energies; an error (status 300) when it cannot.
  MaybeError SAVE_ASCII(const std::string& path, int count) const;

  // The 30 nodes of energy i (writes its own timing to `progress`).
  void ComputeRow(int i, std::ostream* progress);
  // One node: launch, integrate, asymptotes, store.
  void ComputeNode(int i, int k);
  // Rotation from three angles [rad] (rotations about z, then y, then x); zero angles give the
  // identity: incidence along x, impact parameter along z.
  void SetFrame(double a, double b, double c);
  // Initial state for projectile energy E [eV] and impact parameter pA [Angstrom].
  void Launch(double E, double pA);
  // Moves the two particles through the collision: straight to the potential's cut, then step
  // by step until they leave it again.
  void Integrate();
  // Accelerations ap, at at the current positions (none beyond the potential's cut).
  void Accelerations();
  ScatteringNode Asymptotes() const;
  void StoreNode(int i, int k, const ScatteringNode& node);
  // Stored values of node (i, k).
  const float* Node(int i, int k) const {
    return work.get() + (static_cast<std::size_t>(i) * kImpactCount + k) * kNodeValues;
  }
};

// The 200-byte header block of a table file: "nE=72,nS=30,nV=7", a NUL, '%' up to byte 198
// and a newline.
std::string TextTableHeader();
