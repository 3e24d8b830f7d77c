#include "run/slave_pool.h"

#include <cstdio>

#include <pvm3.h>
#include <sys/time.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iostream>
#include <utility>

#include "results/histogram.h"
#include "run/interrupt.h"
#include "run/pvm_protocol.h"
#include "run/progress.h"
#include "run/pvm_session.h"
#include "run/transport.h"
#include "run/simulation.h"
#include "support/fatal.h"

const char kCorrectMarker[] = "\033[70G\033[32m\033[1m CORRECT\033[0m";
const char kErrorMarker[] = "\033[70G\033[31m\033[1m ERROR\033[0m";

namespace {

constexpr double kSeedRange = 30000.0;

double WallSeconds() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return now.tv_sec + now.tv_usec * 1e-6;
}

std::string TaskName(int tid) {
  char text[32];
  std::snprintf(text, sizeof text, "t%x", static_cast<unsigned>(tid));
  return text;
}

// Reads a notice of an ended task (the message received) and retires the slave it names.
void TakeExitNotice(SlavePool& pool) {
  int tid = 0;
  if (!pool.Carrier().Received().Ints(&tid, 1)) return;
  pool.Noticed(tid);
  if (pool.MarkEnded(tid)) {
    std::cout << std::flush;
    std::cerr << "# Slave " << TaskName(tid) << " has ended; " << pool.Running()
              << " slaves left\n"
              << std::flush;
  }
}

std::string ClockTime() {
  const std::time_t now = std::time(nullptr);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", std::localtime(&now));
  return text;
}

// Reads a notice of a lost host (the message received) and retires its slaves.
void TakeHostLoss(SlavePool& pool, unsigned ionsCollected) {
  int daemon = 0;
  if (!pool.Carrier().Received().Ints(&daemon, 1)) return;
  const auto [host, lost] = pool.HostLost(daemon);
  std::cout << std::flush;
  std::cerr << "# Host " << (host.empty() ? HostOfDaemon(daemon) : host) << " lost at "
            << ClockTime() << ", after " << ionsCollected << " ions: " << lost
            << " slaves there gone, " << pool.Running() << " slaves left\n"
            << std::flush;
}

void LoseDaemon(SlavePool& pool, int error) {
  std::cerr << "# Error: CollectIons, lost contact with the PVM daemon (error " << error << ")\n";
  for (int tid : pool.Tids()) pool.MarkEnded(tid);
}

void StopUnreadable(SlavePool& pool, int tid) {
  std::cerr << "# Slave " << TaskName(tid) << " sent a message that cannot be read: "
            << "its ion is discarded and the slave stopped\n";
  pool.Carrier().Kill(tid);
  pool.MarkEnded(tid);
}

// How often the master looks for an interrupt while it waits for a report [s].
constexpr double kInterruptCheckSeconds = 0.2;
// NextIon's answer when an interrupt came first.
constexpr int kInterrupted = -1;

// Receives the next ion report from a running slave; returns its sender, 0 when no slave is
// left, or kInterrupted.
int NextIon(SlavePool& pool, IonReport& report, unsigned ionsCollected) {
  Transport& carrier = pool.Carrier();
  while (pool.Running() > 0) {
    if (InterruptFlag != 0) return kInterrupted;
    Envelope got;
    const int result = carrier.Receive(kInterruptCheckSeconds, &got);
    if (result == 0) continue;
    if (result < 0) {
      LoseDaemon(pool, result);
      return 0;
    }
    if (got.Notice) {
      if (got.Tag == kTagHostLost) TakeHostLoss(pool, ionsCollected);
      if (got.Tag == kTagTaskExit) TakeExitNotice(pool);
      continue;
    }
    // Not a report of a slave of this simulation: discarded.
    if (!pool.IsRunning(got.Sender) || got.Tag != kTagIonReport) continue;
    pool.CountReceived(got.Bytes);
    if (!UnpackIonReport(carrier.Received(), &report)) {
      StopUnreadable(pool, got.Sender);
      continue;
    }
    return got.Sender;
  }
  return 0;
}

std::string AddHostErrorText(int code) {
  switch (code) {
    case PvmNoHost:
      return "unknown host";
    case PvmCantStart:
      return "its PVM daemon cannot be started (no answer through PVM_RSH, or no pvmd there)";
    case PvmBadVersion:
      return "it runs another version of PVM";
    case PvmIPLoopback:
      return "this host's name resolves to a loopback address, which other hosts cannot reach "
             "(give it its network address in /etc/hosts)";
    case PvmOutOfRes:
      return "out of resources";
    default:
      return "PVM error " + std::to_string(code);
  }
}

