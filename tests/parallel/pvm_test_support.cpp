#include "parallel/pvm_test_support.h"

#include <cstdio>

#include <dirent.h>
#include <sys/resource.h>
#include <pvm3.h>

#include <cstring>
#include <iostream>

#include "run/local_run.h"
#include "run/pvm_session.h"

namespace pvmtest {
namespace {

// One daemon for the whole test process: libpvm cannot enrol again after its daemon was halted,
// so the test process keeps the same daemon from the first test to the last.
class DaemonEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (geteuid() == 0) setenv("PVM_ALLOW_ROOT", "1", 1);
    setenv("PVM_TMP", directory_.Path().c_str(), 1);
    running_ = StartPvmDaemon() == 0;
    if (!running_) std::cerr << "cannot start a PVM daemon in " << directory_.Path() << "\n";
  }
  void TearDown() override {
    if (!running_) return;
    HaltPvmDaemon();
    // The daemon removes its address file when it ends.
    const std::string address = directory_.Path() + "/pvmd." + std::to_string(getuid());
    for (int i = 0; i < 200 && std::filesystem::exists(address); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(std::filesystem::exists(address)) << "the test daemon did not end";
    running_ = false;
  }
  const std::string& Directory() const { return directory_.Path(); }
  bool Running() const { return running_; }

 private:
  TempDirectory directory_{"vyrant-pvmtmp-"};
  bool running_ = false;
};

DaemonEnvironment* const gDaemon = static_cast<DaemonEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new DaemonEnvironment));

int gTestTid = 0;

}  // namespace

const std::string& DaemonDirectory() { return gDaemon->Directory(); }
bool DaemonRunning() { return gDaemon->Running(); }

int EnrolTestProcess() {
  if (gTestTid <= 0) {
    pvm_setopt(PvmAutoErr, 0);
    gTestTid = pvm_mytid();
  }
  return gTestTid;
}

std::string BoronInSilicon(int ions, double energy, int simulations, const std::string& extra) {
  std::ostringstream in;
  in << "Atom B 5 11.009 1400\n"
        "Atom Si 14 28.086 519\n"
        "XTal 2 6 0 0 0 15\n"
        "XTal 2 6 0.25 0.25 0.25 15\n"
        "Projectiles 1 0\n"
        "Tha 7 Phi 22\n"
        "Seed1 1234 Seed2 5678\n"
        "Dose 1e13\n"
     << "ENERGY " << energy << "\nNumberOfImplants " << ions << "\n"
     << extra << "\n";
  for (int s = 1; s < simulations; ++s) in << "NextSimulation\n";
  return in.str();
}

void UseSharedTables() {
  const std::filesystem::path build = std::filesystem::path(VYRANT_BINARY).parent_path();
  const std::string tables = (build / "tests" / "parallel-tables").string();
  const std::string densities = std::string(VYRANT_SOURCE_DIR) + "/data/density";
  ASSERT_TRUE(PrepareTableDirectory(tables, densities)) << tables;
}

ProgramRun::ProgramRun(const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& environment,
                       const std::string& executable, long fileSizeLimit)
    : outPath_((std::filesystem::current_path() / "program.stdout").string()),
      errPath_((std::filesystem::current_path() / "program.stderr").string()) {
  std::vector<std::string> words;
  words.push_back(executable);
  words.insert(words.end(), args.begin(), args.end());
  std::cout << std::flush;
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    for (const auto& [name, value] : environment) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    if (fileSizeLimit > 0) {
      // As "ulimit -f" in a shell: a write past the limit raises SIGXFSZ, whose default action
      // ends the process.
      signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Nothing of the test process (its PVM connection) goes to the program.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
}

ProgramRun::~ProgramRun() {
  if (status_ == -2 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove(outPath_, ignored);
  std::filesystem::remove(errPath_, ignored);
}

bool ProgramRun::WaitForOutput(const std::function<bool(const std::string&)>& ready,
                               double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (ready(Out())) return true;
    if (status_ == -2) {
      int wstatus = 0;
      if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
        status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        return ready(Out());
      }
    } else {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void ProgramRun::Signal(int signal) const {
  if (status_ == -2) kill(pid_, signal);
}

int ProgramRun::Wait(double seconds) {
  if (status_ != -2) return status_;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int wstatus = 0;
    if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
      status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
      return status_;
    }
    if (std::chrono::steady_clock::now() > end) {
      ADD_FAILURE() << "the program did not end within " << seconds << " s";
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      status_ = -1;
      return status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<TaskInfo> DaemonTasks() {
  std::vector<TaskInfo> tasks;
  const int me = EnrolTestProcess();
  int n = 0;
  pvmtaskinfo* info = nullptr;
  if (pvm_tasks(0, &n, &info) < 0) return tasks;
  for (int i = 0; i < n; ++i) {
    if (info[i].ti_tid == me) continue;
    tasks.push_back({info[i].ti_tid, info[i].ti_ptid, info[i].ti_pid,
                     info[i].ti_a_out != nullptr ? info[i].ti_a_out : ""});
  }
  return tasks;
}

std::vector<int> ProcessesOf(const std::string& pvmTmp) {
  const std::string needle = "PVM_TMP=" + pvmTmp;
  std::vector<int> pids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0 || pid == getpid()) continue;
    std::ifstream environ("/proc/" + std::string(entry->d_name) + "/environ", std::ios::binary);
    std::string variable;
    while (std::getline(environ, variable, '\0')) {
      if (variable == needle || variable.rfind(needle + "/", 0) == 0) {
        pids.push_back(static_cast<int>(pid));
        break;
      }
    }
  }
  closedir(proc);
  return pids;
}

bool NothingLeftRunning(const std::string& pvmTmp, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    bool leftFile = false;
    for (const auto& entry : std::filesystem::directory_iterator(pvmTmp)) {
      const std::string name = entry.path().filename().string();
      leftFile = leftFile || name.rfind("pvmd.", 0) == 0 || name.rfind("vyrant.", 0) == 0;
    }
    if (ProcessesOf(pvmTmp).empty() && !leftFile) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace pvmtest
