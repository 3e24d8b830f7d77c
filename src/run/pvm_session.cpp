#include "run/pvm_session.h"

#include <cstdio>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <pvm3.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "run/pvm_protocol.h"
#include "run/transport.h"

namespace {

// Sends standard error to /dev/null while it lives: libpvm reports a missing daemon on it
// ("libpvm [pid...] /tmp/pvmd.0: No such file or directory"), and the program speaks for itself.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDERR_FILENO);
      close(null);
    }
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

std::string ShortName(const std::string& name) { return name.substr(0, name.find('.')); }

void Export(const char* name) {
  std::vector<char> copy(name, name + std::strlen(name) + 1);
  pvm_export(copy.data());
}

// PVM's temporary directory: PVM_TMP, /tmp when unset.
std::string PvmTmpDirectory() {
  const char* tmp = std::getenv("PVM_TMP");
  return (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
}

// "$PVM_TMP/<kind>.<uid>[.<PVM_VMID>]": the daemon's address file ("pvmd") or log ("pvml").
std::string PvmTmpFile(const char* kind) {
  std::string path = PvmTmpDirectory() + "/" + kind + "." + std::to_string(getuid());
  const char* vmid = std::getenv("PVM_VMID");
  if (vmid != nullptr && *vmid != '\0') path += std::string(".") + vmid;
  return path;
}

// Longest PVM_TMP for a run's own directory [characters]: libpvm and pvmd build socket names
// "$PVM_TMP/pvmtmp<pid>.<n>" into a local socket address of 108 bytes (and pvmd aborts on a
// longer one), which leaves room for about 90.
constexpr std::size_t kLongestRunDirectory = 80;

// Longest wait for the guard to end the run's daemon [s], and for a halted daemon to go [s].
constexpr double kGuardSeconds = 5.0;
constexpr double kDaemonEndSeconds = 5.0;

// What the master writes to the guard: a slave's task id, or kAllSlavesEnded.
constexpr std::int32_t kAllSlavesEnded = 0;

// Makes the run's own temporary directory "$PVM_TMP/vyrant.XXXXXX" (in /tmp when PVM_TMP is too
// long to hold socket names). Returns "" when it cannot be made.
std::string MakeRunDirectory() {
  std::string base = PvmTmpDirectory();
  const std::string name = "/vyrant.XXXXXX";
  if (base.size() + name.size() > kLongestRunDirectory) base = "/tmp";
  std::vector<char> path(base.begin(), base.end());
  path.insert(path.end(), name.begin(), name.end());
  path.push_back('\0');
  return mkdtemp(path.data()) != nullptr ? std::string(path.data()) : std::string();
}

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// Waits until `done`() holds, checking every 10 ms, at most `seconds`; returns `done`().
template <typename Condition>
bool WaitUntil(Condition done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Connects to the local socket `path`: 0 when somebody accepts, else the errno.
int ConnectLocal(const std::string& path) {
  sockaddr_un local{};
  if (path.size() >= sizeof local.sun_path) return ENAMETOOLONG;
  local.sun_family = AF_UNIX;
  std::memcpy(local.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return errno;
  const int result = connect(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  const int error = errno;
  close(fd);
  return result == 0 ? 0 : error;
}

// Whether a daemon takes connections at the address an address file holds: the path of its
// local socket, or "hhhhhhhh:pppp" (IPv4 address and port in hexadecimal).
enum class DaemonAnswer { NoFile, Answers, Silent, Unknown };

DaemonAnswer ProbeDaemon(const std::string& addressFile, std::string* socketPath) {
  std::ifstream in(addressFile);
  if (!in) return DaemonAnswer::NoFile;
  std::string address;
  std::getline(in, address);
  int error = 0;
  if (address.rfind('/', 0) == 0) {
    *socketPath = address;
    error = ConnectLocal(address);
  } else {
    unsigned host = 0, port = 0;
    if (std::sscanf(address.c_str(), "%8x:%4x", &host, &port) != 2) return DaemonAnswer::Unknown;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(host);
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return DaemonAnswer::Unknown;
    const int result = connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
    error = result == 0 ? 0 : errno;
    close(fd);
  }
  if (error == 0) return DaemonAnswer::Answers;
  return (error == ECONNREFUSED || error == ENOENT) ? DaemonAnswer::Silent : DaemonAnswer::Unknown;
}

// Removes the address file of the current virtual machine when no daemon answers at it (one
// that was killed leaves it behind, and libpvm would then retry for seconds and no new daemon
// of that virtual machine could start), with the socket it names; `announce`: says so in one
// line.
void RemoveStaleAddressFile(bool announce) {
  const std::string address = DaemonAddressFile();
  std::string socketPath;
  if (ProbeDaemon(address, &socketPath) != DaemonAnswer::Silent) return;
  struct stat info {};
  if (!socketPath.empty() && lstat(socketPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
    unlink(socketPath.c_str());
  }
  if (unlink(address.c_str()) == 0 && announce) {
    std::cout << "# No PVM daemon answers at " << address << ": stale file removed\n"
              << std::flush;
  }
}

// A session of its own, where the terminal's signals do not reach, and no terminal: its
// messages, and those of the daemon it starts, go nowhere.
void DetachFromTerminal() {
  setsid();
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO) close(null);
  }
}

// libpvm's start of the daemon and the daemon's start of each task close every descriptor up
// to the limit, one call each: 46 ms a pass at a limit of 20,000, three passes before the first
// slave runs. The daemon and its tasks (at most 99 slaves) need far fewer.
void LimitDescriptorsForDaemon() {
  constexpr rlim_t kDaemonDescriptors = 4096;
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur > kDaemonDescriptors) {
    files.rlim_cur = kDaemonDescriptors;
    setrlimit(RLIMIT_NOFILE, &files);
  }
}

// Longest wait for the tasks that remove the other hosts' daemon logs [s].
constexpr double kLogRemovalSeconds = 3.0;

// The daemons of the other hosts write a log ("$PVM_TMP/pvml.<uid>" there) that nothing removes
// when they halt. A task of the shell on each, which the daemon starts in its own environment,
// removes it: it needs nothing of this program there.
constexpr const char* kRemoveDaemonLog = "rm -f \"${PVM_TMP:-/tmp}/pvml.$(id -u)\"";

// Starts a task that removes its daemon's log on every host of the virtual machine but the
// local one, and waits (at most kLogRemovalSeconds) until they have ended.
void RemoveOtherHostsDaemonLogs(int localDaemon) {
  int hosts = 0, architectures = 0;
  pvmhostinfo* info = nullptr;
  if (pvm_config(&hosts, &architectures, &info) < 0 || info == nullptr) return;
  std::vector<std::string> names;
  for (int i = 0; i < hosts; ++i) {
    if (info[i].hi_tid != localDaemon && info[i].hi_name != nullptr) {
      names.push_back(info[i].hi_name);
    }
  }
  std::string task = "/bin/sh";
  std::string option = "-c";
  std::string command = kRemoveDaemonLog;
  char* arguments[] = {option.data(), command.data(), nullptr};
  std::vector<int> tids;
  for (std::string& name : names) {
    int tid = 0;
    if (pvm_spawn(task.data(), arguments, PvmTaskHost, name.data(), 1, &tid) == 1) {
      tids.push_back(tid);
    }
  }
  if (tids.empty()) return;
  NotifyOnExit(tids.data(), static_cast<int>(tids.size()));
  std::size_t ended = 0;
  WaitUntil(
      [&] {
        timeval none{0, 0};
        for (int buffer; (buffer = pvm_trecv(-1, kTagTaskExit, &none)) > 0;) {
          int tid = 0;
          if (pvm_upkint(&tid, 1, 1) >= 0 &&
              std::find(tids.begin(), tids.end(), tid) != tids.end()) {
            ++ended;
          }
        }
        return ended == tids.size();
      },
      kLogRemovalSeconds);
}

// The guard's reading of the master's messages until the master's end closes the pipe: the
// slaves still to be killed.
std::vector<int> GuardedSlaves(int lifeline) {
  std::vector<int> tids;
  std::int32_t value = 0;
  std::size_t have = 0;
  for (;;) {
    const ssize_t n = read(lifeline, reinterpret_cast<char*>(&value) + have, sizeof value - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return tids;
    have += static_cast<std::size_t>(n);
    if (have < sizeof value) continue;
    have = 0;
    if (value == kAllSlavesEnded) {
      tids.clear();
    } else {
      tids.push_back(value);
    }
  }
}

// The guard: in a session of its own (the terminal's signals do not reach it), starts the run's
// daemon when asked, says how that went on `status`, then waits for the master's end and ends
// what the master left: the slaves it named (SIGKILL, which ends stopped processes too), then
// the run's daemon (which ends every other task of the run) and the run's directory.
[[noreturn]] void RunGuard(int lifeline, int status, bool startDaemon,
                           const std::string& runDirectory) {
  DetachFromTerminal();
  signal(SIGINT, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  int result = 0;
  if (startDaemon) {
    LimitDescriptorsForDaemon();
    char* none[] = {nullptr};
    result = pvm_start_pvmd(0, none, 1);
  }
  ssize_t written = write(status, &result, sizeof result);
  close(status);
  if (result != 0 || written != sizeof result) _exit(1);

  const std::vector<int> slaves = GuardedSlaves(lifeline);
  // The daemon's halt ends its tasks with SIGTERM, this one included.
  signal(SIGTERM, SIG_IGN);
  pvm_setopt(PvmAutoErr, 0);
  int tid = 0;
  if ((startDaemon || !slaves.empty()) && (tid = pvm_mytid()) > 0) {
    for (int slave : slaves) pvm_sendsig(slave, SIGKILL);
    if (startDaemon) {
      // Here rather than in the master: a start on a host that PVM has not yet declared lost
      // waits as long as PVM's host timeout, and the master does not wait for the guard that
      // long.
      RemoveOtherHostsDaemonLogs(pvm_tidtohost(tid));
      pvm_halt();
      const std::string address = DaemonAddressFile();
      WaitUntil([&address] { return access(address.c_str(), F_OK) != 0; }, kDaemonEndSeconds);
    } else {
      pvm_exit();
    }
  }
  if (!runDirectory.empty()) RemoveTree(runDirectory);
  _exit(0);
}

}  // namespace

std::string DaemonAddressFile() { return PvmTmpFile("pvmd"); }

bool StartedByPvm() {
  const char* value = std::getenv("PVMEPID");
  if (value == nullptr || *value == '\0') return false;
  char* end = nullptr;
  const long pid = std::strtol(value, &end, 10);
  return *end == '\0' && pid == static_cast<long>(getpid());
}

std::string ExecutablePath(const std::string& fallback) {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return fallback;
  path[n] = '\0';
  return path;
}

void ExportSlaveEnvironment() {
  char directory[PATH_MAX];
  if (getcwd(directory, sizeof directory) != nullptr) setenv(kWorkDirVariable, directory, 1);
  for (const char* name : {"TABLES3DDIR", "EDTDIR"}) {
    if (std::getenv(name) == nullptr) setenv(name, "./", 1);
  }
  Export(kWorkDirVariable);
  Export("TABLES3DDIR");
  Export("EDTDIR");
  if (std::getenv("PVM_ALLOW_ROOT") != nullptr) Export("PVM_ALLOW_ROOT");
}

bool EnterMasterWorkDirectory() {
  const char* directory = std::getenv(kWorkDirVariable);
  if (directory == nullptr || *directory == '\0') return true;
  return chdir(directory) == 0;
}

void RemoveStaleOwnSockets() {
  const std::string directory = PvmTmpDirectory();
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "pvmtmp%06d.", static_cast<int>(getpid()));
  const std::size_t prefixLength = std::strlen(prefix);
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    if (std::strncmp(entry->d_name, prefix, prefixLength) != 0) continue;
    const std::string path = directory + "/" + entry->d_name;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != getuid()) {
      continue;
    }
    if (ConnectLocal(path) != 0) unlink(path.c_str());
  }
  closedir(listing);
}

