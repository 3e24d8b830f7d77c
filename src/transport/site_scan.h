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

class SiteScan {
 public:
  std::vector<ScanSite> Sites;

  // Brings the copy in step with the crystal's working sites.
  void Sync(const Crystal& crystal) {
    const CrystalSites* block = crystal.Block.get();
    if (block != block_ || block->Revision != revision_) Rebuild(crystal);
  }

 private:
  void Rebuild(const Crystal& crystal);

  const CrystalSites* block_ = nullptr;
  unsigned revision_ = 0;
};
