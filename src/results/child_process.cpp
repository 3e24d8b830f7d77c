#include "results/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace {

// A write to a child that has ended must fail with EPIPE instead of ending the program.
void IgnoreBrokenPipes() {
  struct sigaction current;
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    std::signal(SIGPIPE, SIG_IGN);
  }
}

}  // namespace

bool StartChild(const std::vector<std::string>& argv, bool pipeStdin, bool discardOutput,
                bool discardErrors, ChildProcess* child) {
  if (argv.empty() || argv[0].empty()) return false;
  int fds[2] = {-1, -1};
  if (pipeStdin) {
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    IgnoreBrokenPipes();
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipeStdin) {
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (discardOutput) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (discardErrors) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The child gets nothing else of this process: no PVM socket, no result file.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const int status = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (pipeStdin) close(fds[0]);
  if (status != 0) {
    if (pipeStdin) close(fds[1]);
    return false;
  }
  child->Pid = pid;
  child->Stdin = pipeStdin ? fds[1] : -1;
  return true;
}

int WaitChild(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int RunChild(const std::vector<std::string>& argv, const std::string& input, bool showErrors) {
  ChildProcess child;
  if (!StartChild(argv, true, true, !showErrors, &child)) return -1;
  const char* p = input.data();
  std::size_t left = input.size();
  while (left > 0) {
    const ssize_t n = write(child.Stdin, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // the child has ended early; its status tells why
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  close(child.Stdin);
  return WaitChild(child.Pid);
}
