#pragma once
// Messages between the master and its slaves over PVM 3. Both ends are this program: the layout
// below is its own. Every item group is packed with one call, in the order listed; the receiver
// unpacks with the same calls in the same order.
//
//   tag 4  master -> slave  start: seed 1 and seed 2 as one pair of ints, int simulation index,
//                           int encoding of the slave's messages
//   tag 2  master -> slave  update, once right after the start and then as the reply to every
//                           ion report (a slave runs kIonsAhead reports ahead of them):
//                             int B: 1 when the ten histogram blocks follow, 0 when the split
//                                    depths have not changed since the slave last heard
//                             [10 histogram blocks, for Hist entries 0 .. 9]
//                             int M: M >= 0: M ints, the cells of the Defects grid that changed
//                                    since the slave last heard, then M floats, their values;
//                                    M = -1: the whole Defects grid follows
//   tag 1  slave -> master  report of one ion:
//                             int N, then N particle records
//                             engine counters: int re-orientations, double partners,
//                               int repeated partners
//                             TouchedBox: 4 doubles
//                             damage maps: 3 floats (ZMin, ZMax, DZ of the grid the cells
//                               index), int M, M ints (cells, increasing), M floats (factors),
//                               M floats (increments)
//   tag 3  master -> slave  stop, no content: the slave leaves PVM (which removes its socket)
//                           and ends; sent when the simulation is over, instead of a kill
//   tag 12 slave -> master  stopped, no content: a slave that serves the whole run (MPI) has
//                           taken the stop and waits for the next start message; nothing of
//                           it follows for this simulation
//   tag 13 master -> slave  finish, no content: the run is over (MPI): the slave ends
//   tag 9  PVM notification of the end of a task (slaves for the master, the parent for a
//          slave), sent by the daemon
//   tag 11 PVM notification that a host left the virtual machine (for the master), carrying
//          the task id of the host's daemon
//
// Grid: 7 floats (ZMin, ZMax, DZ, HalfY, HalfZ, WY, WZ) then 44100 floats (depth outermost).
// Histogram block: int Zones, 20 doubles SplitDepth, double DepthMax, double DepthMin.
// Particle: byte Species, byte Sublattice, 3 doubles R, byte Species1, byte Species2,
// 13 doubles (Fraction1, Abs, Org, Dir, Energy, Ghi, ImpactParameter), double ReservedLoss,
// int Status, 2 shorts (DepthSplits, EnergySplits), double Weight, double PathLength,
// 2 unsigned longs (Collisions, FreeFlights), 4 doubles (TimeRef, Time, MeanLateral, MaxLateral).
// A cell is its flat index in the grid (depth index outermost, see Grid3D::Index).
//
// Encoding: the master packs in PVM's raw encoding (PvmDataRaw, the bytes as they are in memory)
// when every host of the virtual machine has the same data format, in the portable XDR encoding
// (PvmDataDefault) otherwise, and tells each slave which one to use in the start message. A
// receiver reads either: PVM records the encoding in the message.
//
// Pack functions append to the active send buffer (started with pvm_initsend); unpack functions
// read the active receive buffer and return false when it ends early or holds a value no sender
// of this program produces.

#include <cstdint>
#include <vector>

#include "damage/damage3d.h"
#include "run/wire_format.h"
#include "results/histogram.h"
#include "support/list.h"
#include "target/species.h"

constexpr int kTagIonReport = 1;
constexpr int kTagUpdate = 2;
constexpr int kTagStop = 3;
constexpr int kTagStopped = 12;
constexpr int kTagFinish = 13;
constexpr int kTagStart = 4;
constexpr int kTagTaskExit = 9;
constexpr int kTagHostLost = 11;

// Most particles one ion message may carry (ion copies and recoils of one cascade).
constexpr int kMaxParticlesPerIon = 1 << 22;

// Value of M in an update that carries the whole Defects grid.
constexpr int kWholeGrid = -1;

// Reports a slave sends beyond the replies it has taken: after its report of ion k it takes the
// reply to ion k - kIonsAhead, so that it transports while the master merges and replies. Two,
// not one: a master that waits for a core (both busy with slaves, or taken by other work on the
// machine) or writes its intermediate outputs delays its reply by a few milliseconds, about one
// boron ion of 10 keV; with one report ahead the slave then stood idle 2-4 % of the time with
// two slaves on two busy cores, with two about 1 %. Every reply still reaches the slave in the
// master's order, and with one slave the ions see the same damage from run to run.
constexpr int kIonsAhead = 2;

