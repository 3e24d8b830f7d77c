#pragma once
// The master's side of the parallel run: the host list "load", starting and seeding the slaves of
// one simulation, the number of ions the simulation collects, and the collection of the ions.

#include <string>
#include <vector>

#include "damage/damage3d.h"
#include "support/random.h"

class PvmSession;
class Simulation;

constexpr int kMaxSlaves = 99;

// "\e[70G" then bold green " CORRECT" / bold red " ERROR", attributes reset.
extern const char kCorrectMarker[];
extern const char kErrorMarker[];

// Number of ions a simulation collects: the dose over the implantation window when that needs
// more ions than NumberOfImplants (taken as unsigned), else NumberOfImplants.
// r = (WinA * WinB * 1e-16) / (N / Dose); NTotal = ceil(N * r) when r > 1, else N.
unsigned IonsToCollect(int numberOfImplants, double winA, double winB, double dose);

// Text of a spawn error code, as written on standard error after "# Starting ...".
std::string SpawnErrorText(int code, const std::string& task);

// The slaves started for one simulation, in starting order.
class SlavePool {
 public:
  const std::vector<int>& Tids() const { return tids_; }
  void Add(int tid);
  bool IsRunning(int tid) const;
  int Running() const;
  // Marks a slave as ended; false when it was not running.
  bool MarkEnded(int tid);
  // pvm_kill on every slave still running.
  void KillAll();
  // Records PVM's notification that a slave has ended.
  void Noticed(int tid);
  // Waits (at most `seconds`) until PVM has notified the end of every slave, so that they have
  // stopped, and their caught output arrived, before the master goes on.
  void AwaitEnd(double seconds);

 private:
  std::vector<int> tids_;
  std::vector<bool> running_;
  std::vector<bool> noticed_;
};

// Reads "load" in the working directory and starts the slaves: for every pair of host name and
// count, "# Starting <count> processes in <host>", then the CORRECT marker, or the error text
// (standard error) and the ERROR marker; pairs that would bring the requested total to 100 or
// more are skipped; then "# Total slaves started : <n>". `task` is the absolute path of the
// executable, `arguments` the null-terminated argument list (without the program name). Slave
// output is caught onto standard output and their end is notified (tag kTagTaskExit).
// A missing "load" ends the process with status 300; PVM is entered (see PvmSession::Enter)
// only once "load" is open, and when that fails the process ends with status -1.
SlavePool StartSlaves(PvmSession& session, const std::string& task, char** arguments);

// For every slave in list order: seed 1 = trunc(30000 u), seed 2 = trunc(30000 u) from the
// master's generator, the start message (tag 4) with the simulation index, then the master's
// Defects grid (tag 6) so that the slave's first ion sees the damage of earlier simulations.
void SendStartMessages(const SlavePool& pool, RandomGenerator& random, int simulationIndex,
                       const Grid3D& defects);

enum class CollectEnd {
  Complete,     // the ion counter passed NTotal
  Interrupted,  // SIGINT, SIGTERM or SIGHUP: the slaves have been killed
  NoSlaveLeft,  // every slave ended (or the daemon was lost) before NTotal ions
};

// Collects ions until the ion counter of `sim` exceeds `nTotal` or an interrupt is noticed: takes
// the complete report of one ion (tags 1, 5, 5, 7, 8) from whichever running slave sends first,
// merges it (particles, damage maps, TouchedBox, engine counters) and calls CollectIon, then
// replies with the split depths (tag 2) and the Defects grid (tag 6). Messages from tasks that
// are not running slaves of this simulation are discarded. A slave that ends is reported on
// standard error and the others go on; the report of an ion is merged only when it is complete.
CollectEnd CollectIons(Simulation& sim, SlavePool& pool, unsigned nTotal);
