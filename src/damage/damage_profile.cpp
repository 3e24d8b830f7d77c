#include "damage/damage_profile.h"

#include "damage/damage3d.h"

namespace {
constexpr double kNmPerAngstrom = 0.1;
constexpr double kAngstrom3PerCm3 = 1e24;  // [Angstrom^3 / cm^3]
// The column below the implanted window: lateral cells (10, 10).
constexpr int kWindowColumn = kDamageLateralCells / 2;

// Depth where the fraction passes the threshold between cells a and b (one at or above it, the
// other below), linear between their centres [nm].
double Crossing(const DamageDepthProfile& p, std::size_t a, std::size_t b, double threshold) {
  const double fa = p.AmorphousFraction[a], fb = p.AmorphousFraction[b];
  const double t = (threshold - fa) / (fb - fa);
  return p.DepthNm[a] + t * (p.DepthNm[b] - p.DepthNm[a]);
}
}  // namespace

DamageDepthProfile DamageProfileOf(const Damage3D& damage) {
  DamageDepthProfile p;
  const Grid3D& grid = damage.Defects;
  p.CellNm = grid.DZ * kNmPerAngstrom;
  for (int iz = 0; iz < kDamageDepthCells; ++iz) {
    const double density = grid.Cell(iz, kWindowColumn, kWindowColumn);  // [1/Angstrom^3]
    p.DepthNm.push_back((grid.ZMin + (iz + 0.5) * grid.DZ) * kNmPerAngstrom);
    p.DefectsCm3.push_back(density * kAngstrom3PerCm3);
    p.AmorphousFraction.push_back(damage.AmorphDensity > 0.0 ? density / damage.AmorphDensity
                                                             : 0.0);
  }
  return p;
}

AmorphousLayer FindAmorphousLayer(const DamageDepthProfile& p, double threshold) {
  AmorphousLayer layer;
  const std::vector<double>& f = p.AmorphousFraction;
  std::size_t first = f.size();
  for (std::size_t k = 0; k < f.size(); ++k) {
    if (f[k] >= threshold) {
      first = k;
      break;
    }
  }
  if (first == f.size()) return layer;
  layer.Top = first == 0 ? 0.0 : Crossing(p, first - 1, first, threshold);
  for (std::size_t k = f.size(); k-- > first;) {
    if (f[k] < threshold) continue;
    if (k + 1 < f.size()) layer.Bottom = Crossing(p, k, k + 1, threshold);
    break;
  }
  return layer;
}
