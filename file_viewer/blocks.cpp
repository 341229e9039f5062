#include "blocks.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "navigation.h"
#include "page_cache.h"
#include "screen.h"

void setBlockMark(FileBrowser& b, bool begin) {
  if (begin) {
    b.blockBegin = {b.topPos, b.topLine};
  } else {
    b.resetCursor();
    b.nextLine();
    b.blockEnd = {b.curPos, b.topLine + 1};
  }
  b.blockShown = true;
  b.drawContents();
}

void toggleBlock(FileBrowser& b) {
  b.blockShown = !b.blockShown;
  b.drawContents();
}

void gotoBlockMark(FileBrowser& b, bool begin) {
  const PositionMark& mark = begin ? b.blockBegin : b.blockEnd;
  if (mark.line != 0) gotoMark(b, mark.offset, mark.line);
}

void setMarker(FileBrowser& b, int n) {
  if (n < 0 || n > 9) return;
  PositionMark& marker = b.markers[n];
  if (marker.offset == b.topPos)
    marker.offset = -1;
  else if (b.topPos < b.lastPos)
    marker = {b.topPos, b.topLine};
  b.drawContents();
}

void gotoMarker(FileBrowser& b, int n) {
  if (n < 0 || n > 9 || b.markers[n].offset < 0) return;
  gotoMark(b, b.markers[n].offset, b.markers[n].line);
}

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

DevicePrinterPort::~DevicePrinterPort() { close(); }

int DevicePrinterPort::open(int printerNumber) {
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

int DevicePrinterPort::write(const uint8_t* data, std::size_t count) {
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

int DevicePrinterPort::close() {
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

void writeBlock(FileBrowser& b, bool toPrinter) {
  DevicePrinterPort port;
  writeBlock(b, toPrinter, port);
}

void writeBlock(FileBrowser& b, bool toPrinter, PrinterPort& port) {
  if (!b.blockShown || b.blockEnd.offset <= b.blockBegin.offset) return;

  // In the key bar's label colour, which is the same on every screen.
  writeAt(" Printing..." + std::string(68, ' '), screenRows(), 1, 0x70);
  updateScreen();

  // Whatever happens below, a page read failure included, the port is
  // closed again (the command's process reaped) on the way out.
  struct Closer {
    PrinterPort& port;
    bool open = false;
    ~Closer() {
      if (open) port.close();
    }
  } closer{port};

  int lastResult = port.open(b.printerNumber);
  if (lastResult != 0) {
    b.reportError(lastResult + codeInformBase, "Unable to open file");
    return;
  }
  closer.open = true;
  if (port.isConsole()) {
    b.reportError(codeWriteToScreen, "Cannot write file to screen");
    return;
  }

  uint8_t buffer[printChunk];
  for (int64_t p = b.blockBegin.offset; p < b.blockEnd.offset;) {
    const int64_t n = std::min<int64_t>(b.blockEnd.offset - p,
                                        static_cast<int64_t>(printChunk));
    const std::size_t got = b.copyRange(p, p + n, buffer, printChunk);
    lastResult = port.write(buffer, got);
    if (lastResult != 0) {
      b.reportError(lastResult + codeInformBase, "Error writing to file");
      break;
    }
    // A block that reaches past the end of a file that has shrunk ends
    // where the file does.
    if (got < static_cast<std::size_t>(n)) break;
    p += n;
  }

  static const uint8_t formFeed = 12;
  if (port.formFeedInStream()) {
    if (lastResult == 0) port.write(&formFeed, 1);
    closer.open = false;
    const int closed = port.close();
    if (closed != 0 && lastResult == 0 && !toPrinter)
      b.reportError(closed + codeInformBase, "Error closing file");
    return;
  }
  closer.open = false;
  const int closed = port.close();
  if (closed != 0 && lastResult == 0 && !toPrinter) {
    b.reportError(closed + codeInformBase, "Error closing file");
    return;
  }
  // The form feed goes out on its own, after the block; if that fails too
  // there is nothing more to tell.
  if (port.open(b.printerNumber) == 0) {
    port.write(&formFeed, 1);
    port.close();
  }
}
