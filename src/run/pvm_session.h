#pragma once
// The process's place in the PVM 3 virtual machine: whether pvmd started it, the master's
// connection (starting a daemon when none runs, and halting only a daemon it started), the
// environment handed to the slaves, and blocking receives that also watch for ended tasks.

#include <string>
#include <vector>

// True when pvmd started this process as a task: pvmd puts the pid of the task it starts in
// PVMEPID. Decided without contacting any daemon; a process that merely inherited the variable
// from a task has another pid and is not a task.
bool StartedByPvm();

// Absolute path of the running executable (/proc/self/exe; `fallback` when it cannot be read).
// pvmd finds a task's executable only through an absolute path.
std::string ExecutablePath(const std::string& fallback);

// Name of the environment variable that carries the master's working directory to the slaves.
constexpr const char* kWorkDirVariable = "VYRANT_WORKDIR";

// Master side, before spawning: the slaves are to work in the master's working directory with
// the master's table directories. Sets VYRANT_WORKDIR to the working directory, gives
// TABLES3DDIR and EDTDIR their default "./" when unset (relative prefixes then mean the same
// in every process), and adds these names (and PVM_ALLOW_ROOT when set) to PVM_EXPORT, whose
// variables pvm_spawn hands to the tasks it starts.
void ExportSlaveEnvironment();

// Slave side: changes to the directory named by VYRANT_WORKDIR, if set. False when it cannot.
bool EnterMasterWorkDirectory();

// The file through which libpvm finds the daemon of the virtual machine PVM_VMID names (none:
// the user's default one): "$PVM_TMP/pvmd.<uid>[.<PVM_VMID>]", PVM_TMP being /tmp when unset.
std::string DaemonAddressFile();

// The master's connection to PVM. One per process. Enter uses the daemon that answers for the
// environment (one the user started, in which "load" may name several hosts), else starts a
// daemon of the run's own virtual machine in a temporary directory of the run's own (PVM_TMP
// "$PVM_TMP/vyrant.XXXXXX", /tmp standing for an unset PVM_TMP), which no other run can join and
// where no socket of another run can be in the way: Leave (or the end of the process) halts that
// daemon only and removes the directory, and leaves any other daemon running.
//
// Either way a guard process watches the master: when the master ends without leaving (SIGKILL,
// a second interrupt), the guard kills the slaves the master told it of (SIGKILL, which also ends
// stopped ones) and halts the run's own daemon and removes its directory, within a second.
class PvmSession {
 public:
  PvmSession() = default;
  PvmSession(const PvmSession&) = delete;
  PvmSession& operator=(const PvmSession&) = delete;

  // Enrols in PVM. When no daemon answers, removes the address file a killed daemon left (with
  // a line saying so) and starts a daemon of the run's own virtual machine in a session of its
  // own (so that the terminal's interrupt key reaches neither it nor the slaves). libpvm's own
  // complaints about the missing daemon are not shown. Returns false, with a "# Error: " line
  // on standard error, when PVM cannot be used (for the root user without PVM_ALLOW_ROOT,
  // libpvm would end the process).
  bool Enter();
  bool Entered() const { return entered_; }
  bool StartedDaemon() const { return startedDaemon_; }
  int MyTid() const { return tid_; }
  // The run's own temporary directory ("" when the run uses a daemon it did not start).
  const std::string& RunDirectory() const { return runDirectory_; }

  // Tells the guard of a slave to kill should the master end without ending it.
  void GuardSlave(int tid);
  // Tells the guard that the master has ended every slave it was told of.
  void SlavesEnded();

  // Leaves PVM: halts the daemon if Enter started it (ending every task left in it) and removes
  // the run's directory, else leaves the daemon running. Takes a few seconds at most.
  void Leave();

  // Name under which the virtual machine knows the host of the local daemon ("" if unknown).
  std::string LocalHostName() const;

  // Host name as written in "load", with "localhost" and this machine's own name replaced by
  // the local daemon's host name.
  std::string ResolveHost(const std::string& name) const;

 private:
  bool StartGuard(bool startDaemon);
  void WaitForGuard();

  bool entered_ = false;
  bool startedDaemon_ = false;
  int tid_ = 0;
  std::string runDirectory_;
  int guardPid_ = -1;
  int lifeline_ = -1;  // write end of the pipe the guard reads; its end tells the guard to act
};

// Removes the sockets named for this process's id ("pvmtmp<pid>.<n>" in PVM_TMP) that a process
// with the same id left behind (a task that was killed does not remove its socket) and that
// nobody listens at: libpvm cannot bind its own socket over one, and master and slave would
// then wait for each other for ever. Call before the first PVM call.
void RemoveStaleOwnSockets();

// Starts a PVM daemon for the current PVM_TMP in a session of its own and waits until it takes
// tasks. Returns pvm_start_pvmd's result (0 on success).
int StartPvmDaemon();

// Halts the daemon this process is connected to (enrolling if needed). pvmd ends every task
// with SIGTERM, the caller included; the caller is spared.
void HaltPvmDaemon();

// True for the task id of a pvmd (the sender of PVM's notifications).
bool IsDaemonTid(int tid);

// Options of a process that exchanges the run's messages: errors reported by the program
// itself (not by libpvm), direct task-to-task routes, message fragments of 32 kB, freed
// message buffers kept by malloc for the next message (a whole damage grid is 176 kB), and
// SIGPIPE ignored (a send to a task that has just ended fails instead of ending the process).
void SetMessagingOptions();

// Asks PVM to send a tag kTagTaskExit message, carrying the task id, when any of `tids` ends.
int NotifyOnExit(const int* tids, int count);

// Asks PVM to send a tag kTagHostLost message, carrying the daemon's task id, when the host of
// any of the daemons `daemonTids` leaves the virtual machine (its daemon or the link to it lost).
int NotifyOnHostLoss(const std::vector<int>& daemonTids);

// Name of the host of a daemon of the virtual machine ("" if unknown).
std::string HostOfDaemon(int daemonTid);
// Whether the virtual machine holds a host of that name.
bool HostInVirtualMachine(const std::string& name);