// Adds to the run's own virtual machine the hosts of `hosts` that it does not hold yet (PVM
// starts a daemon on each through PVM_RSH, rsh when unset): "# Adding host <name> to the run's
// virtual machine", then the CORRECT marker, or the reason on standard error and the ERROR
// marker. The virtual machine of a daemon the user started is left as it is.
void AddHosts(const PvmSession& session, const HostList& hosts) {
  if (!session.StartedDaemon()) return;
  for (const HostEntry& entry : hosts.Entries) {
    const std::string name = session.ResolveHost(entry.Host);
    if (HostInVirtualMachine(name)) continue;
    std::cout << "# Adding host " << name << " to the run's virtual machine" << std::flush;
    std::vector<char> text(name.begin(), name.end());
    text.push_back('\0');
    char* names[] = {text.data()};
    int info = 0;
    const int added = pvm_addhosts(names, 1, &info);
    if (added == 1 || info == PvmDupHost) {
      std::cout << kCorrectMarker << "\n" << std::flush;
      continue;
    }
    std::cout << std::flush;
    std::cerr << "# Host " << name << " cannot join: "
              << AddHostErrorText(added < 0 ? added : info) << "\n"
              << std::flush;
    std::cout << kErrorMarker << "\n" << std::flush;
  }
}

// Enters a report into the master's state, for CollectIon.
void Merge(Simulation& sim, const IonReport& report) {
  sim.Transport.FinishedList.Clear();
  for (const Particle& p : report.Particles) sim.Transport.FinishedList.Add(p);
  Damage3D& damage = sim.Damage;
  damage.LoadWorkerMaps(report.Maps);
  damage.TouchedBox[0] = std::min(damage.TouchedBox[0], report.TouchedBox[0]);
  damage.TouchedBox[1] = std::max(damage.TouchedBox[1], report.TouchedBox[1]);
  damage.TouchedBox[2] = std::min(damage.TouchedBox[2], report.TouchedBox[2]);
  damage.TouchedBox[3] = std::max(damage.TouchedBox[3], report.TouchedBox[3]);
  sim.Transport.Reorientations += report.Statistics.Reorientations;
  sim.Transport.Engine.Partners.Total += report.Statistics.TotalPartners;
  sim.Transport.Engine.Partners.Repeated += report.Statistics.RepeatedPartners;
}

}  // namespace

unsigned IonsToCollect(int numberOfImplants, double winA, double winB, double dose) {
  const unsigned n = static_cast<unsigned>(numberOfImplants);
  if (n == 0) return 0;
  const double r = ((winA * winB) * 1e-16) / (n / dose);
  if (!(r > 1.0)) return n;
  const double total = std::ceil(n * r);
  // The ion counter must be able to pass NTotal.
  return total < static_cast<double>(UINT_MAX) ? static_cast<unsigned>(total) : UINT_MAX - 1;
}

std::string SpawnErrorText(int code, const std::string& task) {
  switch (code) {
    case PvmOutOfRes:
      return "\n\tOut of resources";
    case PvmSysErr:
      return "\n\tpvmd not responding";
    case PvmNoMem:
      return "\n\tNot enough memory on host";
    case PvmNoFile:
      return "\n\tSpecified executable cannot be found:\n" + task;
    case PvmNoHost:
      return "\n\tUnknown host";
    case PvmBadParam:
      return "\n\tInvalid argument";
    default:
      return "\n\tError " + std::to_string(code);
  }
}

SlavePool::SlavePool()
    : ownCarrier_(std::make_shared<PvmTransport>()), carrier_(ownCarrier_.get()) {}

void SlavePool::Add(int tid, const std::string& host) {
  tids_.push_back(tid);
  hosts_.push_back(host);
  daemons_.push_back(0);
  running_.push_back(true);
  noticed_.push_back(false);
  defectsLog_.AddReader();
  depthsHeard_.push_back(0);
}

std::string SlavePool::SlavesByHost() const {
  std::vector<std::pair<std::string, int>> counts;
  for (const std::string& host : hosts_) {
    auto at = std::find_if(counts.begin(), counts.end(),
                           [&host](const auto& c) { return c.first == host; });
    if (at == counts.end()) {
      counts.emplace_back(host, 1);
    } else {
      ++at->second;
    }
  }
  std::string text;
  for (const auto& [host, count] : counts) {
    text += (text.empty() ? "" : ", ") + std::to_string(count) + " on " + host;
  }
  return text;
}

