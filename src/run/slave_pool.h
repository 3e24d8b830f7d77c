#pragma once
// The master's side of the parallel run: the host list "load", starting and seeding the slaves of
// one simulation, the number of ions the simulation collects, and the collection of the ions.

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "damage/damage3d.h"
#include "damage/defects_log.h"
#include "results/histogram.h"
#include "run/host_list.h"
#include "run/pvm_protocol.h"
#include "support/random.h"

class ProgressDisplay;
class Transport;
class PvmSession;
class Simulation;

// "\e[70G" then bold green " CORRECT" / bold red " ERROR", attributes reset.
extern const char kCorrectMarker[];
extern const char kErrorMarker[];

// Number of ions a simulation collects: the dose over the implantation window when that needs
// more ions than NumberOfImplants (taken as unsigned), else NumberOfImplants.
// r = (WinA * WinB * 1e-16) / (N / Dose); NTotal = ceil(N * r) when r > 1, else N.
unsigned IonsToCollect(int numberOfImplants, double winA, double winB, double dose);

// Text of a spawn error code, as written on standard error after "# Starting ...".
std::string SpawnErrorText(int code, const std::string& task);

// The slaves started for one simulation, in starting order, and what each has heard of the
// master's split depths and Defects grid.
class SlavePool {
 public:
  // Slaves whose messages PVM carries (the carrier of StartSlaves and of the tests).
  SlavePool();
  // Slaves whose messages `carrier` carries; it outlives the pool.
  explicit SlavePool(Transport& carrier) : carrier_(&carrier) {}
  Transport& Carrier() { return *carrier_; }

  const std::vector<int>& Tids() const { return tids_; }
  // A slave started on `host` (as "load" names it).
  void Add(int tid, const std::string& host = "");
  // Slaves the host list asked for (at least those added).
  int Requested() const { return std::max(requested_, static_cast<int>(tids_.size())); }
  void SetRequested(int requested) { requested_ = requested; }
  // "1 on node1, 2 on node2": the started slaves by host, in starting order.
  std::string SlavesByHost() const;
  // Records the daemon (task id and host name) of every slave's host, asks PVM to tell of the
  // loss of any of them but the local one, and returns the daemons of those hosts.
  std::vector<int> WatchHosts(int localDaemon);
  // A host has left the virtual machine: its slaves are ended. Returns its name and how many
  // of its slaves were running.
  std::pair<std::string, int> HostLost(int daemonTid);
  // Position of a slave in the list; -1 when it is not one of them.
  int Slot(int tid) const;
  bool IsRunning(int tid) const;
  int Running() const;
  // Marks a slave as ended; false when it was not running.
  bool MarkEnded(int tid);
  // Tells every running slave to stop (tag kTagStop): it leaves PVM and ends. Its reports are
  // no longer taken.
  void StopAll();
  // Ends the slaves: tells those still running to stop, waits (at most `seconds`) until PVM has
  // notified the end of every slave, so that they have stopped and their caught output has
  // arrived, then kills those that have not ended (SIGKILL, which also ends a slave that was
  // stopped with SIGSTOP or is busy with a long ion) and waits for them as long again. Returns
  // whether every slave has ended.
  bool End(double seconds);
  // Records PVM's notification that a slave has ended.
  void Noticed(int tid);

  // Encoding of the master's messages (PvmDataRaw or PvmDataDefault; StartSlaves chooses it for
  // the virtual machine), which the slaves are told to use too.
  int Encoding() const { return encoding_; }
  void SetEncoding(int encoding) { encoding_ = encoding; }

  // Records what the last merge of `damage` (Damage3D::MergeIonMaps) changed in its Defects.
  void DefectsChanged(const Damage3D& damage);
  // Sends the slave in `slot` its start message (tag 4).
  void SendStart(int slot, const StartMessage& m);
  // Sends the slave in `slot` an update (tag 2) with what it has not heard yet: the split depths
  // of `h` if they changed, and the cells of `defects` that changed (or the whole grid). Returns
  // pvm_send's result.
  int SendUpdate(int slot, const Hist (&h)[kHistogramSlots], const Grid3D& defects);
  // Bytes of the messages exchanged with the slaves (start messages, updates, ion reports).
  double BytesMoved() const { return bytes_; }
  void CountReceived(int bytes) { bytes_ += bytes; }

 private:
  bool AwaitEnd(double seconds);
  // Zones, SplitDepth, DepthMax and DepthMin of each of the ten histograms.
  using SplitDepths = std::array<double, kHistogramSlots * (kMaxSplitDepths + 3)>;
  void NoteSplitDepths(const Hist (&h)[kHistogramSlots]);

  std::shared_ptr<Transport> ownCarrier_;  // the PVM carrier of a pool made without one
  Transport* carrier_ = nullptr;
  std::vector<int> tids_;
  std::vector<std::string> hosts_;    // per slave: its host as "load" names it
  std::vector<int> daemons_;          // per slave: its host's daemon (after WatchHosts)
  int requested_ = 0;
  std::vector<bool> running_;
  std::vector<bool> noticed_;
  int encoding_ = 0;  // PvmDataDefault
  DefectsLog defectsLog_;
  DefectsChanges changes_;  // the update being sent
  SplitDepths depths_{};
  unsigned depthsRevision_ = 1;  // counts the changes of depths_
  std::vector<unsigned> depthsHeard_;  // per slave: the revision it heard (0: none)
  double bytes_ = 0.0;
};

// Starts the slaves that `hosts` names: for every entry, "# Starting <count> processes in
// <host>", then the CORRECT marker, or the error text (standard error) and the ERROR marker;
// then "# Total slaves started : <n>". `task` is the absolute path of the executable,
// `arguments` the null-terminated argument list (without the program name). Slave output is
// caught onto standard output and their end is notified (tag kTagTaskExit); the session's guard
// is told of each. PVM is entered first (see PvmSession::Enter); when that fails the process
// ends with status -1.
SlavePool StartSlaves(PvmSession& session, const HostList& hosts, const std::string& task,
                      char** arguments);

// For every slave in list order: seed 1 = trunc(30000 u), seed 2 = trunc(30000 u) from the
// master's generator, the start message (tag 4) with the simulation index and the encoding,
// then the first update (tag 2): the split depths of `histograms` and the whole Defects grid,
// so that the slave's first ion sees the damage of earlier simulations.
void SendStartMessages(SlavePool& pool, RandomGenerator& random, int simulationIndex,
                       const Hist (&histograms)[kHistogramSlots], const Grid3D& defects);

enum class CollectEnd {
  Complete,     // the ion counter passed NTotal
  Interrupted,  // SIGINT, SIGTERM or SIGHUP: the slaves have been told to stop
  NoSlaveLeft,  // every slave ended (or the daemon was lost) before NTotal ions
};

// Collects ions until the ion counter of `sim` exceeds `nTotal` or an interrupt is noticed: takes
// the report of one ion (tag 1) from whichever running slave sends first, merges it (particles,
// damage maps, TouchedBox, engine counters) and calls CollectIon, then replies to that slave
// with an update (tag 2). The slaves run kIonsAhead reports ahead of the replies, so reports of
// ions beyond NTotal are left unread: each ion is counted once. Messages from tasks that are not
// running slaves of this simulation are discarded. A slave that ends is reported on standard
// error and the others go on; a report that cannot be read stops its slave. An interrupt is
// noticed within a fraction of a second even while no slave reports. `progress`, when given,
// is told after every ion.
CollectEnd CollectIons(Simulation& sim, SlavePool& pool, unsigned nTotal,
                       ProgressDisplay* progress = nullptr);
