#include "physics/collision.h"

#include <algorithm>
#include <cmath>

void SpeciesConstants::Fill(const List<Atom>& atoms) {
  std::fill(Z, Z + kMaxAtoms + 1, 0.0);
  std::fill(W, W + kMaxAtoms + 1, 0.0);
  int n = 0;
  for (const Atom& a : atoms) {
    if (++n > kMaxAtoms) break;
    Z[n] = a.Z;
    W[n] = a.W;
  }
}

void Collision::Collide(Particle& ion, Particle& target, double* minShift, double* sum5,
                        double* sum6) {
  E = ion.Energy;
  P = ion.R;
  u = ion.Dir;
  T = target.R;
  d = T - P;
  IonSpecies = ion.Species;
  TargetSpecies = target.Species;

  // Impact parameter from the true distance along the line; rounding can make the difference
  // of squares slightly negative for a head-on geometry.
  A = u.Dot(d);
  p = std::sqrt(std::max(d.Norm2() - A * A, 0.0));
  if (A <= 0.0) A = kBehindDistance;

  const ScatteringNode out = Tables.Lookup(IonSpecies, TargetSpecies, E, p);
  const double s1 = out.ProjectileShift;
  const double s2 = std::max(out.RecoilShift, phys::kRoundOff);
  const double c = std::min(std::max(out.RecoilCos, -1.0), 1.0);
  const double sinTheta = std::sqrt(1.0 - c * c);
  Reserved5 = out.Reserved5;
  Reserved6 = out.Reserved6;

  // Turning point of the projectile along its flight line.
  const double X = s1 + A;
  if (X < *minShift) *minShift = X;

  // Recoil direction in the plane of u and d, turned towards the target atom's side.
  Vector3D w = u;
  if (p > kHeadOn) w = u * c + ((d - u * A) / p) * sinTheta;

  // Recoil momentum relative to the projectile's: sqrt(M2 E2 / (M1 E)). A projectile without
  // energy transfers nothing.
  const double f = E > 0.0 ? out.RecoilEnergy / E : 0.0;
  const double M1 = Species.W[IonSpecies], M2 = Species.W[TargetSpecies];
  const double scale = M1 > 0.0 ? std::sqrt(M2 * f / M1) : 0.0;
  const Vector3D momentum = w * scale;

  target.Energy = f;
  target.Ghi = X;
  target.ImpactParameter = p;
  target.R = T + u * s2;
  target.Dir = Vector3D(ZeroIfTiny(momentum.x), ZeroIfTiny(momentum.y), ZeroIfTiny(momentum.z));
  target.ReservedLoss = Reserved5;

  ion.Energy = out.ProjectileEnergy;
  ion.R = P + u * X;
  ion.ImpactParameter = p;

  *sum5 += Reserved5;
  *sum6 += Reserved6;
}
