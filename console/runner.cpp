#include "console/runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "console/screen.h"

extern char** environ;

namespace {

int codeOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return 2;
    case EACCES:
    case EPERM:
      return 5;
    default:
      return error;
  }
}

}  // namespace

int runCommand(const std::vector<std::string>& arguments,
               const std::string& outputPath) {
  if (arguments.empty() || arguments[0].empty()) return 2;
  std::vector<char*> argv;
  for (const std::string& a : arguments)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!outputPath.empty())
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                     outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  bool console = consoleActive();
  if (!console)
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                     O_RDONLY, 0);

  // The child gets the default Ctrl-C handling; the parent ignores Ctrl-C
  // while it waits, so that breaking the child does not end the program.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  if (console) {
    normalCursor();
    updateScreen();
    consoleBackend().suspend();
  }
  struct sigaction ignore {
  }, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  pid_t pid = 0;
  int error =
      posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  int result = 0;
  if (error != 0) {
    result = codeOfErrno(error);
  } else {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }

  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (console) {
    consoleBackend().resume();
    hideCursor();
    updateScreen();
  }
  return result;
}
