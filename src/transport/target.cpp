#include "transport/target.h"

#include <cmath>
#include <ostream>

#include "damage/damage3d.h"

namespace {

constexpr double kFarAway = 1e10;      // start of the smallest collision distance [Angstrom]
constexpr double kFarBehind = -1e10;   // start of the largest collision distance [Angstrom]
constexpr double kSweptStart = -2.0;   // start of the swept distance behind the partners [A]
// Equilibrium positions closer than 1e-3 Angstrom are one site: far below the 2.35 Angstrom
// between neighbours in Si, far above the round-off of positions some 1e5 Angstrom deep.
constexpr double kSamePosition2 = 1e-3 * 1e-3;  // [Angstrom^2]

// Reports on `err` (null: nowhere) a finishing particle whose status is neither a projectile's
// nor a secondary projectile's.
[[gnu::cold]] void WrongStatus(std::ostream* err, const char* where, int status) {
  if (err != nullptr)
    *err << where << ", Wrong status " << StatusName(status) << " " << status << "\n";
}

// Removes every element of `list` for which pred(element) holds; returns how many.
template <typename E, typename Pred>
int RemoveIf(List<E>& list, Pred pred) {
  int removed = 0;
  ListNode<E>* node = list.Head();
  while (node != nullptr) {
    ListNode<E>* next = node->next;
    if (pred(node->data)) {
      list.Remove(node);
      ++removed;
    }
    node = next;
  }
  return removed;
}

// Displacement energy [eV] of a struck atom: from the layer's atom entry its site was generated
// from, the first or the second species' value.
double DisplacementEnergyOf(const Particle& a, const Layer& layer) {
  int k = 0;
  for (const XTalEntry& e : layer.XTal) {
    if (k++ == a.Sublattice) return a.Species == a.Species1 ? e.Ed1 : e.Ed2;
  }
  return 0.0;  // a site of another layer's crystal: no binding
}

}  // namespace

void Target::Initialize(const List<Atom>& atoms, const Vector3D& cell, double interactionRadius,
                        double ghiLimit, double thresholdEnergy, double sd2, double temperature) {
  SetCell(cell == kZeroVector ? Vector3D(kDefaultCell, kDefaultCell, kDefaultCell) : cell);
  SurfaceTolerance = interactionRadius;
  MinFlight = phys::kRoundOff + ghiLimit;
  StopEnergy = thresholdEnergy;
  CollisionWindow = sd2;
  Temperature = temperature;
  Species.Fill(atoms);
}

void Target::SetCell(const Vector3D& cell) {
  Cell = cell;
  HalfCell = cell * 0.5;
}

double Target::FlightTime(double s, double E, double W) {
  if (!(E > 0.0)) return 0.0;
  return s / std::sqrt(E / W) * kFlightTimeFactor;
}

double Target::LateralDistance(const Particle& q) const {
  const Vector3D v = q.Abs - q.Org;
  return (v - BeamDir * v.Dot(BeamDir)).Norm();
}

void Target::UpdateLateral(Particle& q, double dt) const {
  const double r = LateralDistance(q);
  if (q.Time != q.TimeRef) {
    q.MeanLateral = ((q.Time - dt - q.TimeRef) * q.MeanLateral + q.Weight * r * dt) /
                    (q.Time - q.TimeRef);
  }
  if (r > q.MaxLateral) q.MaxLateral = r;
}

int Target::Phase1(Collision& collision) {
  const Vector3D shift = Current.Abs - Current.R;

  // Atoms struck in the previous step are not struck again. Their equilibrium positions are
  // formed anew from the particle's shift, whose last bits change from one step to the next, so
  // they are compared within kSamePosition: compared exactly, about a third of the atoms struck
  // in the previous step were struck again (measured on B in Si).
  if (!Visited.Empty()) {
    Partners.Repeated += RemoveIf(Candidates, [&](const Particle& c) {
      const Vector3D position = c.Org + shift;
      for (const Vector3D& v : Visited) {
        if ((v - position).Norm2() < kSamePosition2) return true;
      }
      return false;
    });
  }
  if (Candidates.Empty()) return 0;

  // Binary collision of the projectile with every candidate.
  double sMin = kFarAway, sum5 = 0.0, sum6 = 0.0;
  Collided.Clear();
  for (const Particle& c : Candidates) {
    Particle A = c;
    A.Org = A.R + shift;
    Result = Current;
    if (A.Species != 0) {
      collision.Collide(Result, A, &sMin, &sum5, &sum6);
    } else {
      A.Ghi = HUGE_VAL;  // an empty site of a mixed sublattice: nothing to strike
    }
    A.Abs = A.R + shift;
    Collided.Add(A);
  }
  Visited.Clear();

  // Partners whose collision distances lie within the window of the nearest one are struck
  // together.
  double limit = sMin + CollisionWindow;
  limit += std::fabs(phys::kRoundOff * limit);
  SumT = 0.0;
  SumLoss = 0.0;
  Vector3D sumP;
  double maxX = kFarBehind;
  int accepted = 0;
  ListNode<Particle>* candidate = Candidates.Head();
  for (Particle& A : Collided) {
    if (A.Ghi < limit) {
      Visited.Add(candidate->data.Org + shift);
      if (A.Ghi > maxX) maxX = A.Ghi;
      SumT += A.Energy;
      sumP += A.Dir;
      SumLoss += A.ReservedLoss;
      ++accepted;
    } else {
      A.Species = 0;
    }
    candidate = candidate->next;
  }

  // Projectile momentum after the collisions, in units of the momentum before.
  const Vector3D n = Current.Dir - sumP;
  NewDir = Vector3D(Collision::ZeroIfTiny(n.x), Collision::ZeroIfTiny(n.y),
                    Collision::ZeroIfTiny(n.z));
  Ratio2 = NewDir.Norm2();
  NewDir = NewDir.Normalized();
  Disp = Current.Dir * maxX;
  return accepted;
}

