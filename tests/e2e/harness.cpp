/*
 * Runs a program on a pseudo-terminal and emulates its screen with libvterm, so end-to-end tests
 * can type keys and inspect what the program drew. Terminal::start builds the pty, the vterm
 * screen and the child's environment, forks the child, and then starts a reader thread. The reader
 * thread polls the master side and feeds output into vterm under the mutex. It also flushes queued
 * input and reaps the child, bumping a generation counter and notifying a condition variable on
 * each change. Test-side queries and waits take the same mutex, and an eventfd wakes the poll when
 * input is queued or on shutdown.
 */
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace e2e {

namespace {

// Picks the byte count from the code point's range. For example, U+00E9 becomes 0xC3 0xA9 (0xC0|3,
// 0x80|0x29), and anything at or above 0x10000 takes the four-byte form.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Default colours map to defaultColour whatever their palette entry, indexed colours map to their
// index 0-255, and every other colour maps to rgbColour.
int colourIndex(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour)
                 : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return defaultColour;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return rgbColour;
}

// With no '=' the whole entry is the name, because find returns npos and substr takes the rest.
std::string variableName(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

// Drops every entry with the same name, then appends only if the entry has a value. A bare name
// such as "NO_COLOR" therefore unsets the variable, and a later call overrides an earlier one.
void setVariable(std::vector<std::string>& env, const std::string& entry) {
  const std::string name = variableName(entry);
  std::erase_if(env,
                [&](const std::string& e) { return variableName(e) == name; });
  if (entry.find('=') != std::string::npos) env.push_back(entry);
}

// Loops because write may be partial; it gives up silently on an error or a zero-byte write.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Everything between fork and exec must be async-signal-safe: the test
// process has other threads (our own readers among them).
[[noreturn]] void runChild(const char* slavePath, int stdinFd,
                           const char* workDir, char* const* argv,
                           char* const* envp) {
  // A new session has no controlling terminal, so opening the slave and calling TIOCSCTTY makes
  // the pty the program's controlling terminal.
  setsid();
  int fd = open(slavePath, O_RDWR);
  if (fd < 0) _exit(127);
  ioctl(fd, TIOCSCTTY, 0);
  // Standard input is /dev/null when the launch asked for a non-terminal stdin, otherwise the
  // slave.
  dup2(stdinFd >= 0 ? stdinFd : fd, 0);
  dup2(fd, 1);
  dup2(fd, 2);
  if (fd > 2) close(fd);

  // Ignored dispositions and the blocked mask survive exec, so the test process's signal setup
  // would otherwise leak into the program.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) sigaction(s, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  // An empty workDir keeps the current directory.
  if (workDir[0] != '\0' && chdir(workDir) != 0) {
    writeAll(2, "e2e: cannot change to the working directory\r\n");
    _exit(127);
  }
  // execve does not search PATH, so argv[0] must be a path. Failures exit with 127 and print to
  // the pty, so the message shows on the emulated screen.
  execve(argv[0], argv, envp);
  writeAll(2, "e2e: cannot execute ");
  writeAll(2, argv[0]);
  writeAll(2, "\r\n");
  _exit(127);
}

}  // namespace

// Static trampolines registered with libvterm, whose user pointer is the owning Terminal.
struct VTermCallbacks {
  static void output(const char* s, size_t length, void* user) {
    // Called from feed() with the mutex held.
    auto* t = static_cast<Terminal*>(user);
    // Bytes libvterm sends back to the program, such as query replies, join the typed-input queue.
    // queuedTotal_ counts them so sendBytes targets stay in step with writtenTotal_.
    t->outQueue_.append(s, length);
    t->queuedTotal_ += length;
  }

  static int termProp(VTermProp prop, VTermValue* value, void* user) {
    auto* t = static_cast<Terminal*>(user);
    // Returning 1 tells libvterm the property was handled.
    if (prop == VTERM_PROP_ALTSCREEN) t->altScreen_ = value->boolean;
    if (prop == VTERM_PROP_CURSORVISIBLE) t->cursorVisible_ = value->boolean;
    return 1;
  }

  static int bell(void* user) {
    ++static_cast<Terminal*>(user)->bells_;
    return 1;
  }
};

std::string binDir() {
  const char* dir = std::getenv("KV_BIN_DIR");
  // A relative "bin" is resolved against the test's working directory.
  return dir != nullptr ? dir : "bin";
}

// Swaps bits 0 and 2 and keeps bits 1 and 3: ANSI 1 gives 4, and ANSI 12 (0b1100) gives 8|0|1 = 9.
// Values outside 0-15 give -1.
int pcFromAnsi(int ansi) {
  if (ansi < 0 || ansi > 15) return -1;
  return (ansi & 0b1010) | ((ansi & 1) << 2) | ((ansi >> 2) & 1);
}

std::string xtermKey(Key key, unsigned modifiers, bool appCursorKeys) {
  // This is xterm's modifier parameter, 1 plus shift=1, alt=2, ctrl=4. For example, ctrl+shift
  // gives 6, so ctrl+shift+Up is "\x1b[1;6A".
  const int code = 1 + ((modifiers & shift) ? 1 : 0) +
                   ((modifiers & alt) ? 2 : 0) + ((modifiers & ctrl) ? 4 : 0);
  const std::string parameter = std::to_string(code);
  // Only Enter, Escape, Tab and Backspace carry alt as an ESC prefix; the other keys carry it in
  // the parameter.
  const std::string altPrefix = (modifiers & alt) ? "\x1b" : "";

  // Arrows, Home and End follow the cursor-key mode; F1-F4 always use SS3.
  // A modifier turns either into CSI 1 ; m x.
  auto letterKey = [&](char letter, bool ss3) {
    if (code > 1) return "\x1b[1;" + parameter + letter;
    return std::string(ss3 ? "\x1bO" : "\x1b[") + letter;
  };
  // For example, shift+Delete gives code 2 and so "\x1b[3;2~".
  auto tildeKey = [&](int number) {
    std::string s = "\x1b[" + std::to_string(number);
    if (code > 1) s += ";" + parameter;
    return s + "~";
  };

  switch (key) {
    case Key::enter:
      return altPrefix + "\r";
    case Key::escape:
      return altPrefix + "\x1b";
    case Key::tab:
      // Shift+Tab sends the back-tab sequence CSI Z.
      return altPrefix + ((modifiers & shift) ? "\x1b[Z" : "\t");
    case Key::backspace:
      // Ctrl+Backspace sends BS (0x08), while plain Backspace sends DEL (0x7f).
      return altPrefix + ((modifiers & ctrl) ? "\x08" : "\x7f");
    case Key::up:
      return letterKey('A', appCursorKeys);
    case Key::down:
      return letterKey('B', appCursorKeys);
    case Key::right:
      return letterKey('C', appCursorKeys);
    case Key::left:
      return letterKey('D', appCursorKeys);
    case Key::home:
      return letterKey('H', appCursorKeys);
    case Key::end:
      return letterKey('F', appCursorKeys);
    case Key::insert:
      return tildeKey(2);
    case Key::del:
      return tildeKey(3);
    case Key::pageUp:
      return tildeKey(5);
    case Key::pageDown:
      return tildeKey(6);
    case Key::f1:
      return letterKey('P', true);
    case Key::f2:
      return letterKey('Q', true);
    case Key::f3:
      return letterKey('R', true);
    case Key::f4:
      return letterKey('S', true);
    case Key::f5:
      return tildeKey(15);
    case Key::f6:
      return tildeKey(17);
    case Key::f7:
      return tildeKey(18);
    case Key::f8:
      return tildeKey(19);
    case Key::f9:
      return tildeKey(20);
    case Key::f10:
      return tildeKey(21);
    case Key::f11:
      return tildeKey(23);
    case Key::f12:
      return tildeKey(24);
  }
  // Reached only for a value outside the listed enumerators, which yields an empty sequence.
  return {};
}

std::unique_ptr<Terminal> Terminal::start(const Launch& launch,
                                          std::string* error) {
  // On any failure, start returns null and *error gets the step name with errno's text. The partly
  // built Terminal is then destroyed, closing whatever descriptors it had opened.
  auto fail = [&](const std::string& what) {
    if (error != nullptr) *error = what + ": " + std::strerror(errno);
    return nullptr;
  };
  std::unique_ptr<Terminal> t(new Terminal);

  t->master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t->master_ < 0) return fail("posix_openpt");
  if (grantpt(t->master_) != 0 || unlockpt(t->master_) != 0) {
    return fail("grantpt/unlockpt");
  }
  char slavePath[128];
  if (ptsname_r(t->master_, slavePath, sizeof slavePath) != 0) {
    return fail("ptsname");
  }
  // The parent keeps its own slave descriptor so terminalModes can read the modes the program
  // sets.
  t->slave_ = open(slavePath, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t->slave_ < 0) return fail(std::string("open ") + slavePath);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(launch.rows);
  size.ws_col = static_cast<unsigned short>(launch.columns);
  if (ioctl(t->slave_, TIOCSWINSZ, &size) != 0) return fail("TIOCSWINSZ");
  // This snapshot is the baseline that modeDifferences compares against.
  if (tcgetattr(t->slave_, &t->initialModes_) != 0) return fail("tcgetattr");
  // A non-blocking master lets drain's read loop and the queued write return instead of stalling
  // the reader thread.
  if (fcntl(t->master_, F_SETFL, fcntl(t->master_, F_GETFL) | O_NONBLOCK) !=
      0) {
    return fail("fcntl");
  }
  t->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (t->wakeFd_ < 0) return fail("eventfd");

  int stdinFd = -1;
  if (!launch.stdinIsTerminal) {
    stdinFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (stdinFd < 0) return fail("open /dev/null");
  }

  t->vt_ = vterm_new(launch.rows, launch.columns);
  vterm_set_utf8(t->vt_, 1);
  vterm_output_set_callback(t->vt_, &VTermCallbacks::output, t.get());
  t->screen_ = vterm_obtain_screen(t->vt_);
  // libvterm keeps a pointer to this struct, so it is static and shared; the user pointer tells
  // terminals apart.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = &VTermCallbacks::termProp;
    c.bell = &VTermCallbacks::bell;
    return c;
  }();
  vterm_screen_set_callbacks(t->screen_, &callbacks, t.get());
  // Alt-screen support must be on for the program's switches to take effect and be reported
  // through termProp.
  vterm_screen_enable_altscreen(t->screen_, 1);
  vterm_screen_reset(t->screen_, 1);

  // Built before fork: the child may only make async-signal-safe calls.
  std::vector<std::string> env;
  // LINES and COLUMNS are removed so the program takes its size from the pty, and TERM is forced.
  // launch.env goes last, so it can override or unset any of these.
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const char* name : {"LINES", "COLUMNS", "NO_COLOR"}) {
    setVariable(env, name);
  }
  setVariable(env, "TERM=xterm-256color");
  for (const std::string& entry : launch.env) setVariable(env, entry);
  std::vector<std::string> args{launch.program};
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  // These pointers point into args and env, which stay alive in the parent. The child uses its
  // copy of them before exec.
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Set before the fork so waitForQuiet counts from launch even if the program prints nothing.
  t->lastOutput_ = std::chrono::steady_clock::now();
  t->pid_ = fork();
  if (t->pid_ < 0) {
    if (stdinFd >= 0) close(stdinFd);
    return fail("fork");
  }
  if (t->pid_ == 0) {
    runChild(slavePath, stdinFd, launch.workDir.c_str(), argv.data(),
             envp.data());
  }
  if (stdinFd >= 0) close(stdinFd);
  // The raw pointer stays valid because the destructor joins this thread before any member is
  // destroyed.
  t->reader_ = std::thread([raw = t.get()] { raw->readerLoop(); });
  return t;
}

