// Partner search: the lattice atoms ahead of the moving particle that it may strike in its next
// collision step, with the thermal displacement of the atoms drawn anew at each step.
//
// A displacement is drawn only for the sites that it could bring into play: within reach of the
// nearby-atom radius, of the partners' cylinder, or of being the site nearest to the path when
// there is no partner. Which sites those are follows from their undisplaced positions and the
// longest displacement the Gaussian table can give, so the outcome is that of drawing every
// site's displacement, with far fewer draws (they are made in the list order of the sites, so a
// run stays repeatable).

#include "transport/partners.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "support/physical_constants.h"
#include "support/random.h"
#include "support/vector_clones.h"
#include "target/crystal.h"
#include "transport/target.h"
#include "transport/thermal_signs.h"

namespace {

constexpr double kNone = 4096.0;        // "not found yet" distance [Angstrom or Angstrom^2]
constexpr double kNearbyRadius = 3.0;   // atoms seen by the non-local loss [Angstrom]
constexpr double kNearbyRadius2 = kNearbyRadius * kNearbyRadius;
constexpr double kGaussSlots = 2048.0;  // GaussTable entries addressed by a uniform draw
constexpr double kSqrt3 = 1.7320508075688772;
constexpr double kReachRoundOff = 1e-6;  // added to every displacement bound [Angstrom]

// Thermal displacement along one axis: a table deviate times the amplitude, negative when the
// sign bit is set (bit 0 or 1; multiplied rather than branched on).
inline double Displacement(const double* gauss, double u, double amplitude, unsigned negative) {
  return gauss[static_cast<int>(u * kGaussSlots)] * amplitude * (1.0 - 2.0 * negative);
}

// Forward distance d, squared lateral distance p2 and squared distance r2 of each site (x, y, z)
// from a particle at P moving along the unit vector D. Separate arrays that do not overlap, so
// that the loop runs on vectors.
inline void SiteGeometry(int count, const double* __restrict x, const double* __restrict y,
                         const double* __restrict z, const Vector3D& P, const Vector3D& D,
                         double* __restrict d, double* __restrict p2, double* __restrict r2) {
  const double px = P.x, py = P.y, pz = P.z;
  const double dx = D.x, dy = D.y, dz = D.z;
  for (int i = 0; i < count; ++i) {
    const double rx = x[i] - px;
    const double ry = y[i] - py;
    const double rz = z[i] - pz;
    const double rr = rx * rx + ry * ry + rz * rz;
    const double forward = rx * dx + ry * dy + rz * dz;
    r2[i] = rr;
    d[i] = forward;
    p2[i] = rr - forward * forward;
  }
}

// Where the site selection of one search stands: the particle at P moving along the unit
// vector D, and the limits of the search.
struct Selection {
  Vector3D P, D;
  Vector3D FrameX;   // first row of the crystal frame: the depth of a point is FrameX . r
  double Slack;      // longest thermal displacement, with round-off [Angstrom]
  double Lower;      // forward distance already swept [Angstrom]
  double Radius;     // lateral acceptance radius of candidates [Angstrom]
  double Window;     // forward window of simultaneous partners [Angstrom]
  double SureFront;  // depth window of a site sure to be a candidate, in undisplaced frame x
  double SureBack;
};

// The passes over all the sites run on vectors, with a copy for AVX2 (VECTOR_CLONES; this file
// is also built without contraction into fused multiply-adds, see CMakeLists.txt): the same
// results bit for bit.

// What the undisplaced geometry guarantees. No displacement is longer than the slack. A site
// that is a candidate whatever its displacement bounds the forward distance of the nearest
// candidate (and then no site is needed as the nearest one off the path); a site in the window
// and off the cylinder whatever its displacement bounds the lateral distance of that nearest
// site. Both bounds are kNone when no site gives one.
struct SureBounds {
  double NearestCandidate;  // forward distance of the nearest candidate, at most
  double OffPath2;          // smallest squared lateral distance of a site sure to be off
};

// The bounds from the sites' undisplaced positions (X, Y, Z), forward distances d and squared
// lateral distances p2. (Selections rather than branches: their outcomes change from site to
// site unpredictably.) Inlined into each copy of SelectSites.
[[gnu::always_inline]] inline SureBounds BoundsOfSureSites(
    int count, const double* __restrict X, const double* __restrict Y,
    const double* __restrict Z, const double* __restrict siteD,
    const double* __restrict siteP2, const Selection& at) {
  const double slack = at.Slack;
  // Squared lateral distances inside which a site is sure to be, and may be, in the cylinder.
  const double sureInside2 =
      at.Radius > slack ? (at.Radius - slack) * (at.Radius - slack) : -1.0;
  const double mayInside2 = (at.Radius + slack) * (at.Radius + slack);
  const double surelyAhead = at.Lower + slack;  // forward distance of a site sure to be ahead
  const double fx = at.FrameX.x, fy = at.FrameX.y, fz = at.FrameX.z;
  double nearestBound = kNone;
  double offPath2 = kNone;
  for (int i = 0; i < count; ++i) {
    const double d = siteD[i];
    const double p2 = siteP2[i];
    const double depth = fx * X[i] + fy * Y[i] + fz * Z[i];
    const bool inWindow = d > surelyAhead;
    const bool sureCandidate =
        inWindow & (p2 < sureInside2) & (at.SureFront <= depth) & (depth <= at.SureBack);
    const bool sureOffPath = inWindow & (p2 >= mayInside2);
    nearestBound = std::min(nearestBound, sureCandidate ? d : kNone);
    offPath2 = std::min(offPath2, sureOffPath ? p2 : kNone);
  }
  return SureBounds{nearestBound, offPath2};
}

// The sites that can take part, whatever their displacement, into `drawn` in increasing order;
// returns their number. A site takes part within the 3 A sphere; in the cylinder, within the
// window of the nearest candidate; at a lateral distance below that of the site sure to be off
// the cylinder (when there may be no candidate). Each site's outcome is one bit of a word per 64
// sites (the tests run on vectors), then the set bits are listed (a few sites in ten pass).
// Inlined into each copy of SelectSites.
[[gnu::always_inline]] inline int ListSitesThatMayTakePart(
    int count, const double* __restrict siteD, const double* __restrict siteP2,
    const double* __restrict siteR2, const Selection& at, const SureBounds& sure,
    int* __restrict drawn) {
  const double slack = at.Slack;
  const double mayInside2 = (at.Radius + slack) * (at.Radius + slack);
  const double nearby2 = (kNearbyRadius + slack) * (kNearbyRadius + slack);
  const double candidateLimit = sure.NearestCandidate + 2.0 * slack + at.Window;
  const bool offPathMatters = !(sure.NearestCandidate < kNone);
  const double offPathLimit = std::sqrt(sure.OffPath2) + 2.0 * slack;
  // No site passes the off-path test when a candidate is sure (-kNone: below any p2).
  const double offPathLimit2 = offPathMatters ? offPathLimit * offPathLimit : -kNone;
  const double maybeAhead = at.Lower - slack;  // forward distance of a site that may be ahead
  int drawnCount = 0;
  for (int first = 0; first < count; first += 64) {
    const int n = std::min(64, count - first);
    std::uint64_t bits = 0;
    for (std::int64_t j = 0; j < n; ++j) {
      const std::int64_t i = first + j;
      const double d = siteD[i];
      const double p2 = siteP2[i];
      const bool ahead = d > maybeAhead;
      const bool mayBeNearby = siteR2[i] <= nearby2;
      const bool mayBeCandidate = ahead & (p2 < mayInside2) & (d <= candidateLimit);
      const bool mayBeOffPath = ahead & (p2 < offPathLimit2);
      bits |= static_cast<std::uint64_t>(mayBeNearby | mayBeCandidate | mayBeOffPath) << j;
    }
    for (; bits != 0; bits &= bits - 1) drawn[drawnCount++] = first + __builtin_ctzll(bits);
  }
  return drawnCount;
}

// The sites whose displacements the search draws, in list order, into scan.Drawn; returns
// their number. Each site's undisplaced forward distance, squared lateral distance and squared
// distance from the particle go to the scan's scratch arrays.
VECTOR_CLONES int SelectSites(SiteScan& scan, const Selection& at) {
  const int count = scan.Count();
  const double* __restrict X = scan.X.data();
  const double* __restrict Y = scan.Y.data();
  const double* __restrict Z = scan.Z.data();
  double* __restrict siteD = scan.D.data();
  double* __restrict siteP2 = scan.P2.data();
  double* __restrict siteR2 = scan.R2.data();
  SiteGeometry(count, X, Y, Z, at.P, at.D, siteD, siteP2, siteR2);
  const SureBounds sure = BoundsOfSureSites(count, X, Y, Z, siteD, siteP2, at);
  return ListSitesThatMayTakePart(count, siteD, siteP2, siteR2, at, sure, scan.Drawn.data());
}

// Species on a site: the first, or on a mixed site the second with its share (one draw).
inline int Occupant(const ScanSite& s, RandomGenerator& generator) {
  const bool mixed = s.Fraction1 < 1.0;
  return mixed && generator.Uniform() >= s.Fraction1 ? s.Species2 : s.Species1;
}

// Site (x, y, z) displaced by the thermal vibration of amplitude A: the draws x, y, z, in this
// order, and their signs.
inline Vector3D DisplacedSite(double x, double y, double z, double A, RandomGenerator& generator,
                              ThermalSigns& signs, const double* gauss) {
  const double ux = generator.Uniform();
  const double uy = generator.Uniform();
  const double uz = generator.Uniform();
  const unsigned sign = signs.NextTriplet();
  return Vector3D(x + Displacement(gauss, ux, A, sign & 1u),
                  y + Displacement(gauss, uy, A, sign >> 1 & 1u),
                  z + Displacement(gauss, uz, A, sign >> 2 & 1u));
}

// Whether an atom at squared distance r2 from the particle is within the nearby-atom radius
// (the root taken only next to the radius, where r2 alone may round either way).
inline bool WithinNearbyRadius(double r2) {
  return r2 <= kNearbyRadius2 || (r2 < kNearbyRadius2 + 1e-6 && std::sqrt(r2) <= kNearbyRadius);
}

// The lattice atom of a candidate site at its displaced position S (equilibrium position org).
inline Particle LatticeAtom(const ScanSite& s, int occupant, const Vector3D& S,
                            const Vector3D& org) {
  Particle c;
  c.Species = static_cast<std::uint8_t>(occupant);
  c.Sublattice = s.Sublattice;
  c.Species1 = s.Species1;
  c.Species2 = s.Species2;
  c.Fraction1 = s.Fraction1;
  c.R = S;
  c.Org = org;
  c.Ghi = 0.1;
  c.Status = kLatticeAtom;
  c.Weight = 1.0;
  return c;
}

// Keeps the nearest candidate (at forward distance dNear, squared lateral distance p2Near from
// the particle at P moving along D) and the candidates close enough to it to be struck together;
// returns the smallest squared lateral distance of the kept ones.
inline double KeepSimultaneous(List<Particle>& candidates, const Vector3D& P, const Vector3D& D,
                               double dNear, double p2Near, double window, double radius2) {
  double nearestP2 = p2Near;
  ListNode<Particle>* node = candidates.Head();
  while (node != nullptr) {
    ListNode<Particle>* next = node->next;
    const Vector3D rel = node->data.R - P;
    const double d = rel.Dot(D);
    const double p2 = rel.Norm2() - d * d;
    bool keep;
    if (d <= dNear) {
      keep = true;
    } else if (d > dNear + window) {
      keep = false;
    } else {
      const double lim = radius2 - (d - dNear) * (d - dNear);
      keep = p2 <= lim && p2Near <= lim;
    }
    if (keep) {
      if (p2 < nearestP2) nearestP2 = p2;
    } else {
      candidates.Remove(node);
    }
    node = next;
  }
  return nearestP2;
}

// No partner: the particle flies to abreast of the site nearest to the path, at forward
// distance dFree (scan site `index` with its occupant), or the default flight when there is none
// (index -1); that site becomes the crystal's nearest site.
inline void FlyAbreastOfNearestSite(Crystal& crystal, Particle& Q, double dFree, int index,
                                    int occupant, const SiteScan& scan) {
  Q.Ghi = dFree != kNone ? dFree : crystal.DefaultFlight;
  if (index >= 0) {
    const ScanSite& s = scan.Sites[index];
    crystal.Nearest = LatticeSite(occupant, s.Sublattice, scan.X[index], scan.Y[index],
                                  scan.Z[index], s.Species2, s.Fraction1);
    crystal.Nearest.Species1 = s.Species1;
  } else {
    crystal.Nearest = LatticeSite(0, 0, 0.0, 0.0, 0.0, 0, 1.0);
  }
}

// Where the sites' selection of one search stands for the particle Q between the depths
// `front` and `back`: its place and direction, the swept distance, the acceptance radius and
// window of the crystal, and the longest thermal displacement the Gaussian table can give with
// the amplitudes of the scan's species. A site sure to be a candidate lies within a depth window
// of its undisplaced frame x.
inline Selection SearchLimits(const Crystal& crystal, const Target& target, const Particle& Q,
                              const Vector3D& shift, const double* gauss, double front,
                              double back) {
  const Vector3D frameX = target.CrystalFrame.Row(0);
  const double slack = kSqrt3 * gauss[kGaussTableSize - 1] *
                           target.Scan.LargestAmplitude(target.VibrationAmplitude) +
                       kReachRoundOff;
  const double depthShift = frameX.Dot(shift);
  const double lower = Q.Ghi + phys::kRoundOff;  // forward distance already swept
  return Selection{Q.R, Q.Dir, frameX, slack, lower, std::sqrt(crystal.Radius2b), crystal.Window,
                   front + slack - depthShift, back - slack - depthShift};
}

// What the draw over the selected sites found: the nearest candidate, and the site nearest to
// the path off the cylinder (for the flight when there is no candidate).
struct DrawnSites {
  double DNear;     // forward distance of the nearest candidate (kNone: no candidate)
  double P2Near;    // its squared lateral distance
  double DFree;     // forward distance of the site nearest to the path off the cylinder
  double Nearest2;  // its squared lateral distance (kNone: no such site)
  int OtherIndex;   // that site, by its position in the scan (-1: none)
  int OtherOccupant;
};

// Each selected site at its displaced position (the draws in list order): an atom near the
// particle (into the engine's nearby atoms, absolute position), a candidate in the cylinder
// ahead between the depths `front` and `back` (into the engine's candidates; the nearest becomes
// crystal.Nearest), or a site off the cylinder that may be the nearest to the path.
inline DrawnSites DrawSites(Crystal& crystal, Target& target, RandomGenerator& generator,
                            const Selection& at, const Vector3D& shift, const double* gauss,
                            double front, double back, int drawnCount) {
  const SiteScan& scan = target.Scan;
  const int* drawn = scan.Drawn.data();
  const ScanSite* sites = scan.Sites.data();
  const double* X = scan.X.data();
  const double* Y = scan.Y.data();
  const double* Z = scan.Z.data();
  const double* amplitude = target.VibrationAmplitude;
  ThermalSigns& signs = target.Signs;
  const Vector3D P = at.P, D = at.D, frameX = at.FrameX;
  const double lower = at.Lower;
  // The end of the window of the nearest candidate so far (upper), and what DrawnSites holds.
  double upper = kNone, dNear = kNone, p2Near = kNone, dFree = kNone, nearest2 = kNone;
  int otherIndex = -1, otherOccupant = 0;
  for (int n = 0; n < drawnCount; ++n) {
    const int i = drawn[n];
    const ScanSite& s = sites[i];
    const int occupant = Occupant(s, generator);
    const Vector3D S =
        DisplacedSite(X[i], Y[i], Z[i], amplitude[occupant], generator, signs, gauss);
    const Vector3D rel = S - P;
    const double r2 = rel.Norm2();
    if (WithinNearbyRadius(r2)) target.NearbyAtoms.Add(S + shift);

    const double d = rel.Dot(D);   // forward distance
    const double p2 = r2 - d * d;  // squared lateral distance
    const bool inWindow = (lower < d) & (d <= upper);
    const bool close = p2 < crystal.Radius2b;
    if (inWindow & close) {
      const double depth = frameX.Dot(S + shift);
      if (front <= depth && depth <= back) {
        const Particle c = LatticeAtom(s, occupant, S, Vector3D(X[i], Y[i], Z[i]));
        target.Candidates.Add(c);
        if (d < dNear) {
          dNear = d;
          p2Near = p2;
          upper = d + crystal.Window;
          crystal.Nearest = c;
        }
      }
    } else {
      // The site nearest to the path among those outside the radius (no branch: it changes
      // often and unpredictably).
      const bool other = inWindow & (p2 < nearest2);
      nearest2 = other ? p2 : nearest2;
      dFree = other ? d : dFree;
      otherIndex = other ? i : otherIndex;
      otherOccupant = other ? occupant : otherOccupant;
    }
  }
  return DrawnSites{dNear, p2Near, dFree, nearest2, otherIndex, otherOccupant};
}

}  // namespace

int FindPartners(Crystal& crystal, Target& target, Particle& Q, double* nearestP2,
                 RandomGenerator& generator, double front, double back) {
  target.NearbyAtoms.Clear();
  List<Particle>& candidates = target.Candidates;
  candidates.Clear();
  SiteScan& scan = target.Scan;
  scan.Sync(crystal);

  // The sites whose displacements are drawn, then the draw.
  const Vector3D shift = Q.Abs - Q.R;
  const double* gauss = GaussTable();
  const Selection at = SearchLimits(crystal, target, Q, shift, gauss, front, back);
  const int drawnCount = SelectSites(scan, at);
  const DrawnSites found =
      DrawSites(crystal, target, generator, at, shift, gauss, front, back, drawnCount);

  if (!candidates.Empty()) {
    *nearestP2 = KeepSimultaneous(candidates, at.P, at.D, found.DNear, found.P2Near,
                                  crystal.Window, crystal.Radius2);
    return candidates.Count();
  }
  *nearestP2 = found.Nearest2;
  FlyAbreastOfNearestSite(crystal, Q, found.DFree, found.OtherIndex, found.OtherOccupant, scan);
  return 0;
}