struct StartMessage {
  int Seed1 = 0;
  int Seed2 = 0;
  int SimulationIndex = 0;  // 0-based position in the simulation list
  int Encoding = 0;         // PvmDataDefault or PvmDataRaw
};

// Engine counters of one ion, added to the master's statistics.
struct IonStatistics {
  int Reorientations = 0;      // random crystal re-orientations
  double TotalPartners = 0.0;  // partners struck, summed over collision steps
  int RepeatedPartners = 0;    // candidates dropped as struck in the previous step
};

// A slave's report of one ion, as the master receives it.
struct IonReport {
  std::vector<Particle> Particles;
  IonStatistics Statistics;
  double TouchedBox[4] = {};
  DamageMaps Maps;
};

// The damage part of an update: the changed cells and their values, or the whole grid (which
// travels from the master's grid).
struct DefectsChanges {
  bool Whole = false;
  std::vector<std::int32_t> Cells;
  std::vector<float> Values;
};

// Encoding of the run's messages for hosts with these data signatures (pvm_config's hi_dsig):
// PvmDataRaw when they are all the same, PvmDataDefault otherwise.
int MessageEncoding(const std::vector<int>& dataSignatures);
// The same for the hosts of the virtual machine this process belongs to.
int VirtualMachineEncoding();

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

void PackDamageMaps(const DamageMaps& maps);
// Refuses a depth range that is not finite or has no positive cell size, more cells than the
// grid has, and cells that are out of the grid or not in increasing order.
bool UnpackDamageMaps(DamageMaps* maps);

void PackIonReport(const List<Particle>& finished, const IonStatistics& statistics,
                   const double (&box)[4], const DamageMaps& maps);
bool UnpackIonReport(IonReport* report);

// `blocks`: nullptr when the split depths are not sent. `defects` is packed only when
// `changes` asks for the whole grid.
void PackUpdate(const Hist (*blocks)[kHistogramSlots], const DefectsChanges& changes,
                const Grid3D& defects);
// Sets the histogram blocks when they came; the whole grid goes into `wholeGrid`, changed cells
// into `changes` (cells out of the grid are refused).
bool UnpackUpdate(Hist (&h)[kHistogramSlots], Grid3D* wholeGrid, DefectsChanges* changes);

// The same items through any carrier of the messages (MPI's byte buffers, PVM's buffers).
void PackStart(MessageWriter& out, const StartMessage& m);
bool UnpackStart(MessageReader& in, StartMessage* m);
void PackParticle(MessageWriter& out, const Particle& p);
bool UnpackParticle(MessageReader& in, Particle* p);
void PackParticles(MessageWriter& out, const List<Particle>& particles);
bool UnpackParticles(MessageReader& in, std::vector<Particle>* particles);
void PackGrid(MessageWriter& out, const Grid3D& g);
bool UnpackGrid(MessageReader& in, Grid3D* g);
void PackHistogramBlocks(MessageWriter& out, const Hist (&h)[kHistogramSlots]);
bool UnpackHistogramBlocks(MessageReader& in, Hist (&h)[kHistogramSlots]);
void PackTouchedBox(MessageWriter& out, const double (&box)[4]);
bool UnpackTouchedBox(MessageReader& in, double (&box)[4]);
void PackStatistics(MessageWriter& out, const IonStatistics& s);
bool UnpackStatistics(MessageReader& in, IonStatistics* s);
void PackDamageMaps(MessageWriter& out, const DamageMaps& maps);
bool UnpackDamageMaps(MessageReader& in, DamageMaps* maps);
void PackIonReport(MessageWriter& out, const List<Particle>& finished,
                   const IonStatistics& statistics, const double (&box)[4],
                   const DamageMaps& maps);
bool UnpackIonReport(MessageReader& in, IonReport* report);
void PackUpdate(MessageWriter& out, const Hist (*blocks)[kHistogramSlots],
                const DefectsChanges& changes, const Grid3D& defects);
bool UnpackUpdate(MessageReader& in, Hist (&h)[kHistogramSlots], Grid3D* wholeGrid,
                  DefectsChanges* changes);

// Start a message in `encoding`, pack, send to `tid`; return pvm_send's result (negative on
// failure).
int SendStart(int tid, const StartMessage& m);
int SendUpdate(int tid, int encoding, const Hist (*blocks)[kHistogramSlots],
               const DefectsChanges& changes, const Grid3D& defects);
int SendIonReport(int tid, int encoding, const List<Particle>& finished,
                  const IonStatistics& statistics, const double (&box)[4],
                  const DamageMaps& maps);

// Size in bytes of the message in the active send buffer.
int SendBufferBytes();
