// Per-ion collector of the master: enters one ion's finished particles into the depth and 3D
// histograms and the statistics, prints its line, appends its defects to "DDBC.dat", and makes
// the intermediate outputs every REInterval ions.

#include <cstdio>
#include <iomanip>
#include <iostream>

#include "damage/damage3d.h"
#include "results/gnuplot.h"
#include "results/histo3d.h"
#include "results/histogram.h"
#include "results/text_format.h"
#include "run/simulation.h"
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

unsigned Simulation::CollectIon() {
  Parameters& p = Params;
  // The ion's damage arrives from the worker as the maps of the cells it changed (the master
  // deposits none itself).
  Damage.MergeIonMaps();

  double flightTime = 0.0;    // largest Time so far in the list [s]
  double sumDt = 0.0;         // [s]
  double sumLateralDt = 0.0;  // [Angstrom s]
  for (const Particle& q : FinishedList) {
    if (q.MaxLateral > p.LargestLateral) p.LargestLateral = q.MaxLateral;
    if (q.Time > flightTime) flightTime = q.Time;
    const double dt = q.Time - q.TimeRef;
    sumDt += dt;
    sumLateralDt += q.MeanLateral * dt;
    if (!IsEnteredIon(q.Status)) continue;

    TotalCollisions += q.Collisions;
    PathSum += q.PathLength;
    const Vector3D position = CrystalFrame * q.Abs;
    const double depth = position.x;
    if (HasHistogram(q.Species)) {
      CurrentSpecies = q.Species;
      Histograms[CurrentSpecies].Add(depth, q.Weight, p.REType != 0 ? q.PathLength : depth);
      // The origin in the same frame as the position: the fold moves both by whole windows.
      // The ion loop spreads entry points over WinB along y and WinA along z.
      Histograms3D[CurrentSpecies].AddFolded(position, CrystalFrame * q.Org, q.Weight, q.PathLength,
                                             p.WinBCopy, p.WinACopy);
    }

    if (!IonLines) continue;
    std::cout << "\033[34m"
              << "\033[1m" << std::setw(7) << IonCounter << "\033[0m" << std::setw(15)
              << depth * kNmPerAngstrom << std::setw(15) << std::setprecision(10) << q.Weight
              << std::setprecision(4) << std::setw(15) << q.PathLength * kNmPerAngstrom << " "
              << StringPrintf(" %15g ", flightTime);
    if (q.Status != kImplantedIon) std::cout << "\033[31m" << StatusName(q.Status) << "\033[0m";
    std::cout << "\n";
  }

  const unsigned k = IonCounter;
  if (!FinishedList.Empty()) {
    // Lateral cross-section of the ion from its time-weighted mean lateral distance; an ion
    // without flight time (or a run without weight) adds a cross-section of zero.
    double crossSection = 0.0;
    if (sumDt > 0.0 && p.EffectiveWeight > 0.0) {
      const double m = sumLateralDt / sumDt / p.EffectiveWeight;
      crossSection = phys::kPiTenDigits * m * m * kCm2PerAngstrom2;
    }
    p.CrossSectionMean = ((k - 1) * p.CrossSectionMean + crossSection) / k;
  }

  AppendResultFile("DDBC.dat", StringPrintf("%lf\n", Damage.IonDefects),
                   "# Error: Simulation::CollectIon, Can't append to ");
  Damage.IonDefects = 0.0;

  // Intermediate outputs every REInterval ions past REThreshold.
  const unsigned interval = static_cast<unsigned>(p.REInterval);
  if (interval != 0 && k % interval == 0 && k > static_cast<unsigned>(p.REThreshold)) {
    const std::string name = p.HSTFile;
    for (int i = 0; i < kMaxProjectiles; ++i) {
      const int s = p.Projectiles[i];
      if (!HasHistogram(s)) continue;
      CurrentSpecies = s;
      Hist& h = Histograms[s];
      h.MakeHisto();
      if (h.RareEvent != 0) h.MakeSplitDepths();
      if (p.REShow) ShowSplitDepths(OutputDirectory, h, s, static_cast<int>(k), Plots.SplitDepths);
      SaveHisto(OutputDirectory, h, s, name, p.FullDoseOutput != 0, k,
                static_cast<unsigned>(p.NumberOfImplants));
      SaveHistoR(OutputDirectory, h, s, name);
      if (p.PearsonIV) h.PearsonIV(OutputDirectory, s);
    }
    if (p.ShowHisto1D) {
      ShowFinalState1D(OutputDirectory, p.Projectiles, Plots.Profiles, name, p.GPInit, p.GPPlot, k);
    }
  }
  return ++IonCounter;
}
