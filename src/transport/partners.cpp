// Partner search: the lattice atoms ahead of the moving particle that it may strike in its next
// collision step, with the thermal displacement of every atom drawn anew at each step.

#include <cmath>

#include "physics/nonlocal_loss.h"
#include "support/random.h"
#include "target/crystal.h"
#include "transport/target.h"
#include "transport/thermal_signs.h"

ThermalSigns& ThermalSignStream() {
  static ThermalSigns stream;
  return stream;
}

namespace {

constexpr double kNone = 4096.0;        // "not found yet" distance [Angstrom or Angstrom^2]
constexpr double kNearbyRadius = 3.0;   // atoms seen by the non-local loss [Angstrom]
constexpr double kNearbyRadius2 = kNearbyRadius * kNearbyRadius;
constexpr double kGaussSlots = 2048.0;  // GaussTable entries addressed by a uniform draw
constexpr double kSqrt3 = 1.7320508075688772;
constexpr double kSkipMargin = 1e-9;    // rounding allowance of the skip test [Angstrom]

// Largest magnitude a thermal displacement can have [Angstrom]: the largest table deviate times
// the largest amplitude, on all three axes. The table and amplitudes change only between
// simulations, so the largest deviate is recomputed only when the table was refilled.
double LargestDisplacement() {
  static double tableTail = -1.0;
  static double largestDeviate = 0.0;
  if (GaussTable[kGaussTableSize - 1] != tableTail) {
    tableTail = GaussTable[kGaussTableSize - 1];
    largestDeviate = 0.0;
    for (double g : GaussTable) largestDeviate = std::fmax(largestDeviate, std::fabs(g));
  }
  double amplitude = 0.0;
  for (double a : VibrationAmplitude) amplitude = std::fmax(amplitude, std::fabs(a));
  return kSqrt3 * largestDeviate * amplitude;
}

inline double Displacement(double u, double amplitude, unsigned negative) {
  const double d = GaussTable[static_cast<int>(u * kGaussSlots)] * amplitude;
  return negative ? -d : d;
}

}  // namespace

int Crystal::FindPartners(Target& target, Particle& Q, double* nearestP2,
                          RandomGenerator& generator, double front, double back) {
  NearbyAtoms.Clear();
  List<Particle>& candidates = target.Candidates;
  candidates.Clear();
  const Vector3D D = Q.Dir;
  const Vector3D P = Q.R;
  const Vector3D shift = Q.Abs - Q.R;
  const double lower = Q.Ghi + 1.0862e-05;
  double upper = kNone;
  double dNear = kNone;
  double p2Near = kNone;
  *nearestP2 = kNone;
  double dFree = kNone;
  bool haveOther = false;
  LatticeSite other;

  // A site whose undisplaced position lies more than `reach` behind the window and more than
  // `reach` beyond the nearby radius cannot matter whatever its displacement: it only consumes
  // its draws.
  const double reach = LargestDisplacement() + kSkipMargin;
  const double nearbyReach2 = (kNearbyRadius + reach) * (kNearbyRadius + reach);

  target.Scan.Sync(*this);
  ThermalSigns& signs = ThermalSignStream();
  const Vector3D frameX = CrystalFrame.Row(0);

  for (const ScanSite& s : target.Scan.Sites) {
    // Occupant, then the displacement draws x, y, z: always made, in this order.
    const double uOccupant = generator.Uniform();
    const int occupant = uOccupant >= s.Fraction1 ? s.Species2 : s.Species1;
    const double ux = generator.Uniform();
    const double uy = generator.Uniform();
    const double uz = generator.Uniform();
    const unsigned sign = signs.NextTriplet();

    const double rx = s.x - P.x, ry = s.y - P.y, rz = s.z - P.z;
    const double dSite = rx * D.x + ry * D.y + rz * D.z;
    const bool outsideWindow = dSite + reach <= lower || dSite - reach > upper;
    if (outsideWindow && rx * rx + ry * ry + rz * rz > nearbyReach2) continue;

    const double A = VibrationAmplitude[occupant];
    const Vector3D S(s.x + Displacement(ux, A, sign & 1u), s.y + Displacement(uy, A, sign & 2u),
                     s.z + Displacement(uz, A, sign & 4u));
    const Vector3D rel = S - P;
    const double r2 = rel.Norm2();
    if (r2 <= kNearbyRadius2 || (r2 < kNearbyRadius2 + 1e-6 && std::sqrt(r2) <= kNearbyRadius)) {
      NearbyAtoms.Add(S + shift);
    }

    const double d = rel.Dot(D);  // forward distance
    if (!(lower < d && d <= upper)) continue;
    const double p2 = r2 - d * d;  // squared lateral distance
    if (p2 < Radius2b) {
      const double depth = frameX.Dot(S + shift);
      if (front <= depth && depth <= back) {
        Particle c;
        c.Species = static_cast<std::uint8_t>(occupant);
        c.Sublattice = s.Sublattice;
        c.Species1 = s.Species1;
        c.Species2 = s.Species2;
        c.Fraction1 = s.Fraction1;
        c.R = S;
        c.Org = Vector3D(s.x, s.y, s.z);
        c.Ghi = 0.1;
        c.Status = kLatticeAtom;
        c.Weight = 1.0;
        candidates.Add(c);
        if (d < dNear) {
          dNear = d;
          p2Near = p2;
          upper = d + Window;
          Nearest = c;
        }
      }
    } else if (p2 < *nearestP2) {
      *nearestP2 = p2;
      dFree = d;
      other = LatticeSite(occupant, s.Sublattice, s.x, s.y, s.z, s.Species2, s.Fraction1);
      other.Species1 = s.Species1;
      haveOther = true;
    }
  }

  if (!candidates.Empty()) {
    // Keep the nearest candidates and those close enough to it to be struck together.
    *nearestP2 = p2Near;
    ListNode<Particle>* node = candidates.Head();
    while (node != nullptr) {
      ListNode<Particle>* next = node->next;
      const Vector3D rel = node->data.R - P;
      const double d = rel.Dot(D);
      const double p2 = rel.Norm2() - d * d;
      bool keep;
      if (d <= dNear) {
        keep = true;
      } else if (d > dNear + Window) {
        keep = false;
      } else {
        const double lim = Radius2 - (d - dNear) * (d - dNear);
        keep = p2 <= lim && p2Near <= lim;
      }
      if (keep) {
        if (p2 < *nearestP2) *nearestP2 = p2;
      } else {
        candidates.Remove(node);
      }
      node = next;
    }
    return candidates.Count();
  }

  // No partner: fly to abreast the site nearest to the path.
  Q.Ghi = dFree != kNone ? dFree : DefaultFlight;
  Nearest = haveOther ? other : LatticeSite(0, 0, 0.0, 0.0, 0.0, 0, 1.0);
  return 0;
}
