#include "console/line_console.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <string>

#include "console/cp437.h"
#include "console/keys.h"
#include "console/terminal_mode.h"

// After the toolkit's headers: terminfo's macros would clash with their
// names.
#include <curses.h>
#include <term.h>

namespace {

constexpr std::size_t pipeBufferSize = 64 * 1024;
// The keyboard is looked at no more often than this while searching.
constexpr long long pollIntervalNs = 5'000'000;

long long nowNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int keyboardFd = -1;
bool ownFd = false;
struct termios savedMode;
struct termios rawMode;
volatile sig_atomic_t rawActive = 0;
std::atomic<bool> continued{false};  // stopped and continued since asked
std::atomic<bool> interrupted{false};
std::atomic<bool> resized{true};  // the width is still to be read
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

void onResize(int) { resized.store(true); }

// Raw mode again after the program was stopped, as the shell (or whoever
// continued it) may have put the terminal back in line mode meanwhile; a
// program continued in the background leaves the terminal alone.
void resumeRawMode() {
  if (rawActive && tcgetpgrp(keyboardFd) == getpgrp())
    tcsetattr(keyboardFd, TCSANOW, &rawMode);
  continued.store(true);
}

void onContinue(int) {
  int saved = errno;
  resumeRawMode();
  errno = saved;
}

// Ctrl+Z from a shell (or SIGTSTP from anyone): the terminal goes back to
// line mode for the shell, then the program stops as it would without this
// handler; it carries on here when continued.
void onStop(int) {
  int saved = errno;
  if (rawActive) tcsetattr(keyboardFd, TCSANOW, &savedMode);
  struct sigaction standard {};
  struct sigaction own {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(SIGTSTP, &standard, &own);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  raise(SIGTSTP);  // held, as SIGTSTP is blocked while its handler runs
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);  // stops here
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  sigaction(SIGTSTP, &own, nullptr);
  // Also when no stop took place (a process group without a shell to
  // continue it ignores the stop).
  resumeRawMode();
  errno = saved;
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
    if (!waitReadable(escapeWaitMs)) {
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

// True when a key can be read at once; waits up to timeoutMs for one.
bool keyboardKeyWaiting(int timeoutMs) {
  if (!pendingKeys.empty()) return true;
  if (keyboardFd < 0 || !waitReadable(timeoutMs)) return false;
  if (!readBytes()) pendingKeys.push_back(Key::CtrlC);
  return !pendingKeys.empty();
}

// Waits for one key and returns its key code. A closed terminal or SIGINT
// gives Ctrl+C. row is what the cursor's row shows (the prompt): drawn
// again when the program was stopped and continued since the caller wrote
// it, since the shell has written over it.
uint8_t keyboardReadKeyCode(int outFd, const std::string& row) {
  while (pendingKeys.empty()) {
    if (interruptRequested() || keyboardFd < 0) return Key::CtrlC;
    if (continued.exchange(false)) {
      std::string redraw = "\r\x1b[K" + row;
      for (std::size_t done = 0; done < redraw.size();) {
        ssize_t wrote =
            write(outFd, redraw.data() + done, redraw.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
      }
    }
    if (!waitReadable(100)) continue;
    if (!readBytes()) return Key::CtrlC;
  }
  uint8_t key = pendingKeys.front();
  pendingKeys.pop_front();
  return key;
}

// Length of the valid UTF-8 sequence of two or more bytes at the start of
// s, with its code point; 0 when none starts there.
std::size_t utf8SequenceAt(std::string_view s, char32_t& code) {
  auto at = [&](std::size_t i) { return static_cast<uint8_t>(s[i]); };
  uint8_t lead = at(0);
  std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || length > s.size()) return 0;
  // The second byte's range excludes overlong forms, surrogates and codes
  // beyond U+10FFFF.
  uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (at(1) < low || at(1) > high) return 0;
  code = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((at(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (at(i) & 0x3F);
  }
  return length;
}

}  // namespace

StreamConsole::StreamConsole(int fd, bool terminal, bool keyboard)
    : fd_(fd), terminal_(terminal), keyboard_(keyboard) {
  buffer_.reserve(pipeBufferSize + 4096);
}

StreamConsole::~StreamConsole() { flush(); }

void StreamConsole::flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t wrote = write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Standard output inherited in non-blocking mode: a full pipe is no
      // error, the reader is only slower than we are.
      struct pollfd p {
        fd_, POLLOUT, 0
      };
      if (poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (wrote <= 0) {
      outputError_ = true;
      if (writeError_ == 0) writeError_ = wrote < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  buffer_.clear();
}

void StreamConsole::writeText(std::string_view text) {
  for (char c : text) appendCp437AsUtf8(buffer_, static_cast<uint8_t>(c));
  if (terminal_) advance(static_cast<int>(text.size()));
}

void StreamConsole::updateSize() {
  if (resized.load(std::memory_order_relaxed) && resized.exchange(false)) {
    struct winsize size {};
    if (ioctl(fd_, TIOCGWINSZ, &size) == 0) {
      if (size.ws_col > 0) width_ = size.ws_col;
      if (size.ws_row > 0) height_ = size.ws_row;
    }
  }
}

int StreamConsole::screenWidth() {
  if (!terminal_) return 0;
  updateSize();
  return width_;
}

int StreamConsole::screenHeight() {
  if (!terminal_) return 0;
  updateSize();
  return height_;
}

void StreamConsole::advance(int cells) {
  int width = screenWidth();
  for (; cells > 0; --cells) {
    if (column_ >= width) {
      ++wrappedRows_;
      column_ = 0;
    }
    ++column_;
  }
}

// A tab moves to the next multiple of 8, but never past the last column
// and never onto a new row.
void StreamConsole::advanceTab() {
  int last = screenWidth() - 1;
  column_ = std::min(last, (std::min(column_, last) / 8 + 1) * 8);
}

void StreamConsole::writeRaw(std::string_view bytes) {
  if (!terminal_) {
    buffer_.append(bytes);
  } else {
    // Control codes from a file would move the cursor or start escape
    // sequences on a terminal; they are shown as their glyphs instead. That
    // holds for the 8-bit ones too (U+009B is a CSI on many terminals),
    // written as UTF-8 or as lone bytes outside valid UTF-8: code 0x80 +
    // k shows as the glyph of byte 0x80 + k.
    for (std::size_t i = 0; i < bytes.size();) {
      auto b = static_cast<uint8_t>(bytes[i]);
      if (b < 0x80) {
        if ((b < 0x20 && b != '\t') || b == 0x7F)
          appendCp437AsUtf8(buffer_, b);
        else
          buffer_ += bytes[i];
        if (b == '\t')
          advanceTab();
        else
          advance(1);
        ++i;
        continue;
      }
      advance(1);
      char32_t code = 0;
      std::size_t length = utf8SequenceAt(bytes.substr(i), code);
      if (length == 0) {
        if (b <= 0x9F)
          appendCp437AsUtf8(buffer_, b);
        else
          buffer_ += bytes[i];
        ++i;
      } else {
        if (code <= 0x9F)
          appendCp437AsUtf8(buffer_, static_cast<uint8_t>(code));
        else
          buffer_.append(bytes.substr(i, length));
        i += length;
      }
    }
  }
  if (buffer_.size() >= pipeBufferSize) flush();
}

void StreamConsole::endLine() {
  lastLineRows_ = terminal_ ? wrappedRows_ + 1 : 0;
  column_ = wrappedRows_ = 0;
  buffer_ += '\n';
  if (terminal_ || buffer_.size() >= pipeBufferSize) flush();
}

void StreamConsole::highIntensity(bool on) {
  if (terminal_) buffer_ += on ? "\x1b[1m" : "\x1b[22m";
}

void StreamConsole::clearPromptRow() {
  buffer_ += '\r';
  if (wrappedRows_ > 0) {
    // The prompt wrapped on a narrow terminal: up to its first row, and
    // everything from there on cleared.
    buffer_ += "\x1b[" + std::to_string(wrappedRows_) + "A\x1b[J";
  } else {
    // Blanks as far as the terminal is wide, so that they cannot wrap.
    int width = terminal_ ? screenWidth() : 80;
    buffer_.append(static_cast<std::size_t>(std::min(79, width - 1)), ' ');
    buffer_ += '\r';
  }
  column_ = wrappedRows_ = 0;
  flush();
}

bool StreamConsole::keyWaiting() {
  if (interruptRequested()) return true;
  if (!keyboard_) return false;
  long long now = nowNs();
  if (now - lastPoll_ < pollIntervalNs) return false;
  lastPoll_ = now;
  return keyboardKeyWaiting(0);
}

uint8_t StreamConsole::readKeyCode() {
  // On a terminal each line is written as it ends, so what waits here is
  // the unfinished row: the prompt.
  std::string row = buffer_;
  // A stop that comes once the prompt is out must draw it again, so what
  // happened before is forgotten before the prompt is written.
  continued.store(false);
  flush();
  if (!keyboard_) return Key::CtrlC;  // only a cancel request can be pending
  return keyboardReadKeyCode(fd_, row);
}

bool StreamConsole::takeOutputError() {
  bool error = outputError_;
  outputError_ = false;
  return error;
}

void installLineSignalHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = onInterrupt;
  action.sa_flags = SA_RESTART;  // file reads carry on; the flag is polled
  if (!signalIgnored(SIGINT)) sigaction(SIGINT, &action, nullptr);
  action.sa_handler = onResize;
  sigaction(SIGWINCH, &action, nullptr);
  restoreOnFatalSignals(
      restoreMode,
      {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGSEGV, SIGBUS, SIGABRT, SIGFPE},
      true);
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
  // Output processing stays, so a line feed still starts a new row.
  makeRawMode(mode);
  rawMode = mode;
  rawActive = 1;
  if (tcsetattr(keyboardFd, TCSANOW, &mode) != 0) {
    rawActive = 0;
    return false;
  }
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = onContinue;
  sigaction(SIGCONT, &action, nullptr);
  if (!signalIgnored(SIGTSTP)) {
    action.sa_handler = onStop;
    sigaction(SIGTSTP, &action, nullptr);
  }
  std::atexit(restoreKeyboard);
  // The sequences of the terminal's description, as the full-screen
  // console knows them.
  int status = 0;
  if (setupterm(nullptr, keyboardFd, &status) == OK) addTerminfoKeys(decoder());
  return true;
}

void restoreKeyboard() { restoreMode(); }
