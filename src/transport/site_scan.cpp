#include "transport/site_scan.h"

void SiteScan::Rebuild(const Crystal& crystal) {
  const List<LatticeSite>& sites = crystal.Sites();
  block_ = crystal.Block.get();
  revision_ = block_->Revision;
  const std::size_t count = static_cast<std::size_t>(sites.Count());
  for (std::vector<double>* v : {&X, &Y, &Z, &D, &P2, &R2}) v->resize(count);
  Sites.resize(count);
  Drawn.resize(count);
  species_.clear();
  auto note = [&](int species) {
    for (int known : species_)
      if (known == species) return;
    species_.push_back(species);
  };
  std::size_t i = 0;
  for (const LatticeSite& s : sites) {
    X[i] = s.R.x;
    Y[i] = s.R.y;
    Z[i] = s.R.z;
    ScanSite& t = Sites[i++];
    t.Fraction1 = s.Fraction1;
    t.Species1 = s.Species1;
    t.Species2 = s.Species2;
    t.Sublattice = s.Sublattice;
    note(s.Species1);
    if (s.Fraction1 < 1.0) note(s.Species2);
  }
}