bool PvmSession::Enter() {
  if (entered_) return true;
  if (geteuid() == 0 && std::getenv("PVM_ALLOW_ROOT") == nullptr) {
    std::cerr << "# Error: PVM refuses to run as root; set PVM_ALLOW_ROOT=1 in the environment "
                 "to allow it\n";
    return false;
  }
  RemoveStaleAddressFile(true);
  // The directory is chosen before libpvm is first called: libpvm reads PVM_TMP once.
  std::string socketPath;
  const bool ownDaemon =
      ProbeDaemon(DaemonAddressFile(), &socketPath) != DaemonAnswer::Answers;
  if (ownDaemon) {
    runDirectory_ = MakeRunDirectory();
    if (runDirectory_.empty()) {
      std::cerr << "# Error: PVM, cannot make the run's temporary directory in "
                << PvmTmpDirectory() << ": " << std::strerror(errno) << "\n";
      return false;
    }
    setenv("PVM_TMP", runDirectory_.c_str(), 1);
  }
  RemoveStaleOwnSockets();
  if (!StartGuard(ownDaemon)) {
    std::cerr << "# Error: PVM daemon can be neither reached nor started\n";
    RemoveTree(runDirectory_);
    runDirectory_.clear();
    return false;
  }
  startedDaemon_ = ownDaemon;
  int tid;
  {
    QuietStderr quiet;
    pvm_setopt(PvmAutoErr, 0);
    tid = pvm_mytid();
  }
  if (tid < 0) {
    std::cerr << "# Error: PVM daemon can be neither reached nor started (PVM error " << tid
              << ")\n";
    WaitForGuard();
    startedDaemon_ = false;
    return false;
  }
  SetMessagingOptions();
  tid_ = tid;
  entered_ = true;
  return true;
}

