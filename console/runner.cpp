#include "console/runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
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

// The last line of the file behind fd that holds more than blanks, from its
// last few kilobytes: where a program that fails says why.
std::string lastLineOf(int fd) {
  constexpr off_t tail = 4096;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size <= 0) return {};
  const off_t from = st.st_size > tail ? st.st_size - tail : 0;
  std::string text(static_cast<std::size_t>(st.st_size - from), '\0');
  const ssize_t n = pread(fd, text.data(), text.size(), from);
  if (n <= 0) return {};
  text.resize(static_cast<std::size_t>(n));
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
  };
  std::size_t end = text.size();
  while (end > 0 && blank(text[end - 1])) --end;
  const std::size_t start = text.find_last_of("\r\n", end == 0 ? 0 : end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1));
}

// A file for a child's output in folder that has no name, so that it can
// never meet a file an archiver writes there; -1 when none can be made.
int unnamedFileIn(const std::string& folder) {
  int fd = -1;
#ifdef O_TMPFILE
  fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string pattern = folder + "/AKY.OUT.XXXXXX";
  fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  unlink(pattern.c_str());
  return fd;
}

// Starts the child with standard output and error into outputFd (or, with
// -1, the terminal's), waits for it and fills exit.
int spawnAndWait(const std::vector<std::string>& arguments, int outputFd,
                 ChildExit* exit) {
  if (exit) *exit = ChildExit{};
  if (arguments.empty() || arguments[0].empty()) return 2;
  std::vector<char*> argv;
  for (const std::string& a : arguments)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const bool captured = outputFd >= 0;
  const bool console = !captured && consoleActive();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!console)
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                     O_RDONLY, 0);
  if (captured) {
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
  }

  // The child gets the default Ctrl-C handling; the parent ignores Ctrl-C
  // while a child on the terminal runs, so that breaking the child does not
  // end the program. A captured child runs while the terminal stays raw,
  // where Ctrl-C is a key and no signal.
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
  if (!captured) {
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
  }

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
    if (exit) {
      if (WIFEXITED(status)) exit->code = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) exit->signal = WTERMSIG(status);
      if (captured) exit->lastLine = lastLineOf(outputFd);
    }
  }

  if (!captured) {
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (console) {
    consoleBackend().resume();
    hideCursor();
    updateScreen();
  }
  return result;
}

}  // namespace

int runCommand(const std::vector<std::string>& arguments,
               const std::string& outputPath, ChildExit* exit) {
  if (outputPath.empty()) return spawnAndWait(arguments, -1, exit);
  if (exit) *exit = ChildExit{};
  const int fd =
      open(outputPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return codeOfErrno(errno);
  const int result = spawnAndWait(arguments, fd, exit);
  close(fd);
  return result;
}

int runCaptured(const std::vector<std::string>& arguments,
                const std::string& folder, ChildExit& exit) {
  exit = ChildExit{};
  const int fd = unnamedFileIn(folder);
  if (fd < 0) return codeOfErrno(errno);
  const int result = spawnAndWait(arguments, fd, &exit);
  close(fd);
  return result;
}
