#include "archivers/child_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::size_t outputCap = 1 << 20;

// A descriptor that becomes readable when the child ends (Linux 5.3 on),
// or -1.
int childEndDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// The process group of the tool running now (0: none), for the signal
// handlers that end it along with the bridge.
volatile sig_atomic_t runningGroup = 0;

void endGroupAndDie(int sig) {
  pid_t group = runningGroup;
  if (group > 0) {
    kill(-group, sig);
    kill(-group, SIGKILL);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

[[noreturn]] void execChild(const std::vector<std::string>& argv,
                            const std::string& workDir, int outFd, int errorFd,
                            pid_t parent, int64_t maxFileSize,
                            const std::string& tmpDir) {
  // A bridge killed outright (SIGKILL, which it cannot pass on) takes the
  // tool with it; if it is already gone, the tool does not start.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  setpgid(0, 0);
  if (!tmpDir.empty()) setenv("TMPDIR", tmpDir.c_str(), 1);
  // The bridge ignores SIGXFSZ to see EFBIG; the tool should simply end at
  // the limit rather than loop on failing writes.
  signal(SIGXFSZ, SIG_DFL);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) signal(sig, SIG_DFL);
  if (maxFileSize >= 0) {
    struct rlimit rl;
    if (getrlimit(RLIMIT_FSIZE, &rl) == 0 &&
        (rl.rlim_cur == RLIM_INFINITY ||
         rl.rlim_cur > static_cast<rlim_t>(maxFileSize))) {
      rl.rlim_cur = static_cast<rlim_t>(maxFileSize);
      setrlimit(RLIMIT_FSIZE, &rl);
    }
  }
  int in = open("/dev/null", O_RDONLY);
  if (in >= 0) dup2(in, 0);
  dup2(outFd, 1);
  dup2(outFd, 2);
  if (!workDir.empty() && chdir(workDir.c_str()) != 0) {
    int e = errno;
    (void)!write(errorFd, &e, sizeof e);
    _exit(127);
  }
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  int e = errno;
  (void)!write(errorFd, &e, sizeof e);
  _exit(127);
}

}  // namespace

void endChildrenWithBridge() {
  struct sigaction sa {};
  sa.sa_handler = endGroupAndDie;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    struct sigaction old {};
    // A signal the bridge was started with ignored stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
      continue;
    sigaction(sig, &sa, nullptr);
  }
}

ChildResult runChild(const std::vector<std::string>& argv,
                     const std::string& workDir, int timeoutSeconds,
                     int64_t maxFileSize, const std::string& tmpDir) {
  ChildResult r;
  r.timeLimit = timeoutSeconds;
  if (argv.empty()) return r;
  int out[2], status[2];
  if (pipe2(out, O_CLOEXEC) != 0) return r;
  if (pipe2(status, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return r;
  }
  pid_t parent = getpid();
  // The signals that end the bridge wait until the group is recorded, so
  // that none can slip between the fork and the record.
  sigset_t ending, previous;
  sigemptyset(&ending);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&ending, sig);
  sigprocmask(SIG_BLOCK, &ending, &previous);
  pid_t pid = fork();
  if (pid < 0) {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    for (int fd : {out[0], out[1], status[0], status[1]}) close(fd);
    return r;
  }
  if (pid == 0) {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    execChild(argv, workDir, out[1], status[1], parent, maxFileSize, tmpDir);
  }
  setpgid(pid, pid);  // also here, so the group exists before any kill
  runningGroup = pid;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  close(out[1]);
  close(status[1]);

  // exec succeeded exactly when the status pipe closes without data.
  int execErrno = 0;
  ssize_t n;
  do n = read(status[0], &execErrno, sizeof execErrno);
  while (n < 0 && errno == EINTR);
  close(status[0]);
  r.started = n == 0;

  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char buf[4096];
  bool open = true;
  while (open) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timedOut = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    int rc =
        poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (rc < 0 && errno != EINTR) break;
    if (rc <= 0) continue;
    ssize_t got = read(out[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      open = false;
      break;
    }
    if (r.output.size() < outputCap)
      r.output.append(buf, static_cast<std::size_t>(got));
  }
  close(out[0]);

  // The output closed; wait for the child itself, still within the limit.
  // It has usually closed its output by ending, a moment before it can be
  // reaped: the descriptor wakes the wait when it can (a step of sleep
  // would cost about a step on nearly every run); without one, steps of
  // 10 ms.
  const int endFd = r.timedOut ? -1 : childEndDescriptor(pid);
  int ws = 0;
  for (;;) {
    if (r.timedOut) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    pid_t w = waitpid(pid, &ws, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) {
      if (endFd >= 0) close(endFd);
      runningGroup = 0;
      return r;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timedOut = true;
      continue;
    }
    if (endFd >= 0) {
      pollfd p{endFd, POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    } else {
      usleep(10000);
    }
  }
  if (endFd >= 0) close(endFd);
  // Whatever the tool left running in its group goes with it.
  kill(-pid, SIGKILL);
  runningGroup = 0;
  if (r.timedOut) return r;
  if (WIFEXITED(ws)) {
    r.exited = true;
    r.exitCode = WEXITSTATUS(ws);
  } else if (WIFSIGNALED(ws)) {
    r.signal = WTERMSIG(ws);
  }
  return r;
}

int archiverTimeout() {
  if (const char* v = std::getenv("KV_ARCHIVER_TIMEOUT")) {
    int s = std::atoi(v);
    if (s > 0) return s;
  }
  return 600;
}

int archiverTimeoutFor(uint64_t bytes) {
  // arj, the slowest of the tools, packs at several MiB a second on a busy
  // machine; 512 KiB a second leaves a wide margin.
  constexpr uint64_t startSeconds = 10, bytesPerSecond = 512 * 1024;
  uint64_t seconds = startSeconds + bytes / bytesPerSecond;
  return static_cast<int>(
      std::min<uint64_t>(seconds, static_cast<uint64_t>(archiverTimeout())));
}

std::string describeFailure(const std::string& tool, const ChildResult& r) {
  if (!r.started) return tool + " could not be started (is it installed?)";
  if (r.timedOut)
    return tool + " did not finish in " + std::to_string(r.timeLimit) +
           " s, far longer than this work needs, and was stopped (damaged "
           "data?)";
  if (r.signal == SIGXFSZ)
    return tool +
           " wrote more than the member can hold (its stated size, "
           "or what its packed data can unpack to)";
  if (r.signal) return tool + " crashed (" + strsignal(r.signal) + ")";
  return tool + " failed (exit code " + std::to_string(r.exitCode) + ")";
}
