#pragma once
// The damage of the implanted wafer as a depth profile: the column of the damage grid below the
// implanted window (which holds the damage at every depth, see damage3d.h), as defect density
// and amorphous fraction per depth cell, and the amorphous layer it holds.

#include <optional>
#include <vector>

class Damage3D;

struct DamageDepthProfile {
  double CellNm = 0.0;                    // depth cell size [nm]
  std::vector<double> DepthNm;            // centre of each depth cell [nm]
  std::vector<double> DefectsCm3;         // surviving defects [1/cm^3]
  std::vector<double> AmorphousFraction;  // defects / AmorphizationDensity
};

DamageDepthProfile DamageProfileOf(const Damage3D& damage);

// Amorphous fraction above which the material counts as amorphous (50 %).
constexpr double kAmorphousThreshold = 0.5;

// Where the profile is at least kAmorphousThreshold amorphous: Top, the shallowest depth where the
// fraction rises to the threshold (0 for a layer that starts at the surface), and Bottom, the
// deepest depth where it falls below it (the amorphous/crystalline interface), both interpolated
// linearly between cell centres [nm]. Both empty when no cell reaches the threshold; Bottom empty
// when the fraction is still above it in the last cell.
struct AmorphousLayer {
  std::optional<double> Top;
  std::optional<double> Bottom;
};

AmorphousLayer FindAmorphousLayer(const DamageDepthProfile& profile,
                                  double threshold = kAmorphousThreshold);
