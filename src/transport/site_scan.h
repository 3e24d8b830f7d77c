#pragma once
// Flat copy of a crystal's working site list, read linearly by the partner search. It is copied
// again whenever the crystal's site block or its revision changes (a rotation, a restore, an
// edit), which happens only at re-orientations and layer changes.

#include <cstdint>
#include <vector>

#include "support/list.h"
#include "target/crystal.h"
#include "target/species.h"

struct ScanSite {
  double x = 0.0, y = 0.0, z = 0.0;  // position in the block [Angstrom]
  double Fraction1 = 1.0;
  std::uint8_t Species1 = 0;
  std::uint8_t Species2 = 0;
  std::uint8_t Sublattice = 0;
};

// Where a site sits relative to the moving particle before its thermal displacement.
struct SiteReach {
  double d = 0.0;   // forward distance along the direction of motion [Angstrom]
  double p2 = 0.0;  // squared lateral distance from the path [Angstrom^2]
  double r2 = 0.0;  // squared distance [Angstrom^2]
};

class SiteScan {
 public:
  std::vector<ScanSite> Sites;
  std::vector<SiteReach> Reach;  // scratch of the partner search, one per site
  std::vector<int> Drawn;        // scratch: the sites whose displacements a search draws

  // Brings the copy in step with the crystal's working sites.
  void Sync(const Crystal& crystal) {
    const CrystalSites* block = crystal.Block.get();
    if (block != block_ || block->Revision != revision_) Rebuild(crystal);
  }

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
