// Runs one of our programs in a pseudo-terminal and reads its screen back
// through libvterm, the way a user at an xterm would see it.
//
//   e2e::Launch launch{.program = binDir() + "/console_demo"};
//   std::string error;
//   auto term = e2e::Terminal::start(launch, &error);
//   term->sendKey(e2e::Key::f3);
//   term->waitForText("189");
//
// A reader thread drains the pty all the time, so the program never stalls
// on a full pty buffer, and feeds libvterm; libvterm's answers to terminal
// queries (device attributes, cursor position reports) go back to the
// program. Every wait ends after its time-out and the destructor kills the
// program, so a broken program fails a test instead of hanging it.
#pragma once

#include <termios.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

using namespace std::chrono_literals;
using Duration = std::chrono::milliseconds;

// Long enough for a sanitizer build on a busy two-core machine.
constexpr Duration defaultTimeout = 10s;

// The directory that holds the built programs (KV_BIN_DIR, set by CTest).
std::string binDir();

struct Launch {
  std::string program;            // a path; not looked up in PATH
  std::vector<std::string> args;  // argv[1] onwards
  // "NAME=value" sets a variable, a bare "NAME" removes it. Applied over
  // the inherited environment after TERM=xterm-256color, and after LINES,
  // COLUMNS and NO_COLOR are removed.
  std::vector<std::string> env;
  std::string workDir;  // empty: the test's own
  int rows = 25;
  int columns = 80;
  // false: stdin is /dev/null while stdout and stderr stay on the terminal.
  bool stdinIsTerminal = true;
};

// Colour of a cell as the program sent it: an ANSI palette index 0-255, or
// one of these.
constexpr int defaultColour = -1;
constexpr int rgbColour = -2;

// PC attribute colours order blue/red and cyan/brown the other way round
// from ANSI (PC 1 blue = ANSI 4, PC 4 red = ANSI 1); the bright half keeps
// bit 3. The mapping is its own inverse. -1 for anything outside 0-15.
int pcFromAnsi(int ansi);

struct CellInfo {
  char32_t ch = U' ';
  int fg = defaultColour;
  int bg = defaultColour;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;

  int fgPc() const { return pcFromAnsi(fg); }
  int bgPc() const { return pcFromAnsi(bg); }
};

struct Position {
  int row = 0;  // from 0
  int column = 0;
  bool operator==(const Position&) const = default;
};

struct Cursor {
  int row = 0;
  int column = 0;
  bool visible = true;
};

enum class Key {
  enter,
  escape,
  tab,
  backspace,
  up,
  down,
  left,
  right,
  home,
  end,
  pageUp,
  pageDown,
  insert,
  del,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
};

// Modifier bits, combinable.
enum Modifier : unsigned { shift = 1, alt = 2, ctrl = 4 };

// The bytes xterm sends for a key (default xterm settings, Alt sending ESC
// first). appCursorKeys is the program's cursor-key mode (DECCKM): it turns
// unmodified arrows, Home and End from ESC [ x into ESC O x.
std::string xtermKey(Key key, unsigned modifiers = 0,
                     bool appCursorKeys = false);
inline std::string altKey(char letter) { return std::string{'\x1b', letter}; }
inline std::string ctrlKey(char letter) {
  return std::string(1, static_cast<char>(letter & 0x1f));
}

class Terminal {
 public:
  // Null and a reason in error when the pty or the process can't be made.
  // A program that can't be executed starts, prints why and exits with 127.
  static std::unique_ptr<Terminal> start(const Launch& launch,
                                         std::string* error);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Keyboard. Each returns false when the bytes could not be handed to the
  // pty within the time-out (the program has stopped reading).
  bool sendBytes(std::string_view bytes, Duration timeout = defaultTimeout);
  bool sendText(std::string_view utf8) { return sendBytes(utf8); }
  bool sendKey(Key key, unsigned modifiers = 0);
  bool sendAlt(char letter) { return sendBytes(altKey(letter)); }
  bool sendCtrl(char letter) { return sendBytes(ctrlKey(letter)); }

  // Screen, as libvterm holds it now. Rows and columns count from 0.
  int rows() const;
  int columns() const;
  std::string rowText(int row) const;  // UTF-8, one character per cell
  std::string screenText() const;      // all rows, '\n' after each
  // count cells of row from column on, clipped to the row.
  std::string textAt(int row, int column, int count) const;
  CellInfo cell(int row, int column) const;
  char32_t charAt(int row, int column) const { return cell(row, column).ch; }
  std::optional<Position> find(std::string_view utf8) const;
  Cursor cursor() const;
  bool altScreen() const;
  bool appCursorKeys() const;
  int bells() const;

  // Polls pred after every change of the screen until it holds.
  bool waitFor(const std::function<bool()>& pred,
               Duration timeout = defaultTimeout);
  bool waitForText(std::string_view utf8, Duration timeout = defaultTimeout);
  // Waits until nothing has arrived for quiet (or timeout passes).
  bool waitForQuiet(Duration quiet = 200ms, Duration timeout = defaultTimeout);

  // The exit code, 128 + signal number for a killed program, or nothing
  // when the program still runs at the time-out.
  std::optional<int> waitForExit(Duration timeout = defaultTimeout);
  bool exited() const;
  pid_t pid() const { return pid_; }
  void sendSignal(int signal);
  // Changes the window size; the program gets SIGWINCH.
  void resize(int rows, int columns);

  // The pty's line discipline settings now, and as they were before the
  // program started.
  termios terminalModes() const;
  const termios& initialModes() const { return initialModes_; }
  // Empty when the line discipline is back in the mode the program found
  // (canonical input, echo, signals, CR/NL translation, output processing),
  // otherwise the flags that differ.
  std::string modeDifferences() const;

 private:
  Terminal() = default;
  void readerLoop();
  void feed(const char* bytes, size_t length);  // mutex_ held
  void trackModes(const char* bytes, size_t length);
  void wake();
  friend struct VTermCallbacks;

  pid_t pid_ = -1;
  int master_ = -1;
  // Kept open so the pty lives on after the program ends: its output stays
  // readable and its line discipline settings can still be inspected.
  int slave_ = -1;
  int wakeFd_ = -1;
  termios initialModes_{};

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  uint64_t generation_ = 0;
  std::chrono::steady_clock::time_point lastOutput_;
  std::string outQueue_;
  uint64_t queuedTotal_ = 0;
  uint64_t writtenTotal_ = 0;
  bool writeFailed_ = false;
  bool altScreen_ = false;
  bool cursorVisible_ = true;
  bool appCursorKeys_ = false;
  int bells_ = 0;
  bool exited_ = false;
  int exitCode_ = 0;
  bool stop_ = false;
  // Escape sequence scanner state for trackModes.
  int scanState_ = 0;
  std::string scanParams_;

  std::thread reader_;
};

}  // namespace e2e