Terminal::~Terminal() {
  if (reader_.joinable()) {
    std::unique_lock lock(mutex_);
    if (!exited_ && pid_ > 1) {
      // After setsid the child leads its own process group, so the negative pid also reaches its
      // descendants. The destructor then waits up to 5s for the reader to reap the child.
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      changed_.wait_for(lock, 5s, [&] { return exited_; });
    }
    // stop_ plus the wake get the reader out of poll so join returns.
    stop_ = true;
    lock.unlock();
    wake();
    reader_.join();
  }
  // If the reader never saw the exit, this makes one non-blocking reap attempt.
  if (pid_ > 1 && !exited_) waitpid(pid_, nullptr, WNOHANG);
  for (int fd : {master_, slave_, wakeFd_}) {
    if (fd >= 0) close(fd);
  }
  // Freed only after the reader thread, which feeds vt_, has been joined.
  if (vt_ != nullptr) vterm_free(vt_);
}

void Terminal::wake() {
  uint64_t one = 1;
  // Adds to the eventfd counter, making it readable for the reader's poll.
  [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
}

// Callers hold the mutex. The generation bump releases waitFor, and lastOutput_ drives
// waitForQuiet.
void Terminal::feed(const char* bytes, size_t length) {
  trackModes(bytes, length);
  vterm_input_write(vt_, bytes, length);
  ++generation_;
  lastOutput_ = std::chrono::steady_clock::now();
}

// libvterm keeps the cursor-key mode to itself, but sendKey needs it to
// send arrows the way xterm would in that mode: watch for CSI ? ... 1 h/l.
void Terminal::trackModes(const char* bytes, size_t length) {
  enum { ground, escape, csi };
  for (size_t i = 0; i < length; ++i) {
    const char c = bytes[i];
    if (c == '\x1b') {
      scanState_ = escape;
      continue;
    }
    switch (scanState_) {
      case escape:
        if (c == '[') {
          scanState_ = csi;
          scanParams_.clear();
        } else {
          // ESC c is a full reset, which clears the mode.
          if (c == 'c') appCursorKeys_ = false;  // full reset
          scanState_ = ground;
        }
        break;
      case csi:
        // Parameter and intermediate bytes are kept, up to 64. Other bytes inside a CSI are
        // skipped without ending it.
        if (c >= 0x20 && c <= 0x3f) {
          if (scanParams_.size() < 64) scanParams_ += c;
        } else if (c >= 0x40 && c <= 0x7e) {
          if ((c == 'h' || c == 'l') && scanParams_.starts_with('?')) {
            size_t from = 1;
            // The <= bound lets the last field after a trailing ';' be checked. For example, "?1"
            // gives from=1 and to=2, which yields "1".
            while (from <= scanParams_.size()) {
              size_t to = scanParams_.find(';', from);
              if (to == std::string::npos) to = scanParams_.size();
              if (scanParams_.substr(from, to - from) == "1") {
                appCursorKeys_ = (c == 'h');
              }
              from = to + 1;
            }
          }
          scanState_ = ground;
        }
        break;
      default:
        break;
    }
  }
}

void Terminal::readerLoop() {
  // Each successful read is fed under its own lock, so queries can interleave with a long burst.
  std::vector<char> buffer(1 << 16);
  // Reads what is there, a bounded amount so writes and exit checks are not
  // starved by a program that never stops printing.
  auto drain = [&] {
    bool got = false;
    for (int i = 0; i < 16; ++i) {
      ssize_t n = read(master_, buffer.data(), buffer.size());
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      feed(buffer.data(), static_cast<size_t>(n));
      got = true;
    }
    if (got) changed_.notify_all();
    return got;
  };

  for (;;) {
    bool wantWrite;
    bool childGone;
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      // POLLOUT is requested only while bytes are queued, since a writable master would otherwise
      // wake poll constantly.
      wantWrite = !outQueue_.empty() && !writeFailed_;
      childGone = exited_;
    }
    pollfd fds[2] = {
        {master_, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
        {wakeFd_, POLLIN, 0}};
    // The 20 ms timeout lets the child's exit be noticed even when neither descriptor is active.
    poll(fds, 2, 20);
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      // Reading resets the eventfd counter so it stops reporting readable.
      [[maybe_unused]] ssize_t n = read(wakeFd_, &count, sizeof count);
    }
    drain();

    if (wantWrite && (fds[0].revents & POLLOUT)) {
      std::lock_guard lock(mutex_);
      // Partial writes drop only the written prefix. EAGAIN and EINTR retry on the next pass,
      // while other errors set writeFailed_, which stops further writes and releases sendBytes
      // waiters.
      ssize_t n = write(master_, outQueue_.data(), outQueue_.size());
      if (n > 0) {
        outQueue_.erase(0, static_cast<size_t>(n));
        writtenTotal_ += static_cast<uint64_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        writeFailed_ = true;
      }
      changed_.notify_all();
    }

    if (!childGone) {
      int status = 0;
      // Non-blocking reap checked on every pass until the child has exited.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The kernel hands pty output to the master side asynchronously:
        // collect until it has been still for a moment.
        for (int i = 0; i < 100; ++i) {
          pollfd in{master_, POLLIN, 0};
          if (poll(&in, 1, 50) <= 0 || !drain()) break;
        }
        std::lock_guard lock(mutex_);
        exited_ = true;
        exitCode_ =
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        ++generation_;
        changed_.notify_all();
      }
    }
  }
}

