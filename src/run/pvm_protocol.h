#pragma once
// Messages between the master and its slaves over PVM 3, in PVM's default (portable XDR)
// encoding. Every item group is packed with one call, in the order below; the receiver unpacks
// with the same calls in the same order.
//
//   tag 4  master -> slave  start: seed 1 and seed 2 as one pair of ints, the simulation index
//   tag 6  master -> slave  the master's Defects grid, once after tag 4 and then with every reply
//   tag 1  slave -> master  one ion: int N, then N particle records
//   tag 5  slave -> master  Factor grid, then a second tag 5 with the Increment grid
//   tag 7  slave -> master  TouchedBox: 4 doubles
//   tag 8  slave -> master  the ion's engine counters: int, double, int
//   tag 2  master -> slave  reply: split-depth blocks of the ten histograms, then tag 6
//   tag 9  PVM notification of the end of a task (slaves for the master, the parent for a
//          slave), sent by the daemon
//
// Grid: 7 floats (ZMin, ZMax, DZ, HalfY, HalfZ, WY, WZ) then 44100 floats (depth outermost).
// Histogram block: int Zones, 20 doubles SplitDepth, double DepthMax, double DepthMin.
// Particle: byte Species, byte Sublattice, 3 doubles R, byte Species1, byte Species2,
// 13 doubles (Fraction1, Abs, Org, Dir, Energy, Ghi, ImpactParameter), double ReservedLoss,
// int Status, 2 shorts (DepthSplits, EnergySplits), double Weight, double PathLength,
// 2 unsigned longs (Collisions, FreeFlights), 4 doubles (TimeRef, Time, MeanLateral, MaxLateral).
//
// Pack functions append to the active send buffer (start it with pvm_initsend(PvmDataDefault));
// unpack functions read the active receive buffer and return false when it ends early or holds
// a value no sender of this program produces.

#include <vector>

#include "damage/damage3d.h"
#include "results/histogram.h"
#include "support/list.h"
#include "target/species.h"

constexpr int kTagParticles = 1;
constexpr int kTagHistograms = 2;
constexpr int kTagStart = 4;
constexpr int kTagDamageMap = 5;
constexpr int kTagDefects = 6;
constexpr int kTagTouchedBox = 7;
constexpr int kTagStatistics = 8;
constexpr int kTagTaskExit = 9;

// Most particles one ion message may carry (ion copies and recoils of one cascade).
constexpr int kMaxParticlesPerIon = 1 << 22;

struct StartMessage {
  int Seed1 = 0;
  int Seed2 = 0;
  int SimulationIndex = 0;  // 0-based position in the simulation list
};

// Engine counters of one ion, added to the master's statistics.
struct IonStatistics {
  int Reorientations = 0;      // random crystal re-orientations
  double TotalPartners = 0.0;  // partners struck, summed over collision steps
  int RepeatedPartners = 0;    // candidates dropped as struck in the previous step
};

void PackStart(const StartMessage& m);
bool UnpackStart(StartMessage* m);

void PackParticle(const Particle& p);
bool UnpackParticle(Particle* p);
// N, then the records in list order.
void PackParticles(const List<Particle>& particles);
// Replaces `particles` with the N records of the message.
bool UnpackParticles(std::vector<Particle>* particles);

void PackGrid(const Grid3D& g);
// Replaces the seven parameters and the cells; a depth cell size that is not positive, or a
// parameter that is not finite, is refused.
bool UnpackGrid(Grid3D* g);

// The blocks of histogram entries 0 .. 9 in order.
void PackHistogramBlocks(const Hist (&h)[kHistogramSlots]);
// Sets Zones, SplitDepth, DepthMax and DepthMin of every entry; Zones outside 0 .. 20 is refused.
bool UnpackHistogramBlocks(Hist (&h)[kHistogramSlots]);

void PackTouchedBox(const double (&box)[4]);
bool UnpackTouchedBox(double (&box)[4]);

void PackStatistics(const IonStatistics& s);
bool UnpackStatistics(IonStatistics* s);

// Starts a default-encoded message, packs, sends to `tid` with the message's tag; returns
// pvm_send's result (negative on failure).
int SendStart(int tid, const StartMessage& m);
int SendDefects(int tid, const Grid3D& defects);
int SendHistogramBlocks(int tid, const Hist (&h)[kHistogramSlots]);

// The slave's report of one ion: tag 1 (the particles), tag 5 (Factor), tag 5 (Increment),
// tag 7 (TouchedBox) and tag 8 (the counters). Returns false when a send failed.
bool SendIonReport(int tid, const List<Particle>& finished, const Damage3D& damage,
                   const IonStatistics& statistics);
