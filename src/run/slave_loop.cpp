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
#include "run/transport.h"
#include "support/fatal.h"

namespace {

// Leaves PVM, which closes and removes this task's socket, and ends.
[[noreturn]] void LeavePvm() {
  std::cout << std::flush;
  pvm_exit();
  std::exit(0);
}

// Waits for `tag` from the master (its items are then read from carrier.Received()) and returns
// it, or kTagStop or kTagFinish when the master says so. When the master has ended (PVM's notice,
// or the carrier is lost) nobody will ask for more ions: the slave ends. Messages of anyone else
// are discarded.
int ReceiveFromMaster(Transport& carrier, int master, int tag) {
  for (;;) {
    Envelope got;
    if (carrier.Receive(-1.0, &got) < 0) std::exit(0);
    if (got.Notice) {
      int tid = 0;
      if (got.Tag == kTagTaskExit && carrier.Received().Ints(&tid, 1) && tid == master) {
        LeavePvm();
      }
      continue;
    }
    if (got.Sender != master) continue;
    if (got.Tag == tag || got.Tag == kTagStop || got.Tag == kTagFinish) return got.Tag;
  }
}

void Unreadable(const char* what) {
  Fatal(1, std::string("# Error: Slave, unreadable ") + what + " message from the master\n");
}

// Takes the master's next update: the split depths into `histograms`, the changed cells (or the
// whole grid) into `heard` and into `damage`, whose cells hold the master's values between ions.
// False when the master says stop (or finish) instead.
bool ReceiveUpdate(Transport& carrier, int master, Hist (&histograms)[kHistogramSlots],
                   Grid3D& heard, DefectsChanges& changes, Damage3D& damage) {
  if (ReceiveFromMaster(carrier, master, kTagUpdate) != kTagUpdate) return false;
  if (!UnpackUpdate(carrier.Received(), histograms, &heard, &changes)) Unreadable("update");
  if (changes.Whole) {
    damage.Defects = heard;
    damage.ResetIonMaps();
    return true;
  }
  float* defects = damage.Defects.Data.data();
  for (std::size_t k = 0; k < changes.Cells.size(); ++k) {
    const std::size_t cell = static_cast<std::size_t>(changes.Cells[k]);
    heard.Data[cell] = changes.Values[k];
    defects[cell] = changes.Values[k];
  }
  return true;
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

// The start message of the master (its items in carrier.Received()): the seeds, and the
// simulation this slave begins. Returns the start message.
StartMessage BeginSimulationAsSlave(Simulation& sim, Transport& carrier) {
  StartMessage start;
  if (!UnpackStart(carrier.Received(), &start)) Unreadable("start");
  sim.SeedRandom(start.Seed1, start.Seed2);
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

// One simulation from the master's first update on: one ion after the other, kIonsAhead reports
// ahead of the master's replies, until the master says stop. The reply to ion k is taken after
// ion k + kIonsAhead has been sent, so that the slave transports while the master merges. Every
// ion starts from the master's grid as of the reply taken before it plus nothing else: the
// slave's own deposits are taken out after each ion and come back through the master.
void RunIons(Simulation& sim, Transport& carrier, int master, const StartMessage& start) {
  Damage3D& damage = sim.Damage;
  damage.Worker = true;
  // The master's grid as last heard; damage.Defects is this plus the deposits of the ion in
  // progress.
  Grid3D heard = damage.Defects;
  DefectsChanges changes;
  if (!ReceiveUpdate(carrier, master, sim.Results.Histograms, heard, changes, damage)) return;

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
    PackIonReport(carrier.Begin(start.Encoding), sim.Transport.FinishedList, statistics,
                  damage.TouchedBox, maps);
    carrier.Send(master, kTagIonReport);

    if (++repliesDue > kIonsAhead) {
      if (!ReceiveUpdate(carrier, master, sim.Results.Histograms, heard, changes, damage)) return;
      --repliesDue;
    }
  }
}

}  // namespace

void ServeMaster(Simulation& sim, int argc, char** argv, Transport& carrier, int master) {
  // The same input and set-up as the master, with the tables.
  sim.SetDefaults();
  sim.ReadInput(argc, argv);
  sim.Setup(argc, argv, 1, 0);
  std::cout << std::flush;
  for (;;) {
    if (ReceiveFromMaster(carrier, master, kTagStart) != kTagStart) return;
    const StartMessage start = BeginSimulationAsSlave(sim, carrier);
    RunIons(sim, carrier, master, start);
    if (!carrier.PersistentSlaves()) return;
    carrier.Begin(PvmDataDefault);
    carrier.Send(master, kTagStopped);
  }
}

void RunSlave(Simulation& sim, int argc, char** argv) {
  const int parent = JoinParent();
  PvmTransport carrier;
  ServeMaster(sim, argc, argv, carrier, parent);
  LeavePvm();
}
