#include "transport/site_scan.h"

void SiteScan::Rebuild(const Crystal& crystal) {
  const List<LatticeSite>& sites = crystal.Sites();
  block_ = crystal.Block.get();
  revision_ = block_->Revision;
  Sites.resize(static_cast<std::size_t>(sites.Count()));
  Reach.resize(Sites.size());
  Drawn.resize(Sites.size());
  species_.clear();
  auto note = [&](int species) {
    for (int known : species_)
      if (known == species) return;
    species_.push_back(species);
  };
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
    note(s.Species1);
    if (s.Fraction1 < 1.0) note(s.Species2);
  }
}
