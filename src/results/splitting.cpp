// Rare-event splitting: an ion copy that passes a split depth (or slows down near the surface)
// continues as two copies of half its weight, so every depth zone receives about the same number
// of simulated ions while the sum of the weights stays the real dose.

#include <cstdio>

#include "results/gnuplot.h"
#include "results/histogram.h"
#include "results/text_format.h"
#include "support/file_output.h"
#include "support/vector3d.h"

namespace {

// The particle goes on with half its weight; an identical copy waits at the head of the list.
void SplitOnce(Particle& particle, List<Particle>& toFollow) {
  if (!toFollow.Empty()) toFollow.Front() = particle;
  toFollow.InsertAt(1, particle);
}

}  // namespace

int Hist::Split(Particle& particle, List<Particle>& toFollow, const Matrix3& frame, double pE,
                double energy, double pX, int reType, int room) const {
  if (particle.Status != kProjectile) return 0;  // only moving ions split
  int splits = 0;
  const double x = frame.RowDot(0, particle.Abs);  // depth [Angstrom]
  // Energy criterion: slowed below pE of the beam energy while still near the surface.
  if (splits < room && pE * energy > particle.Energy &&
      x < DepthMin + pX * (DepthMax - DepthMin) && particle.EnergySplits > -Zones) {
    particle.Weight *= 0.5;
    --particle.EnergySplits;
    SplitOnce(particle, toFollow);
    ++splits;
  }
  // Depth (or path-length) criterion: the next split depth of this copy has been passed.
  const double reached = reType != 0 ? particle.PathLength : x;
  if (splits < room && particle.DepthSplits >= 0 && particle.DepthSplits < Zones &&
      particle.DepthSplits < kMaxSplitDepths && reached > SplitDepth[particle.DepthSplits]) {
    particle.Weight *= 0.5;
    ++particle.DepthSplits;
    SplitOnce(particle, toFollow);
    ++splits;
  }
  return splits;
}

MaybeError ShowSplitDepths(const std::string& dir, const Hist& h, int species, int trajectories,
                     GnuplotPipe& window) {
  const std::string file = OutputPath(dir, StringPrintf("%s%02d", "RE_Depths.", species));
  std::string line = StringPrintf("%d\t", trajectories);
  for (int k = 0; k < h.Zones; ++k) line += StringPrintf("%g\t", h.SplitDepth[k] * 0.1);
  if (MaybeError error = AppendResultFile(file, line + "\n", "# ERROR, I can not write in "))
    return error;
  PlotSplitDepths(window, file, h.Zones);
  return std::nullopt;
}
