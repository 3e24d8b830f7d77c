#pragma once
// Local inelastic loss: the energy an ion loses to the electrons of one atom it passes close to,
// as a function of their distance, tabulated per pair of atomic numbers (in memory and as a
// file), and its integral along the ion's incoming and outgoing path past one collision partner.
//
// The loss function follows the Oen-Robinson picture of a loss concentrated near the atoms
// (O. S. Oen, M. T. Robinson, Nucl. Instrum. Methods 132 (1976) 647), built here from the
// universal screening function of each partner and divided between the two atoms in proportion
// to their sizes.
//
// Table of a pair: 1000 doubles, entry k = Dloc(0.001 + 0.015 k Angstrom); file
// "%sInelLocal_%02d_%02d.dat" (TABLES3DDIR, smaller Z, larger Z), the 8000 bytes as native doubles.

#include <memory>
#include <string>

#include "physics/screening.h"
#include "support/error.h"
#include "support/message_streams.h"
#include "support/vector3d.h"

class Inel {
 public:
  static constexpr int kMaxZ = 60;  // atomic numbers must stay below this
  static constexpr int kPoints = 1000;
  static constexpr std::size_t kTableBytes = kPoints * sizeof(double);

  // [trunc(larger Z)][trunc(smaller Z)], null when not built.
  std::unique_ptr<double[]> Tables[kMaxZ][kMaxZ];
  SSF Screening;                // universal screening table of the pair last prepared
  double ScreeningLength = 0.0;  // [Angstrom], of that pair
  // The first error met: a pair with an atomic number of 60 or more (status 408), no memory for
  // a table (302), a table built but not written to its file (301; it is used). A pair without
  // a table loses nothing; the ion loop ends the run with the error at the end of its step, and
  // no table is built once it is set.
  MaybeError FirstError;
  // Where a table says it is generated or read (standard output), set by the run's set-up;
  // null: nothing is said.
  const MessageStreams* Messages = nullptr;

  // Local loss function at distance r [Angstrom] for atomic numbers Z1, Z2 (in either order);
  // 0 for a pair without a table (FirstError).
  double FFF(double r, double Z1, double Z2);

  // Local loss [eV] of an ion (Z1, mass M1 [amu]) passing partner Z2: the incoming segment
  // starts at (x, y, z) with unit direction u = (ux, uy, uz) and length L [Angstrom], energies E0
  // at its start and E1 at its end [eV]; A, B: the partner's positions at the start and end of
  // that segment; G: the partner's direction of motion afterwards (any length, may be zero); N:
  // the ion's outgoing unit direction.
  double LocalLoss(double Z1, double M1, double x, double y, double z, double ux, double uy,
                   double uz, double E0, double E1, double L, double Z2, const Vector3D& A,
                   const Vector3D& B, const Vector3D& G, const Vector3D& N);

  // Direct formula at distance r for za >= zb, with the pair's universal screening table.
  double Dloc(double r, double za, double zb);

  // Path of the table file of the pair.
  static std::string TableFileName(int za, int zb);

 private:
  // The table of the pair (built or read on first use) and its row and column numbers ia
  // (larger Z) and ib; for a pair outside the tables, or whose table cannot be built, the error
  // recorded and a table of zeros (of the pair of hydrogen atoms beyond it).
  const double* PairTable(double Z1, double Z2, int* ia, int* ib);
  [[gnu::cold]] const double* PairOutsideTables(double Z1, double Z2, int* ia, int* ib);
  // FFF at r from the pair's table T (the direct formula beyond it).
  double Interpolate(const double* T, int ia, int ib, double r);
  void PrepareScreening(int za, int zb);
  double* BuildTable(int za, int zb);
  double Integral(double x) const;
  int screenedA_ = -1, screenedB_ = -1;  // pair held by Screening
};
