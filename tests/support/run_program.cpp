/*
 * Starts a built program in a forked child whose standard output and error go into a pipe, then
 * reads that pipe until end of file or a deadline. startProgram does the fork, the redirections
 * and the exec. runProgram makes the pipe, closes its own write end, and polls the read end with a
 * wait cut short by any pending interrupt. When the pipe ends it reaps the child and turns its
 * status into an exit code.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

int startProgram(const std::string& program,
                 const std::vector<std::string>& args, int outFd,
                 const std::string& workDir,
                 const std::vector<std::string>& env) {
  const char* binDir = std::getenv("KV_BIN_DIR");
  std::string path =
      std::string(binDir != nullptr ? binDir : ".") + "/" + program;
  pid_t pid = fork();
  if (pid == 0) {
    // A new session leaves the child without a controlling terminal.
    setsid();
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(outFd, 1);
    dup2(outFd, 2);
    // Exit code 126 means the working directory could not be entered, and 127 (below) means execv
    // failed; both reach the caller as run.exitCode.
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
    // putenv keeps the pointer rather than a copy, so these strings must outlive the child until
    // execv.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

ProgramRun runProgram(const std::string& program,
                      const std::vector<std::string>& args,
                      const std::string& workDir,
                      const std::vector<std::string>& env, int timeoutSeconds,
                      int interruptAfterMs) {
  ProgramRun run;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  pid_t pid = startProgram(program, args, pipeFds[1], workDir, env);
  if (pid < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return run;
  }
  // Without this close the parent would hold a write end itself, and read would never see end of
  // file.
  close(pipeFds[1]);
  auto started = std::chrono::steady_clock::now();
  auto deadline = started + std::chrono::seconds(timeoutSeconds);
  char buffer[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // With interruptAfterMs 500 and 30 s left, poll waits at most 500 ms. Once that time is due,
    // SIGINT is sent and the value becomes -1, so the signal goes only once and later polls wait
    // until the full deadline.
    if (interruptAfterMs >= 0) {
      auto due = started + std::chrono::milliseconds(interruptAfterMs);
      auto untilDue = std::chrono::duration_cast<std::chrono::milliseconds>(
                          due - std::chrono::steady_clock::now())
                          .count();
      if (untilDue <= 0) {
        kill(pid, SIGINT);
        interruptAfterMs = -1;
      } else {
        left = std::min<long long>(left, untilDue);
      }
    }
    struct pollfd p {
      pipeFds[0], POLLIN, 0
    };
    int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
    // A poll that timed out only because the interrupt is due loops back to send it instead of
    // counting as a time-out.
    if (ready == 0 && interruptAfterMs >= 0) continue;
    // On a time-out or a failed poll the child is killed and reaped; exitCode stays -1 and out
    // keeps whatever was read.
    if (ready <= 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      close(pipeFds[0]);
      return run;
    }
    ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    run.out.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives 128 plus its number, e.g. SIGINT (2) gives 130.
  run.exitCode =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}
