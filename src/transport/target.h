#pragma once
// The transport engine's step: a collision step with all simultaneous partners of the moving
// particle, or a free flight when it has none.
//
// The engine works in crystal axes. A particle carries its absolute position `Abs` and the same
// position folded into one periodic cell of the current crystal, `R`; lattice atoms are found
// around `R` in the crystal's site list and turned into absolute positions with the particle's
// shift `Abs - R`. The depth of a point is the first row of the engine's CrystalFrame applied to
// its absolute position. Energies in eV, lengths in Angstrom, times in seconds, masses in amu.

#include "input/target_description.h"
#include "physics/collision.h"
#include "physics/electron_density.h"
#include "physics/local_loss.h"
#include "physics/stopping.h"
#include "support/list.h"
#include "support/message_streams.h"
#include "support/physical_constants.h"
#include "support/vector3d.h"
#include "target/species.h"
#include "transport/site_scan.h"
#include "transport/thermal_signs.h"

class Damage3D;

// Partner statistics of the collision steps, read by the end-of-simulation summary.
struct PartnerCounts {
  long double Total = 0.0L;  // sum over collision steps of the partners struck together
  int Repeated = 0;          // candidates dropped as struck in the previous step
};

class Target {
 public:
  static constexpr double kDefaultCell = 5.431;     // Si lattice parameter [Angstrom]
  static constexpr double kFlightTimeFactor = phys::kFlightTimeFactor;  // [s sqrt(eV/amu) / A]

  List<Particle> Candidates;      // partner candidates of the current step
  double SurfaceTolerance = 0.0;  // distance beyond a surface that counts as outside [A]
  double MinFlight = phys::kRoundOff;  // smallest free flight; initial Ghi of recoils [A]
  double StopEnergy = 0.0;        // a moving particle at or below it stops [eV]
  double CollisionWindow = 0.0;   // window on collision distances of simultaneous partners [A]
  double Temperature = 0.0;       // [K], handed to the damage deposit
  List<Particle> Collided;        // partners after their binary collision, this step
  List<Vector3D> Visited;         // absolute equilibrium positions of the last step's partners
  // Absolute positions of the (thermally displaced) lattice atoms within 3 Angstrom of the
  // particle, filled by the last partner search; the non-local loss of a collision step reads them.
  List<Vector3D> NearbyAtoms;
  // The layer the particle is in and its RS0, for the electronic stopping; the ion loop moves it
  // when the particle crosses into another layer.
  STP::StoppingLayer ParticleLayer;
  Particle Result;                // the projectile as it leaves the current collision step
  Particle Current;               // the projectile as it entered the current collision step
  Vector3D HalfCell{0.5 * kDefaultCell, 0.5 * kDefaultCell, 0.5 * kDefaultCell};
  Vector3D Cell{kDefaultCell, kDefaultCell, kDefaultCell};  // fold periods [A]
  Vector3D BeamDir{1.0, 0.0, 0.0};  // unit beam direction in crystal axes (lateral distances)
  // Target axes x (depth), y, z in crystal coordinates, one per row (BuildCrystalFrame, by the
  // run's set-up): target = CrystalFrame * crystal.
  Matrix3 CrystalFrame = Matrix3::Identity();

  // Outcome of Phase1 for the rest of the collision step.
  double Ratio2 = 0.0;  // (projectile momentum after / before)^2
  double SumT = 0.0;    // energy transferred to the accepted partners / projectile energy
  double SumLoss = 0.0; // reserved losses of the accepted partners
  Vector3D NewDir;      // projectile direction after the step
  Vector3D Disp;        // projectile displacement of the step [A]
  double E0 = 0.0;      // projectile energy entering the step [eV]

  // Set when the last collision step or free flight moved its particle to the finished list.
  bool LastFinished = false;

  // Added to by every collision step; BeginSimulation resets Total, Repeated runs on over the
  // simulations. The master adds its slaves' counts to its own engine's.
  PartnerCounts Partners;

  Inel LocalTables;          // local inelastic loss tables
  // Non-local electronic stopping tables, with the models the run set-up selects.
  STP::StoppingTables StoppingTables;
  SpeciesConstants Species;  // Z and W per species number
  VibrationAmplitudes VibrationAmplitude = {};  // at the simulation's temperature [A]
  SiteScan Scan;             // flat copy of the current crystal's sites for the partner search
  ThermalSigns Signs;        // signs of the thermal displacements the partner search draws
  // Where a finishing particle of a status the engine does not expect is reported (standard
  // error), set by the run's set-up; null: not reported.
  const MessageStreams* Messages = nullptr;

  // Cell (a, b, c), or the Si cell for (0, 0, 0); engine constants. Also caches Z and W of the
  // species of `atoms`.
  void Initialize(const List<Atom>& atoms, const Vector3D& cell, double interactionRadius,
                  double ghiLimit, double thresholdEnergy, double sd2, double temperature);
  // Fold periods of the crystal the particle is in.
  void SetCell(const Vector3D& cell);

  // Fold of one coordinate with period L (half period h = L/2): x - trunc(x / h) L. It maps
  // (-L, L) onto [-L/2, L/2].
  static double FoldCoordinate(double x, double L, double h) { return x - std::trunc(x / h) * L; }
  Vector3D Fold(const Vector3D& r) const {
    return {FoldCoordinate(r.x, Cell.x, HalfCell.x), FoldCoordinate(r.y, Cell.y, HalfCell.y),
            FoldCoordinate(r.z, Cell.z, HalfCell.z)};
  }
  // Flight time [s] over s [A] at energy E [eV] for mass W [amu]; 0 when E <= 0.
  static double FlightTime(double s, double E, double W);
  // Distance of the particle from the line through its Org along BeamDir [A].
  double LateralDistance(const Particle& q) const;
  // Time-weighted mean and maximum of the lateral distance after a move lasting dt (already
  // added to Time).
  void UpdateLateral(Particle& q, double dt) const;

  // One collision step of the head of `active` with the candidates of the last partner search;
  // the displaced atoms are deposited in `damage`. Returns the number of accepted partners, or
  // -1 when none survived Phase1 (the caller then makes a free flight).
  int CollisionStep(List<Particle>& finished, List<Particle>& active, Collision& collision,
                    const EDT& density, const Layer& layer, Damage3D& damage);
  // Free flight of the head of `active`.
  void IncrementPosition(List<Particle>& finished, List<Particle>& active, double front,
                         double back, const EDT& density);

  // Steps of CollisionStep and IncrementPosition.
  int Phase1(Collision& collision);
  double CollisionLoss(double E1, const Vector3D& disp, const Vector3D& newDir,
                       const EDT& density);
  double BalanceEnergy(double ratio2, double sumT, double loss);
  void EmitRecoils(double f, List<Particle>& active, const Layer& layer, Damage3D& damage);
  void Makecollision(const Vector3D& disp, const Vector3D& newDir, List<Particle>& finished,
                     List<Particle>& active);
  double FlightLoss(const Particle& q, const Vector3D& x0, const Vector3D& disp,
                    const EDT& density);
};