bool PvmSession::StartGuard(bool startDaemon) {
  int lifeline[2], status[2];
  if (pipe2(lifeline, O_CLOEXEC) != 0) return false;
  if (pipe2(status, O_CLOEXEC) != 0) {
    close(lifeline[0]);
    close(lifeline[1]);
    return false;
  }
  std::cout << std::flush;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(lifeline[1]);
    close(status[0]);
    RunGuard(lifeline[0], status[1], startDaemon, runDirectory_);
  }
  close(lifeline[0]);
  close(status[1]);
  int result = PvmSysErr;
  ssize_t n = -1;
  if (child > 0) {
    while ((n = read(status[0], &result, sizeof result)) < 0 && errno == EINTR) {
    }
  }
  close(status[0]);
  guardPid_ = child;
  lifeline_ = lifeline[1];
  if (child < 0 || n != sizeof result || result != 0) {
    WaitForGuard();
    return false;
  }
  return true;
}

void PvmSession::WaitForGuard() {
  if (lifeline_ >= 0) close(lifeline_);
  lifeline_ = -1;
  if (guardPid_ <= 0) return;
  const pid_t guard = guardPid_;
  guardPid_ = -1;
  WaitUntil([guard] { return waitpid(guard, nullptr, WNOHANG) != 0; }, kGuardSeconds);
}