int Target::CollisionStep(List<Particle>& finished, List<Particle>& active, Collision& collision,
                          const EDT& density, const Layer& layer, Damage3D& damage) {
  LastFinished = false;
  Current = active.First()->data;
  const int n = Phase1(collision);
  if (n == 0) {
    Collided.Clear();
    return -1;
  }
  Partners.Total += n;
  E0 = Current.Energy;
  const double E1 = Ratio2 * E0;  // energy left after the elastic collisions
  const double loss = CollisionLoss(E1, Disp, NewDir, density);
  const double f = BalanceEnergy(Ratio2, SumT, loss);
  EmitRecoils(f, active, layer, damage);
  Makecollision(Disp, NewDir, finished, active);
  Collided.Clear();
  return n;
}

double Target::CollisionLoss(double E1, const Vector3D& disp, const Vector3D& newDir,
                             const EDT& density) {
  const double L = disp.Norm();
  const Vector3D e = L > 0.0 ? disp / L : disp;
  const double Z1 = Species.Z[Current.Species], M1 = Species.W[Current.Species];
  const Vector3D& x = Current.Abs;
  double loss = 0.0;
  double firstZ2 = 0.0;
  bool first = true;
  for (const Particle& A : Collided) {
    if (A.Species == 0) continue;
    const double Z2 = Species.Z[A.Species];
    if (first) {
      firstZ2 = Z2;
      first = false;
    }
    loss += LocalTables.LocalLoss(Z1, M1, x.x, x.y, x.z, e.x, e.y, e.z, E0, E1, L, Z2, A.Org,
                                  A.Abs, A.Dir, newDir);
  }
  loss += density.NonLocalLoss(Z1, M1, x.x, x.y, x.z, e.x, e.y, e.z, E0, E1, L, firstZ2,
                               NearbyAtoms, ParticleLayer, StoppingTables);
  return loss;
}

double Target::BalanceEnergy(double ratio2, double sumT, double loss) {
  const double E = Current.Energy;
  const double denominator = E > 0.0 ? loss / E + ratio2 + sumT : 0.0;
  if (!(denominator > 0.0)) {
    // No energy to share (or nothing left to share it among): the projectile stops.
    Result.Energy = 0.0;
    return 0.0;
  }
  double f = 1.0 / denominator;
  const double Q = sumT * f * E + loss * f;
  if (Q <= E) {
    Result.Energy = E - Q;
  } else {
    f = f * E / Q;
    Result.Energy = 0.0;
  }
  return f;
}

void Target::EmitRecoils(double f, List<Particle>& active, const Layer& layer,
                         Damage3D& damage) {
  const Vector3D where = CrystalFrame * Result.Abs;  // projectile at the start of the step
  const double weight = Current.Weight;
  for (Particle& A : Collided) {
    if (A.Species == 0) continue;
    const double T = A.Energy * f * E0;  // [eV]
    A.Dir = A.Dir.Normalized();
    const double Ed = DisplacementEnergyOf(A, layer);
    if (T <= Ed + StopEnergy) {
      // Not followed. Above its displacement energy the atom still leaves its site and counts
      // as displaced where it stops (at once); below it nothing is displaced and the energy
      // goes into lattice vibrations, not into damage.
      if (T > Ed) damage.AddDamage(where, T * weight, 'B', weight, Temperature);
      continue;
    }
    A.R = Fold(A.R);
    A.Energy = T - Ed;
    A.Ghi = MinFlight;
    A.Status = kSecondaryProjectile;
    A.Weight = weight;
    A.TimeRef = A.Time = Current.Time;
    A.MeanLateral = A.MaxLateral = 0.0;
    damage.AddDamage(where, (Ed + A.Energy) * weight, 'B', weight, Temperature);
    active.Add(A);
  }
}