bool Terminal::sendBytes(std::string_view bytes, Duration timeout) {
  std::unique_lock lock(mutex_);
  outQueue_.append(bytes);
  queuedTotal_ += bytes.size();
  // Writes go out in order, so once writtenTotal_ reaches this cumulative count, these bytes have
  // reached the pty. The call returns false on timeout or on a write failure.
  const uint64_t target = queuedTotal_;
  lock.unlock();
  wake();
  lock.lock();
  changed_.wait_for(lock, timeout,
                    [&] { return writtenTotal_ >= target || writeFailed_; });
  return writtenTotal_ >= target;
}

bool Terminal::sendKey(Key key, unsigned modifiers) {
  // appCursorKeys takes and releases the mutex before sendBytes takes it again.
  return sendBytes(xtermKey(key, modifiers, appCursorKeys()));
}

int Terminal::rows() const {
  std::lock_guard lock(mutex_);
  int r, c;
  vterm_get_size(vt_, &r, &c);
  return r;
}

int Terminal::columns() const {
  std::lock_guard lock(mutex_);
  int r, c;
  vterm_get_size(vt_, &r, &c);
  return c;
}

namespace {

// One row as UTF-8 and the byte offset where each column starts.
struct RowText {
  std::string text;
  std::vector<size_t> columnStart;
};

// Empty cells read as a space. For "a", a three-byte wide character, then "b", the text is five
// bytes and columnStart is {0,1,4,4}: the wide character's right half gets an empty slice.
RowText readRow(VTermScreen* screen, int row, int columns) {
  RowText out;
  for (int col = 0; col < columns; ++col) {
    out.columnStart.push_back(out.text.size());
    VTermScreenCell c{};
    vterm_screen_get_cell(screen, VTermPos{row, col}, &c);
    if (c.chars[0] == 0) {
      out.text += ' ';
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
      appendUtf8(out.text, c.chars[i]);
    }
    // The right half of a wide character holds nothing of its own.
    if (c.width == 2 && col + 1 < columns) {
      out.columnStart.push_back(out.text.size());
      ++col;
    }
  }
  return out;
}

}  // namespace

