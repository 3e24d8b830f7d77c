#include "run/slave_loop.h"

#include <cstdio>

#include <pvm3.h>
#include <signal.h>

#include <cstdlib>
#include <iostream>

#include "damage/damage3d.h"
#include "results/histogram.h"
#include "results/statistics.h"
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
  return sender == f.Parent && tag == f.Tag;
}

// Waits for `tag` from the parent and makes it the active receive buffer. When the parent has
// ended (or the daemon is gone) nobody will ask for more ions: the slave leaves.
void ReceiveFromParent(int parent, int tag) {
  FromParent wait{parent, tag};
  for (;;) {
    int sender = 0, got = 0;
    const int buffer = ReceiveMatching(AcceptFromParent, &wait, &sender, &got);
    if (buffer < 0) std::exit(0);
    if (!IsDaemonTid(sender)) return;
    int tid = 0;
    if (pvm_upkint(&tid, 1, 1) >= 0 && tid == parent) {
      pvm_exit();
      std::exit(0);
    }
  }
}

void Unreadable(const char* what) {
  Fatal(1, std::string("# Error: Slave, unreadable ") + what + " message from the master\n");
}

}  // namespace

void RunSlave(Simulation& sim, int argc, char** argv) {
  // The master decides when the run ends; an interrupt from a terminal is its business.
  signal(SIGINT, SIG_IGN);
  // Standard output reaches the master's terminal through the daemon: send it line by line, so
  // that table generation and other messages show up when they happen.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!EnterMasterWorkDirectory()) {
    Fatal(300, std::string("# Error: Slave, cannot enter the master's working directory ") +
                   std::getenv(kWorkDirVariable) + "\n");
  }
  SetMessagingOptions();
  const int parent = pvm_parent();
  if (parent < 0) Fatal(1, "# Error: Slave, no parent task (PVM error " + std::to_string(parent) + ")\n");
  NotifyOnExit(&parent, 1);

  // The same input and set-up as the master, with the tables.
  sim.SetDefaults();
  sim.ReadInput(argc, argv);
  sim.Setup(argc, argv, 1, 0);
  std::cout << std::flush;

  // Seeds and simulation index.
  ReceiveFromParent(parent, kTagStart);
  StartMessage start;
  if (!UnpackStart(&start)) Unreadable("start");
  sim.Random.Seed(start.Seed1, start.Seed2);

  // The simulation, then the master's damage grid as it stands.
  int index = 0;
  const SimulationRecord* record = nullptr;
  for (const SimulationRecord& r : SimulationList) {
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
  Damage.Worker = true;
  ReceiveFromParent(parent, kTagDefects);
  if (!UnpackGrid(&Damage.Defects)) Unreadable("damage grid");
  Damage.ResetIonMaps();

  // One ion per request.
  for (;;) {
    const int reorientations = sim.Reorientations;
    const long double partners = TotalPartners;
    const int repeated = RepeatedPartners;
    sim.RunIon();
    IonStatistics statistics;
    statistics.Reorientations = sim.Reorientations - reorientations;
    statistics.TotalPartners = static_cast<double>(TotalPartners - partners);
    statistics.RepeatedPartners = RepeatedPartners - repeated;
    SendIonReport(parent, sim.FinishedList, Damage, statistics);
    Damage.ResetIonMaps();
    Damage.IonDefects = 0.0;

    ReceiveFromParent(parent, kTagHistograms);
    if (!UnpackHistogramBlocks(Histograms)) Unreadable("split depth");
    ReceiveFromParent(parent, kTagDefects);
    if (!UnpackGrid(&Damage.Defects)) Unreadable("damage grid");
    Damage.ResetIonMaps();
  }
}