void Target::Makecollision(const Vector3D& disp, const Vector3D& newDir, List<Particle>& finished,
                           List<Particle>& active) {
  // What the collision front had swept ahead of the old path, carried onto the new one.
  const double proj = Current.Dir.Dot(disp);
  double a = 0.0;
  if (proj < Current.Ghi) {
    a = Current.Dir.Dot(newDir) * (Current.Ghi - proj);
    if (a < 0.0) a = 0.0;
  }

  Result.Dir = newDir;
  Result.Abs = Current.Abs + disp;
  Result.R = Fold(Current.R + disp);

  // No atom nearer than the partners just struck may be a next partner.
  double m = kSweptStart;
  for (const Particle& A : Collided) {
    if (A.Species == 0) continue;
    const double ahead = (A.Org - Result.Abs).Dot(Result.Dir);
    if (ahead > m) m = ahead;
  }
  if (MinFlight > m) m = MinFlight;
  Result.Ghi = m + a;

  const double length = disp.Norm();
  Result.FreeFlights = 0;
  Result.PathLength += length;
  Result.Collisions += 1;

  if (std::isnan(Current.Energy)) {
    Current.Energy = 0.0;
    Result.Energy = 0.0;
  }
  const double dt = FlightTime(length, Current.Energy, Species.W[Current.Species]);
  Result.Time += dt;
  UpdateLateral(Result, dt);

  if (Result.Energy > StopEnergy) {
    active.Front() = Result;
    return;
  }
  if (Result.Status == kProjectile) {
    Result.Status = kImplantedIon;
  } else if (Result.Status == kSecondaryProjectile) {
    Result.Status = kInterstitial;
  } else {
    WrongStatus(ErrOf(Messages), "# Error: Target::Makecollision", Result.Status);
  }
  finished.Add(Result);
  active.Delete(1);
  LastFinished = true;
}

void Target::IncrementPosition(List<Particle>& finished, List<Particle>& active, double front,
                               double back, const EDT& density) {
  LastFinished = false;
  Particle Q = active.Front();
  const double step = Q.Ghi > MinFlight ? Q.Ghi : MinFlight;
  const Vector3D disp = Q.Dir * step;
  const Vector3D X0 = Q.Abs;
  const double length = disp.Norm();
  Q.Abs += disp;
  Q.PathLength += length;
  Q.R = Fold(Q.R + disp);
  Q.FreeFlights += 1;

  if (std::isnan(Q.Energy)) Q.Energy = 0.0;
  const double dt = FlightTime(length, Q.Energy, Species.W[Q.Species]);
  Q.Time += dt;
  UpdateLateral(Q, dt);

  const double depth = CrystalFrame.RowDot(0, Q.Abs);
  active.Front() = Q;

  auto finish = [&]() {
    finished.Add(Q);
    active.Delete(1);
    LastFinished = true;
  };

  // Out through the front: only a particle that has collided at least once.
  if (depth < front - SurfaceTolerance && Q.ImpactParameter != 0.0) {
    if (Q.Status == kProjectile) {
      Q.Status = kBackScattered;
    } else if (Q.Status == kSecondaryProjectile) {
      Q.Status = kSputtered;
    } else {
      WrongStatus(ErrOf(Messages), "# Error: Target::IncrementPosition1", Q.Status);
    }
    finish();
    return;
  }
  if (depth > back + SurfaceTolerance) {
    if (Q.Status == kProjectile) {
      Q.Status = kOutsideIon;
    } else if (Q.Status == kSecondaryProjectile) {
      Q.Status = kOutsideAtom;
    } else {
      WrongStatus(ErrOf(Messages), "Error: Target::IncrementPosition2", Q.Status);
    }
    finish();
    return;
  }

  Q.Energy -= FlightLoss(Q, X0, disp, density);
  if (Q.Energy > StopEnergy) {
    active.Front() = Q;
    return;
  }
  if (Q.Status == kSecondaryProjectile) {
    Q.Status = kInterstitial;
  } else if (Q.Status == kProjectile) {
    Q.Status = kImplantedIon;
  } else {
    WrongStatus(ErrOf(Messages), "# Error: Target::IncrementPosition", Q.Status);
  }
  finish();
}

double Target::FlightLoss(const Particle& q, const Vector3D& x0, const Vector3D& disp,
                          const EDT& density) {
  const double L = disp.Norm();
  const Vector3D e = L > 0.0 ? disp / L : disp;
  return density.NonLocalLoss(Species.Z[q.Species], Species.W[q.Species], x0.x, x0.y, x0.z, e.x,
                              e.y, e.z, q.Energy, q.Energy, L, 0.0, NearbyAtoms, ParticleLayer,
                              StoppingTables);
}
