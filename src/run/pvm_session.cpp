#include "run/pvm_session.h"

#include <cstdio>

#include <arpa/inet.h>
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

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "run/pvm_protocol.h"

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

// The filter of the receive in progress (libpvm's matching hook takes no context of its own).
MessageFilter gFilter = nullptr;
void* gFilterContext = nullptr;

int MatchFilter(int buffer, int, int) {
  int bytes = 0, tag = 0, sender = 0;
  if (pvm_bufinfo(buffer, &bytes, &tag, &sender) < 0) return 0;
  return gFilter(sender, tag, gFilterContext) ? 1 : 0;
}

// "$PVM_TMP/<kind>.<uid>[.<PVM_VMID>]": the daemon's address file ("pvmd") or log ("pvml").
std::string PvmTmpFile(const char* kind) {
  const char* tmp = std::getenv("PVM_TMP");
  std::string path = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  path += std::string("/") + kind + "." + std::to_string(getuid());
  const char* vmid = std::getenv("PVM_VMID");
  if (vmid != nullptr && *vmid != '\0') path += std::string(".") + vmid;
  return path;
}

// Name of the virtual machine of a daemon started for one run: its own, so that no other run
// enrols in it and halting it at the end touches no one else.
std::string RunVirtualMachine() { return "vyrant" + std::to_string(getpid()); }

// Whether a daemon takes connections at the address an address file holds: the path of its
// local socket, or "hhhhhhhh:pppp" (IPv4 address and port in hexadecimal).
enum class DaemonAnswer { NoFile, Answers, Silent, Unknown };

DaemonAnswer ProbeDaemon(const std::string& addressFile, std::string* socketPath) {
  std::ifstream in(addressFile);
  if (!in) return DaemonAnswer::NoFile;
  std::string address;
  std::getline(in, address);
  int fd = -1;
  int result = -1;
  if (address.rfind('/', 0) == 0) {
    sockaddr_un local{};
    if (address.size() >= sizeof local.sun_path) return DaemonAnswer::Unknown;
    local.sun_family = AF_UNIX;
    std::memcpy(local.sun_path, address.c_str(), address.size() + 1);
    *socketPath = address;
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return DaemonAnswer::Unknown;
    result = connect(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  } else {
    unsigned host = 0, port = 0;
    if (std::sscanf(address.c_str(), "%8x:%4x", &host, &port) != 2) return DaemonAnswer::Unknown;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(host);
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return DaemonAnswer::Unknown;
    result = connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
  }
  const int error = errno;
  close(fd);
  if (result == 0) return DaemonAnswer::Answers;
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

bool PvmSession::Enter() {
  if (entered_) return true;
  if (geteuid() == 0 && std::getenv("PVM_ALLOW_ROOT") == nullptr) {
    std::cerr << "# Error: PVM refuses to run as root; set PVM_ALLOW_ROOT=1 in the environment "
                 "to allow it\n";
    return false;
  }
  RemoveStaleAddressFile(true);
  int tid;
  {
    QuietStderr quiet;
    pvm_setopt(PvmAutoErr, 0);
    tid = pvm_mytid();
  }
  if (tid < 0) {
    // No daemon answers: start one for this run, in a virtual machine of its own.
    setenv("PVM_VMID", RunVirtualMachine().c_str(), 1);
    RemoveStaleAddressFile(true);
    startedDaemon_ = StartPvmDaemon() == 0;
    QuietStderr quiet;
    tid = pvm_mytid();
  }
  if (tid < 0) {
    std::cerr << "# Error: PVM daemon can be neither reached nor started (PVM error " << tid
              << ")\n";
    startedDaemon_ = false;
    return false;
  }
  SetMessagingOptions();
  tid_ = tid;
  entered_ = true;
  return true;
}

void PvmSession::Leave() {
  if (!entered_) return;
  std::cout << std::flush;
  // Output still caught from tasks that have not ended would make pvm_exit wait for them.
  pvm_catchout(nullptr);
  std::fflush(nullptr);
  if (startedDaemon_) {
    HaltPvmDaemon();
    // The log of the run's own virtual machine would stay behind, one per run; so would the
    // address file and socket of its daemon when that daemon was lost (killed) during the run.
    unlink(PvmTmpFile("pvml").c_str());
    RemoveStaleAddressFile(false);
  } else {
    pvm_exit();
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
    // tasks. Its own messages go nowhere.
    setsid();
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    // libpvm's start of the daemon and the daemon's start of each task close every descriptor
    // up to the limit, one call each: 46 ms a pass at a limit of 20,000, three passes before
    // the first slave runs. The daemon and its tasks (at most 99 slaves) need far fewer.
    constexpr rlim_t kDaemonDescriptors = 4096;
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur > kDaemonDescriptors) {
      files.rlim_cur = kDaemonDescriptors;
      setrlimit(RLIMIT_NOFILE, &files);
    }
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

int ReceiveMatching(MessageFilter accept, void* context, int* sender, int* tag) {
  gFilter = accept;
  gFilterContext = context;
  // pvm3.h declares the returned matcher with the wrong type; it is the previous matcher.
  using Matcher = int (*)(int, int, int);
  using AnyFunction = void (*)();
  const Matcher previous =
      reinterpret_cast<Matcher>(reinterpret_cast<AnyFunction>(pvm_recvf(MatchFilter)));
  const int buffer = pvm_recv(-1, -1);
  pvm_recvf(previous);
  gFilter = nullptr;
  gFilterContext = nullptr;
  if (buffer > 0) {
    int bytes = 0;
    pvm_bufinfo(buffer, &bytes, tag, sender);
  }
  return buffer;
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

int NotifyOnExit(const int* tids, int count) {
  std::vector<int> copy(tids, tids + count);
  return pvm_notify(PvmTaskExit, kTagTaskExit, count, copy.data());
}
