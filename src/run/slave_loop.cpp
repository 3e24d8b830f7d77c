#include "run/slave_loop.h"

#include <cstdio>

#include <pvm3.h>
#include <signal.h>

#include <cstdlib>
#include <iostream>

#include "damage/damage3d.h"
#include "results/histogram.h"
#include "run/pvm_protocol.h"
#include "run/pvm_session.h"
#include "run/simulation.h"
#include "support/fatal.h"

namespace {

struct FromParent {
  int Parent = 0;
  int Tag = 0;
};

bool AcceptFromParent(int sender, int tag, void* context) {
  const FromParent& f = *static_cast<const FromParent*>(context);
  if (IsDaemonTid(sender)) return tag == kTagTaskExit;
  return sender == f.Parent && (tag == f.Tag || tag == kTagStop);
}

// Leaves PVM, which closes and removes this task's socket, and ends.
[[noreturn]] void Leave() {
  std::cout << std::flush;
  pvm_exit();
  std::exit(0);
}

// Waits for `tag` from the parent and makes it the active receive buffer. When the parent says
// stop, or has ended (or the daemon is gone), nobody will ask for more ions: the slave leaves.
void ReceiveFromParent(int parent, int tag) {
  FromParent wait{parent, tag};
  for (;;) {
    int sender = 0, got = 0;
    const int buffer = ReceiveMatching(AcceptFromParent, &wait, &sender, &got);
    if (buffer < 0) std::exit(0);
    if (!IsDaemonTid(sender)) {
      if (got == kTagStop) Leave();
      return;
    }
    int tid = 0;
    if (pvm_upkint(&tid, 1, 1) >= 0 && tid == parent) Leave();
  }
}

void Unreadable(const char* what) {
  Fatal(1, std::string("# Error: Slave, unreadable ") + what + " message from the master\n");
}

// Takes the master's next update: the split depths into `histograms`, the changed cells (or the
// whole grid) into `heard` and into `damage`, whose cells hold the master's values between ions.
void ReceiveUpdate(int parent, Hist (&histograms)[kHistogramSlots], Grid3D& heard,
                   DefectsChanges& changes, Damage3D& damage) {
  ReceiveFromParent(parent, kTagUpdate);
  if (!UnpackUpdate(histograms, &heard, &changes)) Unreadable("update");
  if (changes.Whole) {
    damage.Defects = heard;
    damage.ResetIonMaps();
    return;
  }
  float* defects = damage.Defects.Data.data();
  for (std::size_t k = 0; k < changes.Cells.size(); ++k) {
    const std::size_t cell = static_cast<std::size_t>(changes.Cells[k]);
    heard.Data[cell] = changes.Values[k];
    defects[cell] = changes.Values[k];
  }
}

// The slave's place under its parent: interrupts left to the master, line-buffered output, the
// master's working directory, the messaging options, and a notice when the parent ends. Returns
// the parent's task id.
int JoinParent() {
  // The master decides when the run ends; an interrupt from a terminal is its business.
  signal(SIGINT, SIG_IGN);
  // Standard output reaches the master's terminal through the daemon: send it line by line, so
  // that table generation and other messages show up when they happen.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A socket that an earlier process of this id left would block this task's connections.
  RemoveStaleOwnSockets();
  if (!EnterMasterWorkDirectory()) {
    Fatal(300, std::string("# Error: Slave, cannot enter the master's working directory ") +
                   std::getenv(kWorkDirVariable) + "\n");
  }
  SetMessagingOptions();
  const int parent = pvm_parent();
  if (parent < 0)
    Fatal(1, "# Error: Slave, no parent task (PVM error " + std::to_string(parent) + ")\n");
  NotifyOnExit(&parent, 1);
  return parent;
}

// The same input and set-up as the master (with the tables), then the start message of the
// parent: the seeds, and the simulation this slave begins. Returns the start message.
StartMessage BeginAsSlave(Simulation& sim, int argc, char** argv, int parent) {
  sim.SetDefaults();
  sim.ReadInput(argc, argv);
  sim.Setup(argc, argv, 1, 0);
  std::cout << std::flush;

  // Seeds, simulation index and the encoding of this slave's messages.
  ReceiveFromParent(parent, kTagStart);
  StartMessage start;
  if (!UnpackStart(&start)) Unreadable("start");
  sim.SeedRandom(start.Seed1, start.Seed2);

  // The simulation.
  int index = 0;
  const SimulationRecord* record = nullptr;
  for (const SimulationRecord& r : sim.Simulations) {
    if (index++ == start.SimulationIndex) {
      record = &r;
      break;
    }
  }
  if (record == nullptr) {
    Fatal(1, "# Error: Slave, no simulation " + std::to_string(start.SimulationIndex) + "\n");
  }
  sim.BeginSimulation(*record, start.SimulationIndex);
  std::cout << std::flush;
  return start;
}

}  // namespace

void RunSlave(Simulation& sim, int argc, char** argv) {
  const int parent = JoinParent();
  const StartMessage start = BeginAsSlave(sim, argc, argv, parent);

  // The master's split depths and damage grid as they stand.
  Damage3D& damage = sim.Damage;
  damage.Worker = true;
  // The master's grid as last heard; damage.Defects is this plus the deposits of the ion in
  // progress.
  Grid3D heard = damage.Defects;
  DefectsChanges changes;
  ReceiveUpdate(parent, sim.Results.Histograms, heard, changes, damage);

  // One ion after the other, kIonsAhead reports ahead of the master's replies: the reply to ion
  // k is taken after ion k + kIonsAhead has been sent, so that the slave transports while the
  // master merges. Every ion starts from the master's grid as of the reply taken before it plus
  // nothing else: the slave's own deposits are taken out after each ion and come back through
  // the master.
  DamageMaps maps;
  int repliesDue = 0;
  for (;;) {
    const int reorientations = sim.Transport.Reorientations;
    const PartnerCounts before = sim.Transport.Engine.Partners;
    sim.RunIon();
    const PartnerCounts& after = sim.Transport.Engine.Partners;
    IonStatistics statistics;
    statistics.Reorientations = sim.Transport.Reorientations - reorientations;
    statistics.TotalPartners = static_cast<double>(after.Total - before.Total);
    statistics.RepeatedPartners = after.Repeated - before.Repeated;
    damage.TakeWorkerMaps(heard, &maps);
    damage.IonDefects = 0.0;
    SendIonReport(parent, start.Encoding, sim.Transport.FinishedList, statistics, damage.TouchedBox,
                  maps);

    if (++repliesDue > kIonsAhead) {
      ReceiveUpdate(parent, sim.Results.Histograms, heard, changes, damage);
      --repliesDue;
    }
  }
}
