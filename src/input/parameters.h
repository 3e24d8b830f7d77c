#pragma once
// The parameters record of a run (with the target description the input reader fills) and the
// per-simulation record the reader builds. Fields are named by their input keyword; units in
// comments.

#include <cstdint>

#include "input/target_description.h"
#include "support/list.h"
#include "support/vector3d.h"

constexpr int kMaxProjectiles = 10;
constexpr int kDoseSlots = 10;

// Values of one simulation; NextSimulation appends a copy to the simulation list and the reader
// keeps filling the same record, so a new simulation starts from the previous one's values.
struct SimulationRecord {
  int DefaultProjectile = 1;                 // species used when Projectiles is empty
  int Projectiles[kMaxProjectiles] = {};     // 1-based species numbers; 0 = empty slot
  int Miller = 0;                            // non-zero: DIR given directly
  int RareEvent = 0;                         // decades of tail enhancement
  double ENERGY = 200.0;                     // ion energy [eV]
  double Tha = 0.0;                          // beam polar angle [degree]
  double Phi = 0.0;                          // beam azimuth [degree]
  double Divergence = 0.0;                   // beam divergence [degree]
  double Dose = 1e13;                        // [at/cm^2]
  double Temperature = 300.0;                // [K]
  // One-electron radius per layer [bohr]; 0 (none given): each moving element's default.
  double RS0[kMaxLayers] = {};
  Vector3D DIR{1.0, 0.0, 0.0};               // beam direction in crystal axes
  int NumberOfImplants = 10;                 // ions (unsigned in arithmetic)
  double DoseDistribution[kDoseSlots] = {};  // dose steps [at/cm^2]
  int DoseSplitting = 0;                     // boolean
};

// Every setting of a run. "PS" marks per-simulation values that BeginSimulation overwrites from
// the current SimulationRecord.
struct Parameters {
  double InteractionRadius = 2.7155;    // partner search radius; surface tolerance [Angstrom]
  double BlockSize = 0.5;               // crystal block size [cells]; 1.5 after Setup
  double ThresholdEnergy = 10.0;        // stopping energy [eV]
  double GhiLimit = 0.1;                // flight length without partners [Angstrom]
  double SimultaneousDistance = 0.5;    // forward window of simultaneous partners [Angstrom]
  double SD2 = 0.25;                    // window on simultaneous collision distances [Angstrom]
  double Tha = 0.0;                     // PS [degree]
  double Phi = 0.0;                     // PS [degree]
  double Divergence = 0.0;              // PS [degree]
  double ENERGY = 200.0;                // PS [eV]
  double Dose = 1e13;                   // PS [at/cm^2]
  double WinA = 5.431;                  // implantation window along z [Angstrom]
  double WinB = 5.431;                  // implantation window along y [Angstrom]
  double Temperature = 300.0;           // PS [K]
  double MaxDepth = 1e10;               // depth limit [Angstrom]
  double pE = 0.0;                      // rare-event energy factor
  double pX = 0.0;                      // rare-event depth fraction
  double Cut_Tha = 0.0;                 // miscut polar angle [degree]
  double Cut_Phi = 0.0;                 // miscut azimuth [degree]
  double EnergySigma = 0.0;             // energy spread width [eV]
  double EnergyPercentage = 0.0;        // non-zero: the spread width in percent of ENERGY
  double RecombinationFactor = 0.3;     // damage model
  double KinchinPeaseConstant = 0.8;    // damage model
  double AmorphizationDensity = 4.99e21;  // [cm^-3]
  double CutOffEnergy = 0.15;           // damage energy density cap [eV/Angstrom^3]
  double DisplacementEnergy = 15.0;     // [eV]
  double ImplantationArea = 100.0;      // area one simulated ion stands for [Angstrom^2]
  double EffectiveWeight = 1.0;         // real ions per simulated ion (BeginSimulation)
  double WinACopy = 5.431;              // window copies made by BeginSimulation [Angstrom]
  double WinBCopy = 5.431;
  double DoseRate = 1e11;               // [at/cm^2 s], reported only
  double ProfileBinWidth = 1.0;         // bin width of the fixed-width profile files [nm]
  double DoseDistribution[kDoseSlots] = {};  // PS [at/cm^2]
  Vector3D POS;                         // entry point when Randomize is 0 [Angstrom]
  Vector3D DIR{1.0, 0.0, 0.0};          // PS beam direction
  Vector3D ABC{1.0, 0.0, 0.0};          // crystal direction of the depth axis
  Vector3D FLAT{0.0, 0.0, 0.0};         // crystal direction of target y
  int DivType = 1;
  int Miller = 0;                       // PS
  int Randomize = 1;
  int Seed1 = 1234;
  int Seed2 = 5678;
  int Verbose = 0;
  int LevelOfSimulation = 1;
  int DefaultProjectile = 1;            // PS
  int Projectiles[kMaxProjectiles] = {};  // PS species of the projectile's atoms; 0 = empty slot
  double RS0[kMaxLayers] = {};            // PS one-electron radius per layer [bohr]; 0: default
  int Therm = 1;
  int RareEvent = 0;                    // PS
  int REShow = 0;
  int REThreshold = 100;
  int REInterval = 100;
  int REType = 0;
  int PearsonIV = 0;
  int ShowHisto1D = 0;
  int ShowDamage = 0;
  int EnergySpread = 0;
  int FullDoseOutput = 1;
  int DoseSplitting = 0;                // PS
  int ASCII = 0;
  char GPPlot[256] = {};
  char GPInit[256] = {};
  char GPPlotDamage[256] = {};
  char GPInitDamage[256] = {};
  char Stopping[80] = {};
  char Ionization[80] = {};
  char HSTFile[256] = {};
  char PreviousDamageFile[256] = {};
  int NumberOfImplants = 10;            // PS
  int MaxIterationsPerImplant = 100000;
  int FreeFlightLimit = 50;
  // The target as read: its species (species number n is entry n, at most kMaxAtoms) and its
  // layers in input order (at most kMaxLayers once built).
  List<Atom> Atoms;
  List<Layer> Layers;
  int PAUSE = 0;                        // non-zero: wait for a number after each simulation
  // SpecificPotential codes indexed [Z1][Z2] (moving, struck); 0 = universal.
  std::uint16_t PotentialTypes[100][100] = {};
};

// Fills the record with its defaults, including the default texts of the bracket keywords.
void SetParameterDefaults(Parameters& p);

// Species of the default lattice of a layer without basis atoms: the first species of an atom
// list of `atoms` species that no simulation implants (its projectiles, or the default
// projectile when the list is empty); 0 when every species is implanted.
int DefaultBasisSpecies(int atoms, const List<SimulationRecord>& simulations);

// Copies one simulation's values into the parameters record (its projectile list and per-layer
// RS0 values too; the first RS0 value also into the current RS0).
void InstallSimulationRecord(Parameters& p, const SimulationRecord& r);
