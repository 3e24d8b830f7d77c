#pragma once
// Depth histograms per implanted species, with the rare-event split depths they carry.

#include <string>

#include "results/entry_store.h"
#include "support/error.h"
#include "support/list.h"
#include "target/species.h"

class GnuplotPipe;

constexpr int kMaxSplitDepths = 20;
// Most copies one ion may become by rare-event splitting, its atoms together. Split depths far
// shallower than the profile (MaxDepth well below the range, before the depths are learned from
// the profile at REThreshold) double the copies at every depth passed: 2^19 with RareEvent 6,
// hundreds of megabytes of messages per ion. With split depths learned from the profile an ion
// makes about one copy per depth zone, a few tens at most.
constexpr int kMaxIonCopies = 1000;
constexpr int kHistogramBins = 100;
constexpr int kHistogramSlots = 10;  // species numbers 0..9; entry 0 is never used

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
  // Every ion copy entered in this simulation, kept in a temporary file (see entry_store.h).
  EntryStore<HistEntry> Ions;
  int RareEvent = 0;
  int Zones = 0;
  double SplitDepth[kMaxSplitDepths] = {};  // [Angstrom]
  double Conc[kHistogramBins + 1] = {};
  double ConcR[kHistogramBins + 1] = {};
  double Error[kHistogramBins + 1] = {};  // entries per bin; after binning its error (0 if empty)
  double DepthMax = 1.0;  // [Angstrom]
  double DepthMin = 0.0;  // [Angstrom]
  double Backscattered = 0.0;

  // Start of a simulation: split depths spread evenly over maxDepth [Angstrom], empty lists.
  // A RareEvent below 0, or one asking more split depths than kMaxSplitDepths, is an error
  // (status 402) and leaves the histogram as it was.
  [[nodiscard]] MaybeError Initialize(int rareEvent, double maxDepth, double dose);
  void Add(double depth, double weight, double distance);
  // Bins every entry into Conc, ConcR and Error and recomputes the scalars. The bins span the
  // deepest entry (and the longest distance): entries added since the last call are binned onto
  // the bins as they stand, and only when one of them moved the ranges are all entries binned
  // again from the start. The sums are those of binning every entry in order either way. The
  // error (status 301) when the entries cannot be read back.
  MaybeError MakeHisto();
  // Split depths where 1/2, 1/4, 1/8 ... of the weight remains (after MakeHisto).
  void MakeSplitDepths();
  // Writes "<dir>/PearsonIV_NN.dat" (after MakeHisto); the error (status 301) when it cannot.
  MaybeError PearsonIV(const std::string& dir, int species) const;

  // Rare-event splitting of a moving ion, tried at every step of the ion loop (other statuses
  // never split).
  // `particle` is the working copy of the head of `toFollow`. Each split halves its weight,
  // updates its split counter, writes it back to the head of `toFollow` and inserts an identical
  // copy at position 1. The energy criterion (below pE * energy, near the surface) is tried
  // first, then the depth criterion (path length when reType is non-zero); the depth is the
  // first row of the crystal `frame` applied to the particle's position. At most `room` splits
  // are made (the copies the ion may still add under kMaxIonCopies). Returns the number of
  // splits made (0, 1 or 2).
  int Split(Particle& particle, List<Particle>& toFollow, const Matrix3& frame, double pE,
            double energy, double pX, int reType, int room = 2) const;

  // Concentration per unit bin weight [at/cm^3], as written by SaveHisto (full dose); 0 when
  // the profile has no depth range or no weight.
  double ConcFactor() const;

 private:
  // Bins `e` with the current ranges into the running sums.
  void Bin(const HistEntry& e);

  // The ranges over all entries, kept as they are added (as MakeHisto would find them).
  double deepest_ = 0.0;
  double shallowest_ = 1e10;
  double longest_ = 0.0;
  // Running sums of the entries binned so far, on the ranges they were binned with.
  std::size_t binned_ = 0;
  double binnedDepthMax_ = -1.0;
  double binnedDistanceMax_ = -1.0;
  double conc_[kHistogramBins + 1] = {};
  double concR_[kHistogramBins + 1] = {};
  double entries_[kHistogramBins + 1] = {};
  double realIons_ = 0.0;
  double backscattered_ = 0.0;
};

// Depth profile file "<dir>/.<name>_NN" (NN the species number). With fullDoseOutput false the
// profile is scaled to the trajectories done so far out of numberOfImplants. The error (status
// 301) when a file cannot be written, here and in the writers below.
MaybeError SaveHisto(const std::string& dir, const Hist& h, int species, const std::string& name,
                     bool fullDoseOutput, unsigned trajectories, unsigned numberOfImplants);
// Distance-travelled profile file "<dir>/.D_<name>_NN".
MaybeError SaveHistoR(const std::string& dir, const Hist& h, int species, const std::string& name);
// Summary line of one species on standard output.
void ShowIons(const Hist& h, int species);
// Appends the split depths to "<dir>/RE_Depths.NN" and plots them on the split-depth window.
MaybeError ShowSplitDepths(const std::string& dir, const Hist& h, int species, int trajectories,
                           GnuplotPipe& window);