std::vector<int> SlavePool::WatchHosts(int localDaemon) {
  std::vector<int> remote;
  for (std::size_t i = 0; i < tids_.size(); ++i) {
    daemons_[i] = pvm_tidtohost(tids_[i]);
    if (daemons_[i] > 0 && daemons_[i] != localDaemon &&
        std::find(remote.begin(), remote.end(), daemons_[i]) == remote.end()) {
      remote.push_back(daemons_[i]);
    }
  }
  NotifyOnHostLoss(remote);
  return remote;
}

std::pair<std::string, int> SlavePool::HostLost(int daemonTid) {
  std::string host;
  int running = 0;
  for (std::size_t i = 0; i < tids_.size(); ++i) {
    if (daemons_[i] != daemonTid) continue;
    host = hosts_[i];
    running += MarkEnded(tids_[i]) ? 1 : 0;
    noticed_[i] = true;  // no notice of their end will come
  }
  return {host, running};
}

int SlavePool::Slot(int tid) const {
  for (std::size_t i = 0; i < tids_.size(); ++i) {
    if (tids_[i] == tid) return static_cast<int>(i);
  }
  return -1;
}

void SlavePool::Noticed(int tid) {
  for (std::size_t i = 0; i < tids_.size(); ++i) {
    if (tids_[i] == tid) noticed_[i] = true;
  }
}

// Waits (at most `seconds`) until every slave has been seen to end: PVM's notice of its end, or
// its answer kTagStopped (a slave that serves the whole run). Returns whether all have.
bool SlavePool::AwaitEnd(double seconds) {
  const double end = WallSeconds() + seconds;
  while (std::count(noticed_.begin(), noticed_.end(), false) > 0) {
    const double left = end - WallSeconds();
    if (left <= 0.0) return false;
    Envelope got;
    const int result = carrier_->Receive(left, &got);
    if (result < 0) return false;
    if (result == 0) continue;
    int tid = 0;
    if (got.Notice && got.Tag == kTagTaskExit && carrier_->Received().Ints(&tid, 1)) Noticed(tid);
    if (!got.Notice && got.Tag == kTagStopped) Noticed(got.Sender);
    // Anything else (reports still on their way from the stopped slaves) is discarded.
  }
  return true;
}

bool SlavePool::IsRunning(int tid) const {
  const int slot = Slot(tid);
  return slot >= 0 && running_[static_cast<std::size_t>(slot)];
}

int SlavePool::Running() const {
  return static_cast<int>(std::count(running_.begin(), running_.end(), true));
}

bool SlavePool::MarkEnded(int tid) {
  const int slot = Slot(tid);
  if (slot < 0 || !running_[static_cast<std::size_t>(slot)]) return false;
  running_[static_cast<std::size_t>(slot)] = false;
  defectsLog_.Retire(slot);
  return true;
}

void SlavePool::DefectsChanged(const Damage3D& damage) {
  if (damage.MergeKeptDepthRange()) {
    defectsLog_.Changed(damage.MergedCells());
  } else {
    defectsLog_.ChangedAll();
  }
}

void SlavePool::NoteSplitDepths(const Hist (&h)[kHistogramSlots]) {
  SplitDepths now;
  std::size_t k = 0;
  for (const Hist& entry : h) {
    now[k++] = entry.Zones;
    for (double depth : entry.SplitDepth) now[k++] = depth;
    now[k++] = entry.DepthMax;
    now[k++] = entry.DepthMin;
  }
  // Compared bit for bit: a depth that is not a number still counts as unchanged.
  if (std::memcmp(now.data(), depths_.data(), sizeof now) != 0) {
    depths_ = now;
    ++depthsRevision_;
  }
}

int SlavePool::SendUpdate(int slot, const Hist (&h)[kHistogramSlots], const Grid3D& defects) {
  NoteSplitDepths(h);
  unsigned& heard = depthsHeard_[static_cast<std::size_t>(slot)];
  const bool withDepths = heard != depthsRevision_;
  heard = depthsRevision_;
  changes_.Whole = !defectsLog_.Since(slot, &changes_.Cells);
  changes_.Values.clear();
  if (!changes_.Whole) {
    for (std::int32_t cell : changes_.Cells) {
      changes_.Values.push_back(defects.Data[static_cast<std::size_t>(cell)]);
    }
  }
  PackUpdate(carrier_->Begin(encoding_), withDepths ? &h : nullptr, changes_, defects);
  const int result = carrier_->Send(tids_[static_cast<std::size_t>(slot)], kTagUpdate);
  bytes_ += carrier_->SentBytes();
  return result;
}

void SlavePool::StopAll() {
  for (std::size_t i = 0; i < tids_.size(); ++i) {
    if (!running_[i]) continue;
    carrier_->Begin(encoding_);
    carrier_->Send(tids_[i], kTagStop);
    MarkEnded(tids_[i]);
  }
}

