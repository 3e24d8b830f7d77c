#pragma once
// Machine-readable summary of the simulations: at the end of each simulation, for every
// implanted species, the dual Pearson fit of its final profile ("DualPearson_NN_SS.csv") and one
// row appended to "summary.csv" in the output directory: ion, beam, dose, moments, depth
// measures, backscattered share, dual Pearson parameters and run time.

#include <string>
#include <vector>

#include "results/depth_measures.h"
#include "results/dual_pearson.h"
#include "results/profile_png.h"
#include "support/error.h"
#include "support/vector3d.h"

class Hist;
struct Parameters;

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
};

// The header line of "summary.csv" (without its line end).
extern const char kSummaryHeader[];

// Appends the row to a summary file, with the header first when the file is new or empty. A
// file that cannot be written is an error of status 301.
MaybeError AppendSummaryRow(const std::string& file, const SummaryRow& row);

// The final profile of a binned histogram (full dose, bin centres, depth in nm).
ConcentrationProfile HistProfile(const Hist& h);
// Ion copies in each bin of a binned histogram.
std::vector<double> HistEntries(const Hist& h);

// Name of the ion of a projectile list (species numbers, 0 ends it): each species' symbol in
// `atoms`, in order of first appearance, followed by its count when above one ("BF2").
std::string IonName(const int* projectiles, int slots, const List<Atom>& atoms);

// Tilt and rotation of the beam [degree]: Tha and Phi, or, for a beam given by DIR (Miller set),
// the angles of DIR in the target axes of the crystal `frame` (tilt from the surface normal x,
// rotation about it from the z axis towards y, the convention of Tha and Phi).
void BeamAngles(const Parameters& p, const Matrix3& frame, double* tilt, double* rotation);

// End of simulation `simulationNumber` for one species (master): fits the dual Pearson to the
// final profile of its binned histogram, writes "<dir>/DualPearson_NN_SS.csv" and appends the
// row to "<dir>/summary.csv" (beam angles in the target axes of `frame`). Returns the fitted
// curve, for the picture of the simulation, or the error of a file that cannot be written.
Result<ProfileCurve> SummariseSpecies(const std::string& dir, const Parameters& p,
                                      const Matrix3& frame, const Hist& h, int simulationNumber,
                                      int species, unsigned ions, double seconds);