void PvmSession::GuardSlave(int tid) {
  const std::int32_t value = tid;
  if (lifeline_ >= 0 && write(lifeline_, &value, sizeof value) != sizeof value) return;
}

void PvmSession::SlavesEnded() {
  const std::int32_t value = kAllSlavesEnded;
  if (lifeline_ >= 0 && write(lifeline_, &value, sizeof value) != sizeof value) return;
}

void PvmSession::Leave() {
  if (!entered_) return;
  std::cout << std::flush;
  // Output still caught from tasks that have not ended would make pvm_exit wait for them.
  pvm_catchout(nullptr);
  std::fflush(nullptr);
  if (startedDaemon_) {
    // The guard halts the daemon, which ends every task left in it with SIGTERM, this one
    // included: the master has nothing left to do with PVM and ignores it meanwhile.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTERM, &ignore, &previous);
    WaitForGuard();
    // A guard that was killed left it to the master.
    std::string socketPath;
    if (ProbeDaemon(DaemonAddressFile(), &socketPath) == DaemonAnswer::Answers) HaltPvmDaemon();
    RemoveTree(runDirectory_);
    sigaction(SIGTERM, &previous, nullptr);
  } else {
    pvm_exit();
    WaitForGuard();
  }
  entered_ = false;
  startedDaemon_ = false;
}

std::string PvmSession::LocalHostName() const {
  int hosts = 0, architectures = 0;
  pvmhostinfo* info = nullptr;
  if (pvm_config(&hosts, &architectures, &info) < 0 || info == nullptr) return "";
  const int mine = pvm_tidtohost(tid_);
  for (int i = 0; i < hosts; ++i) {
    if (info[i].hi_tid == mine && info[i].hi_name != nullptr) return info[i].hi_name;
  }
  return "";
}

std::string PvmSession::ResolveHost(const std::string& name) const {
  const std::string local = LocalHostName();
  if (local.empty() || name == local) return name;
  char own[HOST_NAME_MAX + 1] = {};
  gethostname(own, sizeof own - 1);
  const bool isLocal = name == "localhost" || name == "127.0.0.1" || name == own ||
                       name == ShortName(own) || name == ShortName(local);
  return isLocal ? local : name;
}