std::string Terminal::rowText(int row) const {
  std::lock_guard lock(mutex_);
  int r, c;
  vterm_get_size(vt_, &r, &c);
  // An out-of-range row gives an empty string.
  if (row < 0 || row >= r) return {};
  return readRow(screen_, row, c).text;
}

std::string Terminal::textAt(int row, int column, int count) const {
  std::lock_guard lock(mutex_);
  int r, c;
  vterm_get_size(vt_, &r, &c);
  // A negative column is clamped to 0 and the count is clipped at the row's end. With 80 columns,
  // textAt(r, 78, 5) ends at the text's end.
  if (row < 0 || row >= r || column >= c || count <= 0) return {};
  column = std::max(column, 0);
  const int end = std::min(c, column + count);
  RowText line = readRow(screen_, row, c);
  const size_t to = end < c ? line.columnStart[end] : line.text.size();
  return line.text.substr(line.columnStart[column],
                          to - line.columnStart[column]);
}

std::string Terminal::screenText() const {
  std::lock_guard lock(mutex_);
  int r, c;
  vterm_get_size(vt_, &r, &c);
  std::string out;
  // Every row ends in '\n', and trailing spaces are kept.
  for (int row = 0; row < r; ++row) {
    out += readRow(screen_, row, c).text;
    out += '\n';
  }
  return out;
}

