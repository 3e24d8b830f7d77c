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

// Flight times of the particles of one ion, summed as the list is walked.
struct IonFlight {
  double Time = 0.0;          // largest Time so far in the list [s]
  double SumDt = 0.0;         // [s]
  double SumLateralDt = 0.0;  // time-weighted mean lateral distance [Angstrom s]
};

// Adds a finished particle (of any kind) to the ion's flight sums and to the run's largest
// lateral distance.
void AddFlight(const Particle& q, IonFlight& flight, SimulationResults& results) {
  if (q.MaxLateral > results.LargestLateral) results.LargestLateral = q.MaxLateral;
  if (q.Time > flight.Time) flight.Time = q.Time;
  const double dt = q.Time - q.TimeRef;
  flight.SumDt += dt;
  flight.SumLateralDt += q.MeanLateral * dt;
}

// Adds an ion copy at `position` (the histograms' frame) to the run's counters and to the depth
// and 3D histograms of its species. An ion copy that could not be kept is an error.
MaybeError EnterIon(const Particle& q, const Vector3D& position, const Matrix3& frame,
                    const Parameters& p, SimulationResults& results) {
  results.TotalCollisions += q.Collisions;
  results.PathSum += q.PathLength;
  if (!HasHistogram(q.Species)) return std::nullopt;
  const double depth = position.x;
  results.Histograms[q.Species].Add(depth, q.Weight, p.REType != 0 ? q.PathLength : depth);
  // The origin in the same frame as the position: the fold moves both by whole windows.
  // The ion loop spreads entry points over WinB along y and WinA along z.
  results.Histograms3D[q.Species].AddFolded(position, frame * q.Org, q.Weight, q.PathLength,
                                            p.WinBCopy, p.WinACopy);
  MaybeError error = results.Histograms[q.Species].Ions.Failure();
  if (!error) error = results.Histograms3D[q.Species].Ions.Failure();
  return error;
}

// The ion copy's line on standard output: ion number, depth [nm], weight, path length [nm],
// the ion's flight time so far [s], and its status in red unless it is implanted.
void PrintIonLine(unsigned ion, const Particle& q, double depth, double flightTime) {
  std::cout << "\033[34m"
            << "\033[1m" << std::setw(7) << ion << "\033[0m" << std::setw(15)
            << depth * kNmPerAngstrom << std::setw(15) << std::setprecision(10) << q.Weight
            << std::setprecision(4) << std::setw(15) << q.PathLength * kNmPerAngstrom << " "
            << StringPrintf(" %15g ", flightTime);
  if (q.Status != kImplantedIon) std::cout << "\033[31m" << StatusName(q.Status) << "\033[0m";
  std::cout << "\n";
}

// Lateral cross-section of the ion [cm^2] from its time-weighted mean lateral distance; an ion
// without flight time (or a run without weight) has a cross-section of zero.
double IonCrossSection(const IonFlight& flight, double effectiveWeight) {
  if (!(flight.SumDt > 0.0 && effectiveWeight > 0.0)) return 0.0;
  const double m = flight.SumLateralDt / flight.SumDt / effectiveWeight;
  return phys::kPiTenDigits * m * m * kCm2PerAngstrom2;
}

// Appends the ion's defects to "DDBC.dat" and starts the next ion's count at zero.
MaybeError AppendIonDefects(Damage3D& damage) {
  MaybeError error = AppendResultFile("DDBC.dat", StringPrintf("%lf\n", damage.IonDefects),
                                      "# Error: Simulation::CollectIon, Can't append to ");
  if (error) return error;
  damage.IonDefects = 0.0;
  return std::nullopt;
}

// The intermediate outputs of species s after `ions` ions: its profile (and split depths of a
// rare-event run) made, shown if REShow, saved with its range file and Pearson IV fit.
MaybeError SaveSpeciesProfile(Hist& h, int s, unsigned ions, const Parameters& p,
                              const std::string& outputDirectory, PlotWindows& plots) {
  const std::string name = p.HSTFile;
  if (MaybeError error = h.MakeHisto()) return error;
  if (h.RareEvent != 0) h.MakeSplitDepths();
  if (p.REShow) {
    MaybeError error =
        ShowSplitDepths(outputDirectory, h, s, static_cast<int>(ions), plots.SplitDepths);
    if (error) return error;
  }
  MaybeError error = SaveHisto(outputDirectory, h, s, name, p.FullDoseOutput != 0, ions,
                               static_cast<unsigned>(p.NumberOfImplants));
  if (!error) error = SaveHistoR(outputDirectory, h, s, name);
  if (!error && p.PearsonIV) error = h.PearsonIV(outputDirectory, s);
  return error;
}

// Intermediate outputs every REInterval ions past REThreshold: the profiles of the projectile
// species, then the 1D picture if ShowHisto1D.
MaybeError SaveIntermediateOutputs(unsigned ions, const Parameters& p, SimulationResults& results,
                                   const std::string& outputDirectory, PlotWindows& plots) {
  const unsigned interval = static_cast<unsigned>(p.REInterval);
  if (interval == 0 || ions % interval != 0 || ions <= static_cast<unsigned>(p.REThreshold)) {
    return std::nullopt;
  }
  for (int i = 0; i < kMaxProjectiles; ++i) {
    const int s = p.Projectiles[i];
    if (!HasHistogram(s)) continue;
    MaybeError error =
        SaveSpeciesProfile(results.Histograms[s], s, ions, p, outputDirectory, plots);
    if (error) return error;
  }
  if (!p.ShowHisto1D) return std::nullopt;
  return ShowFinalState1D(outputDirectory, p.Projectiles, plots.Profiles, p.HSTFile, p.GPInit,
                          p.GPPlot, ions);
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

  IonFlight flight;
  int copies = 0;
  for (const Particle& q : finished) {
    AddFlight(q, flight, results);
    if (!IsEnteredIon(q.Status)) continue;
    ++copies;
    const Vector3D position = frame * q.Abs;
    if (MaybeError error = EnterIon(q, position, frame, p, results)) return error;
    if (results.IonLines) PrintIonLine(results.IonCounter, q, position.x, flight.Time);
  }

  if (copies >= kMaxIonCopies) ++results.IonsAtCopyCap;
  const unsigned k = results.IonCounter;
  if (!finished.Empty()) {
    const double crossSection = IonCrossSection(flight, p.EffectiveWeight);
    results.CrossSectionMean = ((k - 1) * results.CrossSectionMean + crossSection) / k;
  }
  if (MaybeError error = AppendIonDefects(damage)) return error;
  if (MaybeError error = SaveIntermediateOutputs(k, p, results, outputDirectory, plots)) {
    return error;
  }
  ++results.IonCounter;
  return std::nullopt;
}
