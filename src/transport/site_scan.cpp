#include "transport/site_scan.h"

void SiteScan::Rebuild(const Crystal& crystal) {
  const List<LatticeSite>& sites = crystal.Sites();
  block_ = crystal.Block.get();
  revision_ = block_->Revision;
  Sites.resize(static_cast<std::size_t>(sites.Count()));
  std::size_t i = 0;
  for (const LatticeSite& s : sites) {
    ScanSite& t = Sites[i++];
    t.x = s.R.x;
    t.y = s.R.y;
    t.z = s.R.z;
    t.Fraction1 = s.Fraction1;
    t.Species1 = s.Species1;
    t.Species2 = s.Species2;
    t.Sublattice = s.Sublattice;
  }
}