bool SlavePool::End(double seconds) {
  StopAll();
  if (AwaitEnd(seconds)) return true;
  bool killed = false;
  for (std::size_t i = 0; i < tids_.size(); ++i) {
    if (!noticed_[i]) killed = carrier_->Kill(tids_[i]) || killed;
  }
  return killed && AwaitEnd(seconds);
}

void SlavePool::SendStart(int slot, const StartMessage& m) {
  PackStart(carrier_->Begin(m.Encoding), m);
  carrier_->Send(tids_[static_cast<std::size_t>(slot)], kTagStart);
  bytes_ += carrier_->SentBytes();
}

SlavePool StartSlaves(PvmSession& session, const HostList& hosts, const std::string& task,
                      char** arguments) {
  if (!session.Enter()) Fatal(-1, "");
  AddHosts(session, hosts);

  ExportSlaveEnvironment();
  pvm_catchout(stdout);
  std::vector<char> taskText(task.begin(), task.end());
  taskText.push_back('\0');

  int slots[kMaxSlaves] = {};
  const HostEntry* hostOfSlot[kMaxSlaves] = {};
  int filled = 0;  // slots the spawn calls have written
  int started = 0;
  for (const HostEntry& entry : hosts.Entries) {
    if (filled + entry.Count > kMaxSlaves) break;  // ReadHostList refuses such a list
    std::cout << "# Starting " << entry.Count << " processes in " << entry.Host << std::flush;
    std::string where = session.ResolveHost(entry.Host);
    std::vector<char> whereText(where.begin(), where.end());
    whereText.push_back('\0');
    int* first = slots + filled;
    const int result = pvm_spawn(taskText.data(), arguments, PvmTaskHost, whereText.data(),
                                 entry.Count, first);
    for (int k = 0; k < entry.Count; ++k) hostOfSlot[filled + k] = &entry;
    filled += entry.Count;
    if (result > 0) {
      std::cout << kCorrectMarker << "\n";
      started += result;
    } else {
      const int code = result < 0 ? result : first[0];
      std::cerr << SpawnErrorText(code, task) << "\n" << std::flush;
      std::cout << kErrorMarker << "\n";
    }
  }
  std::cout << "# Total slaves started : " << started << "\n" << std::flush;

  SlavePool pool;
  pool.SetRequested(hosts.Slaves());
  for (int i = 0; i < filled; ++i) {
    if (slots[i] <= 0) continue;
    pool.Add(slots[i], hostOfSlot[i]->Host);
    session.GuardSlave(slots[i]);
  }
  if (!pool.Tids().empty()) {
    std::cout << "# Slaves running: " << pool.SlavesByHost() << " (" << pool.Tids().size()
              << " of " << pool.Requested() << " requested)\n"
              << std::flush;
    pool.WatchHosts(pvm_tidtohost(session.MyTid()));
  }
  pool.SetEncoding(VirtualMachineEncoding());
  if (!pool.Tids().empty()) {
    NotifyOnExit(pool.Tids().data(), static_cast<int>(pool.Tids().size()));
  }
  return pool;
}

void SendStartMessages(SlavePool& pool, RandomGenerator& random, int simulationIndex,
                       const Hist (&histograms)[kHistogramSlots], const Grid3D& defects) {
  for (std::size_t slot = 0; slot < pool.Tids().size(); ++slot) {
    StartMessage m;
    m.Seed1 = static_cast<int>(kSeedRange * random.Uniform());
    m.Seed2 = static_cast<int>(kSeedRange * random.Uniform());
    m.SimulationIndex = simulationIndex;
    m.Encoding = pool.Encoding();
    pool.SendStart(static_cast<int>(slot), m);
    pool.SendUpdate(static_cast<int>(slot), histograms, defects);
  }
}

CollectEnd CollectIons(Simulation& sim, SlavePool& pool, unsigned nTotal,
                       ProgressDisplay* progress) {
  IonReport report;
  while (sim.Results.IonCounter <= nTotal) {
    const int sender = NextIon(pool, report, sim.Results.IonCounter - 1);
    if (sender == kInterrupted) {
      pool.StopAll();
      return CollectEnd::Interrupted;
    }
    if (sender == 0) return CollectEnd::NoSlaveLeft;
    Merge(sim, report);
    sim.CollectIon();
    pool.DefectsChanged(sim.Damage);
    pool.SendUpdate(pool.Slot(sender), sim.Results.Histograms, sim.Damage.Defects);
    if (progress != nullptr) progress->Update(sim.Results.IonCounter - 1, WallSeconds());
  }
  if (InterruptFlag != 0) {
    pool.StopAll();
    return CollectEnd::Interrupted;
  }
  return CollectEnd::Complete;
}
