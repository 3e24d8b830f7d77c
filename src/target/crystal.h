#pragma once
// A crystal block: the lattice sites around the first basis atom that the partner search scans,
// the partner-search settings, and the layer's 3D electron density table. One block stands for
// the whole infinite crystal: the moving particle's position is folded into one periodic cell.

#include <memory>
#include <string>

#include "physics/electron_density.h"
#include "support/error.h"
#include "support/list.h"
#include "support/vector3d.h"
#include "target/species.h"

constexpr int kMaxBasisAtoms = 30;

// Site lists of a crystal. Copies of a Crystal share them: the engine's current crystal and
// the crystal stored for its layer see the same (possibly rotated) sites.
struct CrystalSites {
  List<LatticeSite> Sites;                        // working list scanned by the partner search
  List<LatticeSite> Neighbours[kMaxBasisAtoms];   // list 0: reference copy used by Rotate/Restore
  // Changes whenever the working sites may have changed (every Crystal method that edits them,
  // and every non-const access), so that flat copies of them know when to copy again.
  unsigned Revision = 0;
};

class Crystal {
 public:
  std::shared_ptr<CrystalSites> Block = std::make_shared<CrystalSites>();
  int Extent[3] = {0, 0, 0};  // half-width t of the generated block in cells
  int SublatticeCount = -1;   // basis atoms processed so far
  Vector3D Cell;              // lattice parameters a, b, c [Angstrom]
  double BlockSize = 1.5;     // block size parameter N; t = trunc(2N + 3) / 2
  double Radius = 0.0;        // interaction radius [Angstrom]
  double DefaultFlight = 0.0; // flight length when the search finds no atom [Angstrom]
  double Window = 0.0;        // forward window of simultaneous collisions [Angstrom]
  double Radius2 = 0.0;       // Radius^2, lateral acceptance of simultaneous partners
  double Radius2b = 0.0;      // Radius^2, lateral acceptance of candidates
  double Volume = 0.0;        // unit cell volume [Angstrom^3]
  double MeanRadius2 = 0.0;   // square of the mean atomic radius [Angstrom^2]
  double Density = 0.0;       // atomic density [atoms/cm^3]
  LatticeSite Nearest{0, 0, 0.0, 0.0, 0.0, 0, 1.0};  // site left by the last partner search
  std::shared_ptr<EDT> Density3D = std::make_shared<EDT>();

  Crystal() = default;
  // blockSize N, interactionRadius, cell (a, b, c) with (0, 0, 0) meaning 5.431, default flight
  // (GhiLimit as adjusted by the set-up), window (SimultaneousDistance).
  Crystal(double blockSize, double interactionRadius, const Vector3D& cell, double defaultFlight,
          double window);

  List<LatticeSite>& Sites() {
    ++Block->Revision;
    return Block->Sites;
  }
  const List<LatticeSite>& Sites() const { return Block->Sites; }
  List<LatticeSite>& Neighbours(int k) { return Block->Neighbours[k]; }

  // The two give the error (status 401) when the crystal holds kMaxBasisAtoms basis atoms
  // already, or status 302 when there is no memory for the sites; MakeIt1 returns the number of
  // sites otherwise.
  Result<int> MakeIt1(double x, double y, double z, int latticeType, int species1, int species2,
                      double fraction1);
  int MakeCell(double a, double b, double c, double alpha, double beta, double gamma);
  MaybeError MakeNeighbors(double x, double y, double z);
  void Configure(double blockSize, double radius, double a, double b, double c,
                 double defaultFlight, double window);
  // Writes the block's sites in the target axes of the crystal `frame` to the XMol file `name`,
  // each named by its species in `atoms`; returns the number of sites, or the error (status 300)
  // when the file cannot be written.
  Result<int> ShowToXMol(const std::string& name, const List<Atom>& atoms,
                         const Matrix3& frame) const;
  int Rotate(const Matrix3& M);
  int Restore();
};
