#pragma once
// Flat copy of a crystal's working site list, read linearly by the partner search.
//
// The working sites change only through Crystal::Rotate and Crystal::Restore, which set every
// site to a linear map of the reference list. Three probe sites that do not lie in one plane
// with the origin therefore reveal any such change: if their positions are unchanged, the map
// is the identity on the whole list. Sync compares the probes (and the list's identity and
// size) and copies the list again only when something changed.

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
  void Sync(const Crystal& crystal);
  // Forces a full copy at the next Sync (after site positions were edited by other means than
  // Rotate and Restore).
  void Invalidate() { block_ = nullptr; }

 private:
  void Rebuild(const Crystal& crystal);
  bool Unchanged(const Crystal& crystal) const;

  const CrystalSites* block_ = nullptr;
  const ListNode<LatticeSite>* head_ = nullptr;
  int count_ = -1;
  int probes_ = 0;  // 3, or 0 when the sites do not span space (then every Sync copies)
  const ListNode<LatticeSite>* probeNode_[3] = {nullptr, nullptr, nullptr};
  Vector3D probePosition_[3];
};
