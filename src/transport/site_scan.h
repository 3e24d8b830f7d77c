#pragma once
// Flat copy of a crystal's working site list, read linearly by the partner search. It is copied
// again whenever the crystal's site block or its revision changes (a rotation, a restore, an
// edit), which happens only at re-orientations and layer changes.
//
// Positions and the per-search geometry are held as one array per quantity (x, y, z; forward
// distance, lateral and full squared distances) so that the geometry pass over all the sites
// runs on contiguous data and vectorises.

#include <cstdint>
#include <vector>

#include "support/list.h"
#include "target/crystal.h"
#include "target/species.h"

// What a site may hold, and where it belongs.
struct ScanSite {
  double Fraction1 = 1.0;
  std::uint8_t Species1 = 0;
  std::uint8_t Species2 = 0;
  std::uint8_t Sublattice = 0;
};

class SiteScan {
 public:
  std::vector<double> X, Y, Z;  // positions in the block [Angstrom]
  std::vector<ScanSite> Sites;  // occupancy, in the same order
  // Scratch of the partner search, one per site: where the site sits relative to the moving
  // particle before its thermal displacement.
  std::vector<double> D;    // forward distance along the direction of motion [Angstrom]
  std::vector<double> P2;   // squared lateral distance from the path [Angstrom^2]
  std::vector<double> R2;   // squared distance [Angstrom^2]
  std::vector<int> Drawn;    // the sites whose displacements a search draws

  // Brings the copy in step with the crystal's working sites.
  void Sync(const Crystal& crystal) {
    const CrystalSites* block = crystal.Block.get();
    if (block != block_ || block->Revision != revision_) Rebuild(crystal);
  }

  int Count() const { return static_cast<int>(Sites.size()); }

  // Largest of `amplitude` over the species that the sites may hold.
  double LargestAmplitude(const double amplitude[]) const {
    double largest = 0.0;
    for (int species : species_) largest = amplitude[species] > largest ? amplitude[species] : largest;
    return largest;
  }

 private:
  void Rebuild(const Crystal& crystal);

  const CrystalSites* block_ = nullptr;
  unsigned revision_ = 0;
  std::vector<int> species_;  // species numbers held by the sites (either of a mixed site's)
};
