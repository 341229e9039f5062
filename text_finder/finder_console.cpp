#include "finder_console.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "cp437.h"
#include "keyboard.h"

namespace {

constexpr std::size_t pipeBufferSize = 64 * 1024;
// The keyboard is looked at no more often than this while searching.
constexpr long long pollIntervalNs = 5'000'000;

long long nowNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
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
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  buffer_.clear();
}

void StreamConsole::writeText(std::string_view text) {
  for (char c : text) appendCp437AsUtf8(buffer_, static_cast<uint8_t>(c));
}

void StreamConsole::writeRaw(std::string_view bytes) {
  if (!terminal_) {
    buffer_.append(bytes);
  } else {
    // Control bytes from a file would move the cursor or start escape
    // sequences on a terminal; they are shown as their glyphs instead.
    for (char c : bytes) {
      auto b = static_cast<uint8_t>(c);
      if ((b < 0x20 && b != '\t') || b == 0x7F)
        appendCp437AsUtf8(buffer_, b);
      else
        buffer_ += c;
    }
  }
  if (buffer_.size() >= pipeBufferSize) flush();
}

void StreamConsole::endLine() {
  buffer_ += '\n';
  if (terminal_ || buffer_.size() >= pipeBufferSize) flush();
}

void StreamConsole::highIntensity(bool on) {
  if (terminal_) buffer_ += on ? "\x1b[1m" : "\x1b[22m";
}

void StreamConsole::clearPromptRow() {
  buffer_ += '\r';
  buffer_.append(79, ' ');
  buffer_ += '\r';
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
  flush();
  if (!keyboard_) return Key::CtrlC;  // only a cancel request can be pending
  return keyboardReadKeyCode();
}

bool StreamConsole::takeOutputError() {
  bool error = outputError_;
  outputError_ = false;
  return error;
}