CellInfo Terminal::cell(int row, int column) const {
  std::lock_guard lock(mutex_);
  VTermScreenCell c{};
  CellInfo info;
  // libvterm returns 0 for a position off the screen, and a default CellInfo comes back. Only the
  // first code point of a cell is reported.
  if (vterm_screen_get_cell(screen_, VTermPos{row, column}, &c) == 0) {
    return info;
  }
  info.ch = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
  info.fg = colourIndex(c.fg, true);
  info.bg = colourIndex(c.bg, false);
  info.bold = c.attrs.bold;
  info.blink = c.attrs.blink;
  info.reverse = c.attrs.reverse;
  info.underline = c.attrs.underline != 0;
  return info;
}

std::optional<Position> Terminal::find(std::string_view utf8) const {
  std::lock_guard lock(mutex_);
  int r, c;
  vterm_get_size(vt_, &r, &c);
  // Returns the first match scanning top to bottom; a match cannot span rows.
  for (int row = 0; row < r; ++row) {
    RowText line = readRow(screen_, row, c);
    size_t at = line.text.find(utf8);
    if (at == std::string::npos) continue;
    // upper_bound finds the first column starting after the byte, and one less is the column
    // holding it. With {0,1,4,4}, byte 4 gives index 4 and so column 3.
    auto it =
        std::upper_bound(line.columnStart.begin(), line.columnStart.end(), at);
    return Position{row, static_cast<int>(it - line.columnStart.begin()) - 1};
  }
  return std::nullopt;
}

