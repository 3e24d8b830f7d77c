// Per-ion collector of the master: enters one ion's finished particles into the depth and 3D
// histograms and the statistics, prints its line, appends its defects to "DDBC.dat", and makes
// the intermediate outputs every REInterval ions.

#include <cstdio>
#include <iomanip>
#include <iostream>

#include "results/simulation_results.h"
#include "results/text_format.h"
#include "support/file_output.h"
#include "support/physical_constants.h"

namespace {

constexpr double kNmPerAngstrom = 0.1;
constexpr double kCm2PerAngstrom2 = 1e-16;

// Particles that end as ion copies: backscattered, implanted, through the back, abandoned.
bool IsEnteredIon(int status) {
  return status >= kBackScattered && status <= kIonNotFollowed;
}

bool HasHistogram(int species) {
  return species >= 1 && species < kHistogramSlots;
}

}  // namespace

MaybeError CollectIon(SimulationResults& results, const Parameters& p, const Matrix3& frame,
                      const List<Particle>& finished, Damage3D& damage,
                      const std::string& outputDirectory, PlotWindows& plots) {
  // The ion's damage arrives from the worker as the maps of the cells it changed (the master
  // deposits none itself).
  damage.MergeIonMaps();
  // A list of particles that lost some for want of memory would falsify the histograms.
  if (MaybeError error = finished.AllocationError()) return error;

  double flightTime = 0.0;    // largest Time so far in the list [s]
  double sumDt = 0.0;         // [s]
  double sumLateralDt = 0.0;  // [Angstrom s]
  for (const Particle& q : finished) {
    if (q.MaxLateral > results.LargestLateral) results.LargestLateral = q.MaxLateral;
    if (q.Time > flightTime) flightTime = q.Time;
    const double dt = q.Time - q.TimeRef;
    sumDt += dt;
    sumLateralDt += q.MeanLateral * dt;
    if (!IsEnteredIon(q.Status)) continue;

    results.TotalCollisions += q.Collisions;
    results.PathSum += q.PathLength;
    const Vector3D position = frame * q.Abs;
    const double depth = position.x;
    if (HasHistogram(q.Species)) {
      results.Histograms[q.Species].Add(depth, q.Weight, p.REType != 0 ? q.PathLength : depth);
      // The origin in the same frame as the position: the fold moves both by whole windows.
      // The ion loop spreads entry points over WinB along y and WinA along z.
      results.Histograms3D[q.Species].AddFolded(position, frame * q.Org, q.Weight,
                                                q.PathLength, p.WinBCopy, p.WinACopy);
      MaybeError error = results.Histograms[q.Species].Ions.AllocationError();
      if (!error) error = results.Histograms3D[q.Species].Ions.AllocationError();
      if (error) return error;
    }

    if (!results.IonLines) continue;
    std::cout << "\033[34m"
              << "\033[1m" << std::setw(7) << results.IonCounter << "\033[0m" << std::setw(15)
              << depth * kNmPerAngstrom << std::setw(15) << std::setprecision(10) << q.Weight
              << std::setprecision(4) << std::setw(15) << q.PathLength * kNmPerAngstrom << " "
              << StringPrintf(" %15g ", flightTime);
    if (q.Status != kImplantedIon) std::cout << "\033[31m" << StatusName(q.Status) << "\033[0m";
    std::cout << "\n";
  }

  const unsigned k = results.IonCounter;
  if (!finished.Empty()) {
    // Lateral cross-section of the ion from its time-weighted mean lateral distance; an ion
    // without flight time (or a run without weight) adds a cross-section of zero.
    double crossSection = 0.0;
    if (sumDt > 0.0 && p.EffectiveWeight > 0.0) {
      const double m = sumLateralDt / sumDt / p.EffectiveWeight;
      crossSection = phys::kPiTenDigits * m * m * kCm2PerAngstrom2;
    }
    results.CrossSectionMean = ((k - 1) * results.CrossSectionMean + crossSection) / k;
  }

  MaybeError error = AppendResultFile("DDBC.dat", StringPrintf("%lf\n", damage.IonDefects),
                                      "# Error: Simulation::CollectIon, Can't append to ");
  if (error) return error;
  damage.IonDefects = 0.0;

  // Intermediate outputs every REInterval ions past REThreshold.
  const unsigned interval = static_cast<unsigned>(p.REInterval);
  if (interval != 0 && k % interval == 0 && k > static_cast<unsigned>(p.REThreshold)) {
    const std::string name = p.HSTFile;
    for (int i = 0; i < kMaxProjectiles; ++i) {
      const int s = p.Projectiles[i];
      if (!HasHistogram(s)) continue;
      Hist& h = results.Histograms[s];
      h.MakeHisto();
      if (h.RareEvent != 0) h.MakeSplitDepths();
      if (p.REShow) {
        error = ShowSplitDepths(outputDirectory, h, s, static_cast<int>(k), plots.SplitDepths);
        if (error) return error;
      }
      error = SaveHisto(outputDirectory, h, s, name, p.FullDoseOutput != 0, k,
                        static_cast<unsigned>(p.NumberOfImplants));
      if (!error) error = SaveHistoR(outputDirectory, h, s, name);
      if (!error && p.PearsonIV) error = h.PearsonIV(outputDirectory, s);
      if (error) return error;
    }
    if (p.ShowHisto1D) {
      error = ShowFinalState1D(outputDirectory, p.Projectiles, plots.Profiles, name, p.GPInit,
                               p.GPPlot, k);
      if (error) return error;
    }
  }
  ++results.IonCounter;
  return std::nullopt;
}
