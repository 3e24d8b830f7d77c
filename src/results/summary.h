#pragma once
// Machine-readable summary of the simulations: at the end of each simulation, for every
// implanted species, its profile with fixed-width bins ("Profile_NN_SS.dat"), the dual Pearson
// fit of that profile ("DualPearson_NN_SS.csv") and one row appended to "summary.csv" in the
// output directory: ion, beam, dose, moments, depth measures, backscattered share, dual Pearson
// parameters, run time, the ions asked for and whether the simulation ended early, the lateral
// straggle, the amorphous layer and the run it belongs to.

#include <string>
#include <vector>

#include "damage/damage_profile.h"
#include "results/depth_measures.h"
#include "results/dual_pearson.h"
#include "results/profile_png.h"
#include "support/error.h"
#include "support/vector3d.h"

class Hist;
class Histo3D;
struct Parameters;

// What the end of a simulation knows of its run besides the profiles.
struct SimulationFacts {
  int Simulation = 0;          // simulation number NN
  std::string RunId;           // start of the run, local time "YYYY-MM-DDTHH:MM:SS"
  unsigned IonsRequested = 0;  // NumberOfImplants
  unsigned IonsCollected = 0;
  bool Interrupted = false;    // ended before all its ions were collected
  double Seconds = 0.0;        // run time of the simulation [s]
  AmorphousLayer Amorphous;    // of the damage at its end [nm]
};

struct SummaryRow {
  int Simulation = 0;             // simulation number NN
  std::string Ion;                // the implanted ion ("B", "BF2")
  std::string Species;            // the species of this row ("B", "F")
  double EnergyKeV = 0.0;         // energy of the ion [keV]
  double Tilt = 0.0;              // [degree]
  double Rotation = 0.0;          // [degree]
  double Dose = 0.0;              // [at/cm^2]
  unsigned Ions = 0;              // ions collected
  DepthMeasures Measures;         // of the final profile [nm]
  double BackscatteredShare = 0;  // of the real ions
  DualPearson Fit;
  double Seconds = 0.0;  // run time of the simulation [s]
  unsigned IonsRequested = 0;
  bool Interrupted = false;
  std::optional<double> LateralStraggle;  // [nm]
  AmorphousLayer Amorphous;               // [nm]
  std::string RunId;
};

// The header line of "summary.csv" (without its line end).
extern const char kSummaryHeader[];

// Appends the row to a summary file, with the header first when the file is new or empty. A
// file whose first line is another header (written by an earlier version, with other columns)
// is moved aside to the first free name "summary_old_N.csv" and the row starts a new file. A
// file that cannot be written is an error of status 301.
MaybeError AppendSummaryRow(const std::string& file, const SummaryRow& row);

// Name of the ion of a projectile list (species numbers, 0 ends it): each species' symbol in
// `atoms`, in order of first appearance, followed by its count when above one ("BF2").
std::string IonName(const int* projectiles, int slots, const List<Atom>& atoms);

// Tilt and rotation of the beam [degree]: Tha and Phi, or, for a beam given by DIR (Miller set),
// the angles of DIR in the target axes of the crystal `frame` (tilt from the surface normal x,
// rotation about it from the z axis towards y, the convention of Tha and Phi).
void BeamAngles(const Parameters& p, const Matrix3& frame, double* tilt, double* rotation);

// End of a simulation for one species (master): bins its ion copies `h` into the profile of
// ProfileBinWidth bins and writes it ("<dir>/Profile_NN_SS.dat"), measures it, fits the dual
// Pearson to it ("<dir>/DualPearson_NN_SS.csv"), takes the lateral straggle from its 3D
// positions, and appends the row to "<dir>/summary.csv" (beam angles in the target axes of
// `frame`). Returns the fitted curve, for the picture of the simulation, or the error of a file
// that cannot be written.
Result<ProfileCurve> SummariseSpecies(const std::string& dir, const Parameters& p,
                                      const Matrix3& frame, const Hist& h,
                                      const Histo3D& positions, int species,
                                      const SimulationFacts& facts);
