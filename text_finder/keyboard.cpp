#include "keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>

#include "keys.h"

namespace {

int keyboardFd = -1;
bool ownFd = false;
struct termios savedMode;
volatile sig_atomic_t rawActive = 0;
std::atomic<bool> interrupted{false};
std::atomic<int> interruptCount{0};

KeyDecoder& decoder() {
  static KeyDecoder instance;
  return instance;
}
std::deque<uint8_t> pendingKeys;

void restoreMode() {
  if (rawActive) {
    tcsetattr(keyboardFd, TCSANOW, &savedMode);
    rawActive = 0;
  }
}

void onInterrupt(int) {
  interrupted.store(true);
  // A second request while the first has not been answered: the program
  // is stuck somewhere (a slow file system), so leave at once.
  if (++interruptCount >= 2) {
    restoreMode();
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
  }
}

void onFatalSignal(int sig) {
  restoreMode();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Whether the process started with the signal ignored (a shell's "nohup" or
// a background job), which is kept as it is.
bool ignored(int sig) {
  struct sigaction old;
  return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

void take(const std::vector<KeyEvent>& keys) {
  for (KeyEvent key : keys) pendingKeys.push_back(keyCodeOf(key));
}

bool waitReadable(int timeoutMs) {
  struct pollfd p {
    keyboardFd, POLLIN, 0
  };
  int r = poll(&p, 1, timeoutMs);
  return r > 0;
}

// Reads what is there; false when the terminal is gone.
bool readBytes() {
  char bytes[64];
  ssize_t got = read(keyboardFd, bytes, sizeof bytes);
  if (got <= 0) return got < 0 && (errno == EINTR || errno == EAGAIN);
  take(decoder().feed(std::string_view(bytes, static_cast<std::size_t>(got))));
  // The rest of an escape sequence follows within a few milliseconds; an
  // Esc on its own does not.
  while (decoder().pending()) {
    if (!waitReadable(30)) {
      take(decoder().flush());
      break;
    }
    got = read(keyboardFd, bytes, sizeof bytes);
    if (got <= 0) {
      take(decoder().flush());
      break;
    }
    take(
        decoder().feed(std::string_view(bytes, static_cast<std::size_t>(got))));
  }
  return true;
}

}  // namespace

void installFinderSignalHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = onInterrupt;
  action.sa_flags = SA_RESTART;  // file reads carry on; the flag is polled
  if (!ignored(SIGINT)) sigaction(SIGINT, &action, nullptr);
  action.sa_handler = onFatalSignal;
  action.sa_flags = SA_RESETHAND;
  for (int sig :
       {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGSEGV, SIGBUS, SIGABRT, SIGFPE})
    if (!ignored(sig)) sigaction(sig, &action, nullptr);
}

bool interruptRequested() {
  return interrupted.load(std::memory_order_relaxed);
}

bool startKeyboard() {
  if (isatty(STDIN_FILENO)) {
    keyboardFd = STDIN_FILENO;
  } else {
    keyboardFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keyboardFd < 0) return false;
    ownFd = true;
  }
  struct termios mode;
  if (tcgetattr(keyboardFd, &mode) != 0) {
    if (ownFd) close(keyboardFd);
    keyboardFd = -1;
    return false;
  }
  savedMode = mode;
  // Keys one by one, unechoed, with Ctrl+C, Ctrl+S and Ctrl+Z delivered as
  // keys. Output processing stays, so a line feed still starts a new row.
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  rawActive = 1;
  if (tcsetattr(keyboardFd, TCSANOW, &mode) != 0) {
    rawActive = 0;
    return false;
  }
  std::atexit(restoreKeyboard);
  return true;
}

void restoreKeyboard() { restoreMode(); }

bool keyboardKeyWaiting(int timeoutMs) {
  if (!pendingKeys.empty()) return true;
  if (keyboardFd < 0 || !waitReadable(timeoutMs)) return false;
  if (!readBytes()) pendingKeys.push_back(3);
  return !pendingKeys.empty();
}

uint8_t keyboardReadKeyCode() {
  while (pendingKeys.empty()) {
    if (interruptRequested() || keyboardFd < 0) return 3;
    if (!waitReadable(100)) continue;
    if (!readBytes()) return 3;
  }
  uint8_t key = pendingKeys.front();
  pendingKeys.pop_front();
  return key;
}
