#pragma once
// Scattering tables of every ordered pair of species (the "nuclear stopping tables"): loaded at
// set-up from the table directory (binary ".lit" first, else text ".dat", which is then converted
// to binary), generated with TC on the first lookup of a pair without a file, and looked up by
// bilinear interpolation in (energy, impact parameter).
//
// File name of a pair: "%cel%02d%02d_v%d.dat" (text) or ".lit" (binary) with the letter of the
// pair's screening function code, the atomic numbers of the moving and the struck species, and
// the version of the tables (kScatteringTableVersion).

#include <memory>
#include <string>

#include "input/target_description.h"
#include "physics/table_files.h"
#include "physics/trajectory_integrator.h"
#include "support/error.h"
#include "support/list.h"
#include "support/message_streams.h"

// Version of the generated scattering tables, part of their file names: raised whenever the
// generator's results change, so that tables made by an earlier version are not read but
// generated again. 2: trajectories integrated through the whole collision with a step that
// resolves the closest approach (version 1, in names without a version, did not conserve
// energy in close collisions). 3: CODATA 2018 values of the atomic mass unit, the elementary
// charge and the Coulomb constant.
constexpr int kScatteringTableVersion = 3;

class TBL {
 public:
  static constexpr int kMaxSpecies = 10;
  static constexpr int kTableValues = kEnergyCount * kImpactCount * kNodeValues;  // 15120
  static constexpr std::size_t kTableBytes = kTableValues * sizeof(double);       // 120960
  static constexpr int kHeaderBytes = TC::kHeaderBytes;

  // [moving species - 1][struck species - 1]: 72 x 30 x 7 doubles [energy][impact][value], or
  // null when not loaded yet.
  std::unique_ptr<double[]> Tables[kMaxSpecies][kMaxSpecies];
  char Header[kHeaderBytes] = {};  // header block of the last file read or written
  // Screening function code per pair of atomic numbers; null: the universal function for all.
  const PotentialTypeTable* PotentialTypes = nullptr;
  // The species the tables are for (species number n is entry n): Generate takes their Z and W.
  const List<Atom>* Atoms = nullptr;
  // Where the tables say what they find, read and generate (standard output) and the
  // generator's progress (standard error), set by the run's set-up; null: nothing is said.
  const MessageStreams* Messages = nullptr;
  // The first error met in loading, generating or looking up a table (no memory, a file that
  // cannot be written or read back, a screening function that cannot be read, a lookup outside
  // the tables). A lookup that fails returns a node leaving the projectile as it was, and the
  // ion loop ends the run with this error at the end of its step; no table is generated once it
  // is set.
  MaybeError FirstError;

  // Loads the table of every ordered pair of species of `atoms` that has a file; converts text
  // files to binary. Pairs without a file stay null until their first lookup. Keeps `atoms` as
  // Atoms. Returns the first error (status 302: no memory; 301: a converted table that cannot be
  // saved), having stopped at it.
  MaybeError Init(const List<Atom>& atoms);
  // 1 when the binary file of pair (i, j) (0-based species) was loaded, 0 when there is none or
  // it is short (a short file is reported and left for the text file or generation to replace).
  int LoadBinary(int i, int j, std::string name);
  // 1 when the text file was loaded, 0 when there is none or it holds fewer than 15120 numbers.
  int LoadASCII(int i, int j, std::string name);
  // Generates the table of species a, b (1-based numbers in Atoms) with TC, writes its text file
  // and loads it. False, with the error in FirstError (TC's, or status 300 when the file cannot
  // be read back), when the table is not there afterwards.
  bool Generate(int a, int b);
  // Collision outcome for moving species a, struck species b (1-based), projectile energy E [eV]
  // and impact parameter p [Angstrom]. Energies below 10 eV are extrapolated from the first
  // interval; E >= 8254041.852 eV or p >= 5 Angstrom are an error of status 407, species outside
  // 1..10 one of status 404 (both recorded in FirstError, with the projectile left as it was).
  ScatteringNode Lookup(int a, int b, double E, double p);

  // Screening function code of the pair (moving Z1, struck Z2) in PotentialTypes.
  int PotentialType(int Z1, int Z2) const;
  // "%cel%02d%02d_v%d.dat" for screening code `potentialType`, moving Z1 and struck Z2 (e.g.
  // "Zel0514_v2.dat").
  static std::string FileName(int potentialType, int Z1, int Z2);

 private:
  // The binary file of pair (i, j) read, or else (with `convertText`) the text file read and
  // saved as the binary file.
  TableOrigin ReadBinary(int i, int j, const std::string& name, bool convertText);
  // A zeroed table, or null with status 302 recorded when there is no memory for one.
  std::unique_ptr<double[]> NewTable(const char* who);
  // Failed lookups: the error recorded, and the node of a projectile that goes on unscattered.
  [[gnu::cold]] ScatteringNode SpeciesOutsideTables(int a, int b, double E);
  [[gnu::cold]] ScatteringNode BeyondTheGrid(double E, double p, int lo, int lo2);

  std::unique_ptr<TC> generator_;  // one integrator serves every pair generated in the run
};