Cursor Terminal::cursor() const {
  std::lock_guard lock(mutex_);
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return Cursor{pos.row, pos.col, cursorVisible_};
}

bool Terminal::altScreen() const {
  std::lock_guard lock(mutex_);
  return altScreen_;
}

bool Terminal::appCursorKeys() const {
  std::lock_guard lock(mutex_);
  return appCursorKeys_;
}

int Terminal::bells() const {
  std::lock_guard lock(mutex_);
  return bells_;
}

// The generation is read before pred runs, so a change during pred still ends the wait at once.
// pred runs without the mutex because queries such as find take it. At the deadline pred gets one
// last check.
bool Terminal::waitFor(const std::function<bool()>& pred, Duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard lock(mutex_);
      seen = generation_;
    }
    if (pred()) return true;
    std::unique_lock lock(mutex_);
    if (!changed_.wait_until(lock, deadline,
                             [&] { return generation_ != seen; })) {
      lock.unlock();
      return pred();
    }
  }
}

bool Terminal::waitForText(std::string_view utf8, Duration timeout) {
  return waitFor([&] { return find(utf8).has_value(); }, timeout);
}

bool Terminal::waitForQuiet(Duration quiet, Duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastOutput_ >= quiet) return true;
    if (now >= deadline) return false;
    // Sleeps until the deadline or until quiet would be reached. For example, with quiet at 200 ms
    // and output 50 ms ago, it waits 150 ms. New output pushes lastOutput_ forward, so the loop
    // checks again.
    changed_.wait_until(lock, std::min(deadline, lastOutput_ + quiet));
  }
}

std::optional<int> Terminal::waitForExit(Duration timeout) {
  std::unique_lock lock(mutex_);
  // Returns nullopt if the reader has not reaped the child in time.
  if (!changed_.wait_for(lock, timeout, [&] { return exited_; })) {
    return std::nullopt;
  }
  return exitCode_;
}

bool Terminal::exited() const {
  std::lock_guard lock(mutex_);
  return exited_;
}

void Terminal::sendSignal(int signal) {
  std::lock_guard lock(mutex_);
  // The signal goes to the child alone, not to its process group.
  if (!exited_ && pid_ > 1) kill(pid_, signal);
}

void Terminal::resize(int rows, int columns) {
  std::lock_guard lock(mutex_);
  // The vterm is resized first, so the screen matches once the program reacts to the new pty size,
  // which the kernel announces with SIGWINCH.
  vterm_set_size(vt_, rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
}

termios Terminal::terminalModes() const {
  termios modes{};
  tcgetattr(slave_, &modes);
  return modes;
}

// Lists each flag in the table that differs from the launch snapshot, in table order. For example,
// a program in raw mode might give "-ICANON -ECHO", and nothing changed gives an empty string.
std::string Terminal::modeDifferences() const {
  struct Flag {
    const char* name;
    tcflag_t termios::*field;
    tcflag_t bit;
  };
  static const Flag flags[] = {
      {"ICANON", &termios::c_lflag, ICANON},
      {"ECHO", &termios::c_lflag, ECHO},
      {"ECHOE", &termios::c_lflag, ECHOE},
      {"ECHOK", &termios::c_lflag, ECHOK},
      {"ISIG", &termios::c_lflag, ISIG},
      {"IEXTEN", &termios::c_lflag, IEXTEN},
      {"ICRNL", &termios::c_iflag, ICRNL},
      {"IXON", &termios::c_iflag, IXON},
      {"OPOST", &termios::c_oflag, OPOST},
      {"ONLCR", &termios::c_oflag, ONLCR},
  };
  const termios now = terminalModes();
  std::string out;
  for (const Flag& f : flags) {
    const bool was = (initialModes_.*f.field & f.bit) != 0;
    const bool is = (now.*f.field & f.bit) != 0;
    if (was == is) continue;
    if (!out.empty()) out += ' ';
    out += is ? "+" : "-";
    out += f.name;
  }
  return out;
}

}  // namespace e2e