int StartPvmDaemon() {
  std::cout << std::flush;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return PvmSysErr;
  if (child == 0) {
    // The daemon inherits this new session: the terminal's signals do not reach it or its
    // tasks.
    DetachFromTerminal();
    LimitDescriptorsForDaemon();
    char* none[] = {nullptr};
    const int result = pvm_start_pvmd(0, none, 1);
    _exit(result == 0 ? 0 : (result == PvmDupHost ? 2 : 1));
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return PvmSysErr;
  }
  if (!WIFEXITED(status)) return PvmSysErr;
  switch (WEXITSTATUS(status)) {
    case 0:
      return 0;
    case 2:
      return PvmDupHost;
    default:
      return PvmSysErr;
  }
}

void HaltPvmDaemon() {
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTERM, &ignore, &previous);
  {
    QuietStderr quiet;
    pvm_halt();
  }
  sigaction(SIGTERM, &previous, nullptr);
}

void SetMessagingOptions() {
  constexpr int kKeptBytes = 64 << 20;
  // Fragments of 32 kB instead of libpvm's 4 kB: a grid travels in 6 pieces, not 44 (measured
  // with bench/pvm_bench: about a third more ions per second).
  constexpr int kFragmentBytes = 32 << 10;
  mallopt(M_MMAP_THRESHOLD, kKeptBytes);
  mallopt(M_TRIM_THRESHOLD, kKeptBytes);
  // A message to a task that has just ended (a slave killed with its report already queued)
  // is written to a closed connection: the send fails, and the end of the task is noticed
  // through PVM, instead of SIGPIPE ending this process.
  signal(SIGPIPE, SIG_IGN);
  pvm_setopt(PvmAutoErr, 0);
  pvm_setopt(PvmRoute, PvmRouteDirect);
  pvm_setopt(PvmFragSize, kFragmentBytes);
}

bool IsDaemonTid(int tid) { return (static_cast<unsigned>(tid) & 0x80000000u) != 0u; }

int NotifyOnHostLoss(const std::vector<int>& daemonTids) {
  if (daemonTids.empty()) return 0;
  std::vector<int> copy = daemonTids;
  return pvm_notify(PvmHostDelete, kTagHostLost, static_cast<int>(copy.size()), copy.data());
}

std::string HostOfDaemon(int daemonTid) {
  int hosts = 0, architectures = 0;
  pvmhostinfo* info = nullptr;
  if (pvm_config(&hosts, &architectures, &info) < 0 || info == nullptr) return "";
  for (int i = 0; i < hosts; ++i) {
    if (info[i].hi_tid == daemonTid && info[i].hi_name != nullptr) return info[i].hi_name;
  }
  return "";
}

bool HostInVirtualMachine(const std::string& name) {
  int hosts = 0, architectures = 0;
  pvmhostinfo* info = nullptr;
  if (pvm_config(&hosts, &architectures, &info) < 0 || info == nullptr) return false;
  for (int i = 0; i < hosts; ++i) {
    if (info[i].hi_name != nullptr && name == info[i].hi_name) return true;
  }
  return false;
}

int NotifyOnExit(const int* tids, int count) {
  std::vector<int> copy(tids, tids + count);
  return pvm_notify(PvmTaskExit, kTagTaskExit, count, copy.data());
}

MessageWriter& PvmTransport::Begin(int encoding) {
  pvm_initsend(encoding);
  return writer_;
}

int PvmTransport::Send(int peer, int tag) { return pvm_send(peer, tag); }

int PvmTransport::SentBytes() { return SendBufferBytes(); }

int PvmTransport::Receive(double seconds, Envelope* got) {
  int buffer = 0;
  if (seconds < 0.0) {
    buffer = pvm_recv(-1, -1);
  } else {
    timeval timeout{};
    timeout.tv_sec = static_cast<long>(seconds);
    timeout.tv_usec = static_cast<long>((seconds - static_cast<double>(timeout.tv_sec)) * 1e6);
    buffer = pvm_trecv(-1, -1, &timeout);
  }
  if (buffer <= 0) return buffer;
  pvm_bufinfo(buffer, &got->Bytes, &got->Tag, &got->Sender);
  got->Notice = IsDaemonTid(got->Sender);
  return 1;
}

bool PvmTransport::Kill(int peer) { return pvm_sendsig(peer, SIGKILL) >= 0; }
