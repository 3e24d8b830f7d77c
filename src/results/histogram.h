#pragma once
// Depth histograms per implanted species, with the rare-event split depths they carry.

#include <string>

#include "support/list.h"
#include "target/species.h"

constexpr int kMaxSplitDepths = 20;
constexpr int kHistogramBins = 100;

struct HistEntry {
  double Depth = 0.0;     // [Angstrom], positive into the target
  double Weight = 0.0;    // statistical weight [real ions]
  double Distance = 0.0;  // path length when REType is non-zero, else the depth [Angstrom]
};

class Hist {
 public:
  double Dose = 0.0;         // [at/cm^2]
  double RealIons = 0.0;     // sum of the weights
  double DistanceMax = 0.0;  // [Angstrom]
  List<HistEntry> Ions;      // every ion copy entered in this simulation
  int RareEvent = 0;
  int Zones = 0;
  double SplitDepth[kMaxSplitDepths] = {};  // [Angstrom]
  double Conc[kHistogramBins + 1] = {};
  double ConcR[kHistogramBins + 1] = {};
  double Error[kHistogramBins + 1] = {};
  double DepthMax = 1.0;  // [Angstrom]
  double DepthMin = 0.0;  // [Angstrom]
  double Backscattered = 0.0;

  void Initialize(int rareEvent, double maxDepth, double dose);
  void Add(double depth, double weight, double distance);
  void MakeHisto();
  void MakeSplitDepths();
  void PearsonIV(int species) const;
};

// One histogram per species number (entry 0 unused).
extern Hist Histograms[10];
