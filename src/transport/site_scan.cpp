#include "transport/site_scan.h"

#include <cmath>

namespace {
constexpr double kSpan = 1e-6;  // smallest cross and triple products taken as independent [A^2, A^3]
}  // namespace

void SiteScan::Sync(const Crystal& crystal) {
  if (!Unchanged(crystal)) Rebuild(crystal);
}

bool SiteScan::Unchanged(const Crystal& crystal) const {
  const CrystalSites* block = crystal.Block.get();
  if (block != block_ || probes_ == 0) return false;
  const List<LatticeSite>& sites = block->Sites;
  if (sites.Count() != count_ || sites.Head() != head_) return false;
  for (int i = 0; i < probes_; ++i) {
    if (probeNode_[i]->data.R != probePosition_[i]) return false;
  }
  return true;
}

void SiteScan::Rebuild(const Crystal& crystal) {
  const List<LatticeSite>& sites = crystal.Sites();
  Sites.resize(static_cast<std::size_t>(sites.Count()));
  block_ = crystal.Block.get();
  head_ = sites.Head();
  count_ = sites.Count();
  probes_ = 0;

  std::size_t i = 0;
  Vector3D a, b;
  for (const ListNode<LatticeSite>* node = sites.Head(); node != nullptr; node = node->next, ++i) {
    const LatticeSite& s = node->data;
    ScanSite& t = Sites[i];
    t.x = s.R.x;
    t.y = s.R.y;
    t.z = s.R.z;
    t.Fraction1 = s.Fraction1;
    t.Species1 = s.Species1;
    t.Species2 = s.Species2;
    t.Sublattice = s.Sublattice;

    // Probes: the first site off the origin, the first one off its line, the first one off
    // their plane.
    const Vector3D r = s.R;
    bool take = false;
    if (probes_ == 0) {
      take = r.Norm2() > kSpan;
      if (take) a = r;
    } else if (probes_ == 1) {
      take = a.Cross(r).Norm2() > kSpan * kSpan;
      if (take) b = r;
    } else if (probes_ == 2) {
      take = std::fabs(a.Cross(b).Dot(r)) > kSpan;
    }
    if (take) {
      probeNode_[probes_] = node;
      probePosition_[probes_] = r;
      ++probes_;
    }
  }
  if (probes_ < 3) probes_ = 0;
}
