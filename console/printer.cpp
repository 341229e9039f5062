#include "console/printer.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

PrinterTarget printerTarget(int printerNumber) {
  PrinterTarget target;
  const std::string name = "LPT" + std::to_string(printerNumber);
  if (const char* value = std::getenv(name.c_str()); value && *value) {
    target.fromEnvironment = true;
    if (value[0] == '|') {
      target.isCommand = true;
      target.path = value + 1;
    } else {
      target.path = value;
    }
    return target;
  }
  target.path = "/dev/lp" + std::to_string(printerNumber - 1);
  return target;
}

PrinterDevice::~PrinterDevice() { close(); }

int PrinterDevice::open(int printerNumber) {
  close();
  console_ = false;
  const PrinterTarget target = printerTarget(printerNumber);
  if (!target.isCommand) {
    // A file named in LPTn collects what is printed, one block after the
    // other, as the paper of a printer would; a device is never created.
    int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    if (target.fromEnvironment) flags |= O_CREAT | O_APPEND;
    fd_ = ::open(target.path.c_str(), flags, 0666);
    if (fd_ < 0) return errno;
    console_ = isatty(fd_) != 0;
    return 0;
  }

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return error;
  }
  if (pid == 0) {
    // The command reads the block on its standard input; whatever it says
    // goes nowhere, since the screen belongs to the viewer.
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(pipeFds[0], 0);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    execl("/bin/sh", "sh", "-c", target.path.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(pipeFds[0]);
  fd_ = pipeFds[1];
  child_ = pid;
  return 0;
}

int PrinterDevice::write(const uint8_t* data, std::size_t count) {
  if (fd_ < 0) return EBADF;
  // A command that has stopped reading must give an error, not end the
  // viewer by SIGPIPE.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old);
  int result = 0;
  // A short write leaves the rest of the bytes to send: keep going until
  // all are out or the target refuses.
  while (count > 0) {
    const ssize_t n = ::write(fd_, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = errno;
      break;
    }
    if (n == 0) {
      result = ENOSPC;
      break;
    }
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  sigaction(SIGPIPE, &old, nullptr);
  return result;
}

int PrinterDevice::close() {
  int result = 0;
  if (fd_ >= 0) {
    if (::close(fd_) != 0 && errno != EINTR) result = errno;
    fd_ = -1;
  }
  if (child_ > 0) {
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
    if (result == 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
      result = EIO;
  }
  return result;
}
