// The real terminal: ncursesw draws the grid, the keyboard is read raw from
// standard input and decoded by KeyDecoder.
#include "console/backend.h"
#include "console/cp437.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal_mode.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
// terminfo's capability macros would clash with ordinary names.
#undef lines
#undef columns
#undef tone
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <string>
#include <vector>

namespace {

// PC colour number to the terminal's (ANSI) colour number.
constexpr short kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What the signal handlers need to put the terminal back; filled at start
// so that they only call async-signal-safe functions.
struct RestoreState {
  termios saved{};
  bool haveSaved = false;
  char leave[256] = {};  // leave the alternate screen, show the cursor, reset
  std::size_t leaveLength = 0;
  std::atomic<bool> active{false};
};
RestoreState gRestore;
volatile sig_atomic_t gResized = 0;
// The resize handler also writes a byte here, so that a wait for keys wakes
// up even when the signal comes just before it begins.
int gResizePipe[2] = {-1, -1};

void restoreTerminalRaw() {
  if (!gRestore.active.exchange(false)) return;
  if (gRestore.leaveLength)
    (void)!write(STDOUT_FILENO, gRestore.leave, gRestore.leaveLength);
  if (gRestore.haveSaved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &gRestore.saved);
}

void onResize(int) {
  gResized = 1;
  if (gResizePipe[1] >= 0) (void)!write(gResizePipe[1], "r", 1);
}

// Appends a capability of the terminal's description, without its padding
// ("$<50>"): written straight to the terminal, where ncurses's output
// routines do not run, that text would show as characters.
void appendCap(std::string& out, const char* name) {
  const char* cap = tigetstr(const_cast<char*>(name));
  if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return;
  for (const char* p = cap; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
}

class TerminalBackend : public ConsoleBackend {
 public:
  bool start(std::string* error);
  ~TerminalBackend() override;

  int rows() const override { return rows_; }
  int columns() const override { return columns_; }
  ColourSupport colourSupport() const override { return colours_; }
  void show(const Cell* grid, int rows, int columns, int cursorRow,
            int cursorColumn, bool cursorVisible) override;
  bool keyWaiting() override;
  KeyEvent readKey() override;
  void setTextKeys(bool on) override;
  void setResizeKeys(bool on) override;
  void tone(int, int) override { beep(); }
  void suspend() override;
  void resume() override;

 private:
  void setupColours();
  attr_t attributesOf(uint8_t attribute, short& pair) const;
  // Reads what is there (waiting up to timeoutMs, -1 for ever) into the
  // decoder; false on end of input.
  bool fill(int timeoutMs);
  void handleResize();
  // Takes the terminal's size as the grid's when it is large enough, with
  // the key that tells the program.
  void followSize();
  void draw(bool everything);
  bool drawCell(int r, int c, const Cell& cell, bool wide);
  void drawTooSmallNotice();
  // Whether readKey can return without waiting for more input.
  bool deliverable() const;
  KeyEvent takeDeliverable();

  SCREEN* screen_ = nullptr;
  int rows_ = 25, columns_ = 80;
  ColourSupport colours_ = ColourSupport::colour;
  bool useColour_ = false;
  bool sixteenColours_ = false;
  bool suspended_ = false;
  // The terminal is smaller than the grid: a notice stands in for the
  // screen, and only the quit keys are delivered until it grows again.
  bool tooSmall_ = false;
  // The program follows the terminal's size (setResizeKeys).
  bool resizeKeys_ = false;
  KeyDecoder decoder_;
  std::deque<KeyEvent> keys_;
  std::vector<Cell> frame_;  // what the terminal shows now
  std::vector<Cell> wanted_;
  int frameRows_ = 0, frameColumns_ = 0;
  int cursorRow_ = 1, cursorColumn_ = 1;
  bool cursorVisible_ = true;
};

bool TerminalBackend::start(std::string* error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    if (error) *error = "standard input and output must be a terminal";
    return false;
  }
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0 &&
      std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
    if (error) *error = "no UTF-8 locale available";
    return false;
  }

  // An unset or unknown TERM falls back to a plain xterm definition.
  const char* candidates[] = {std::getenv("TERM"), "xterm-256color", "xterm",
                              "vt100"};
  const char* chosen = nullptr;
  for (const char* name : candidates) {
    if (name == nullptr || *name == '\0') continue;
    int status = 0;
    if (setupterm(const_cast<char*>(name), STDOUT_FILENO, &status) == OK) {
      const char* cup = tigetstr(const_cast<char*>("cup"));
      const bool addressable =
          cup != nullptr && cup != reinterpret_cast<char*>(-1);
      int lines = tigetnum(const_cast<char*>("lines"));
      int cols = tigetnum(const_cast<char*>("cols"));
      del_curterm(cur_term);
      if (!addressable) {
        if (error)
          *error = std::string("the terminal (TERM=") + name +
                   ") cannot place the cursor; a full-screen terminal is "
                   "needed";
        return false;
      }
      winsize ws{};
      if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 &&
          ws.ws_col > 0) {
        lines = ws.ws_row;
        cols = ws.ws_col;
      }
      if (lines > 0 && cols > 0 &&
          (lines < minimumRows || cols < minimumColumns)) {
        if (error)
          *error = "the terminal has " + std::to_string(cols) + "x" +
                   std::to_string(lines) + " characters; at least " +
                   std::to_string(minimumColumns) + "x" +
                   std::to_string(minimumRows) + " are needed";
        return false;
      }
      chosen = name;
      break;
    }
  }
  if (chosen == nullptr) {
    if (error) *error = "no usable terminal description";
    return false;
  }
  if (tcgetattr(STDIN_FILENO, &gRestore.saved) == 0) gRestore.haveSaved = true;

  screen_ = newterm(const_cast<char*>(chosen), stdout, stdin);
  if (screen_ == nullptr) {
    if (error) *error = "cannot start the terminal";
    return false;
  }
  set_term(screen_);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  // raw() leaves output processing and flow control to the driver; make the
  // keyboard fully raw: no flow control, no signals, every byte as it comes.
  termios t;
  if (tcgetattr(STDIN_FILENO, &t) == 0) {
    makeRawMode(t);
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
    def_prog_mode();
  }

  std::string leave;
  appendCap(leave, "sgr0");
  appendCap(leave, "cnorm");
  appendCap(leave, "rmcup");
  // Without an alternate screen to leave, what the program drew would stay
  // on the terminal after a signal ends the program; the screen is
  // cleared instead.
  std::string altScreen;
  appendCap(altScreen, "smcup");
  if (altScreen.empty()) appendCap(leave, "clear");
  std::size_t n = std::min(leave.size(), sizeof gRestore.leave);
  std::memcpy(gRestore.leave, leave.data(), n);
  gRestore.leaveLength = n;
  gRestore.active = true;
  std::atexit(restoreTerminalRaw);
  restoreOnFatalSignals(restoreTerminalRaw,
                        {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV, SIGABRT,
                         SIGBUS, SIGFPE, SIGILL},
                        false);
  if (gResizePipe[0] < 0 && pipe2(gResizePipe, O_CLOEXEC | O_NONBLOCK) != 0)
    gResizePipe[0] = gResizePipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = onResize;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);

  rows_ = LINES;
  columns_ = COLS;
  // NO_COLOR asks for no colour at all: the monochrome screen, drawn with
  // the terminal's plain video attributes only.
  const char* noColor = std::getenv("NO_COLOR");
  useColour_ = has_colors() && !(noColor != nullptr && *noColor != '\0');
  colours_ = useColour_ ? ColourSupport::colour : ColourSupport::mono;
  if (useColour_) setupColours();

  addTerminfoKeys(decoder_);
  curs_set(1);
  refresh();
  return true;
}

TerminalBackend::~TerminalBackend() {
  if (screen_ != nullptr) {
    if (!suspended_) endwin();
    gRestore.active = false;
    delscreen(screen_);
  }
}

void TerminalBackend::setupColours() {
  start_color();
  sixteenColours_ = COLORS >= 16 && COLOR_PAIRS >= 129;
  if (sixteenColours_) {
    for (short bg = 0; bg < 8; ++bg)
      for (short fg = 0; fg < 16; ++fg)
        init_pair(static_cast<short>(1 + bg * 16 + fg),
                  static_cast<short>(kAnsiOf[fg & 7] + (fg & 8)), kAnsiOf[bg]);
  } else {
    for (short bg = 0; bg < 8; ++bg)
      for (short fg = 0; fg < 8; ++fg)
        if (1 + bg * 8 + fg < COLOR_PAIRS)
          init_pair(static_cast<short>(1 + bg * 8 + fg), kAnsiOf[fg],
                    kAnsiOf[bg]);
  }
}

attr_t TerminalBackend::attributesOf(uint8_t attribute, short& pair) const {
  int fg = attribute & 0x0F, bg = (attribute >> 4) & 0x07;
  attr_t extra = (attribute & 0x80) ? A_BLINK : A_NORMAL;
  if (!useColour_) {
    pair = 0;
    // Mono: light background is reverse video, a bright foreground is bold,
    // black on black stays invisible. Dark grey (8) is not bright: bold
    // would show it brighter than the light grey text it shades.
    if (bg != 0) extra |= A_REVERSE;
    if (fg > 8) extra |= A_BOLD;
    if (bg == 0 && fg == 0) extra |= A_INVIS;
    return extra;
  }
  if (sixteenColours_) {
    pair = static_cast<short>(1 + bg * 16 + fg);
    return extra;
  }
  pair = static_cast<short>(1 + bg * 8 + (fg & 7));
  if (pair >= COLOR_PAIRS) pair = 0;
  if (fg & 8) extra |= A_BOLD;
  return extra;
}

// Draws one cell at (r, c), 0-based. A Unicode character goes out only
// when the terminal's library gives it the width the grid gave it (wide
// when wide is true); otherwise, and for characters it cannot show at all
// (C1 controls), the replacement character stands in, one column wide.
// Returns whether a wide character went out, covering the next column too.
bool TerminalBackend::drawCell(int r, int c, const Cell& cell, bool wide) {
  short pair = 0;
  attr_t attrs = attributesOf(cell.attr, pair);
  wchar_t text[CCHARW_MAX + 1] = {};
  cchar_t out;
  if (cell.code == 0 || cell.code == wideRightHalf) {
    text[0] =
        static_cast<wchar_t>(cell.code == 0 ? cp437ToUnicode(cell.ch) : U' ');
    setcchar(&out, text, attrs, pair, nullptr);
    mvadd_wch(r, c, &out);
    return false;
  }
  const auto code = static_cast<wchar_t>(cell.code);
  const bool fits = wcwidth(code) == (wide ? 2 : 1);
  text[0] = fits ? code : L'\uFFFD';
  int n = 1;
  if (fits)
    for (char32_t mark : cell.marks)
      if (mark != 0 && n < CCHARW_MAX &&
          wcwidth(static_cast<wchar_t>(mark)) == 0)
        text[n++] = static_cast<wchar_t>(mark);
  if (setcchar(&out, text, attrs, pair, nullptr) == ERR) {
    text[1] = 0;
    setcchar(&out, text, attrs, pair, nullptr);
  }
  mvadd_wch(r, c, &out);
  return fits && wide;
}

void TerminalBackend::draw(bool everything) {
  int visibleRows = std::min(frameRows_, LINES);
  int visibleColumns = std::min(frameColumns_, COLS);
  std::vector<char> dirty(static_cast<std::size_t>(visibleColumns));
  for (int r = 0; r < visibleRows; ++r) {
    const Cell* want = &wanted_[static_cast<std::size_t>(r) * frameColumns_];
    const Cell* have = &frame_[static_cast<std::size_t>(r) * frameColumns_];
    bool any = false;
    for (int c = 0; c < visibleColumns; ++c) {
      dirty[c] = everything || !(have[c] == want[c]);
      any = any || dirty[c];
    }
    if (!any) continue;
    // A wide character is drawn and replaced as a whole: a change on
    // either half, before or after, redraws both columns.
    for (int c = visibleColumns - 1; c > 0; --c)
      if (dirty[c] && (isRightHalf(have[c]) || isRightHalf(want[c])))
        dirty[c - 1] = 1;
    for (int c = 0; c + 1 < visibleColumns; ++c)
      if (dirty[c] && (isRightHalf(have[c + 1]) || isRightHalf(want[c + 1])))
        dirty[c + 1] = 1;
    bool covered = false;  // the column is the right half just drawn
    for (int c = 0; c < visibleColumns; ++c) {
      const bool drawnHalf = covered;
      covered = false;
      if (!dirty[c]) continue;
      if (isRightHalf(want[c]) && drawnHalf) continue;
      const bool wide = c + 1 < visibleColumns && isRightHalf(want[c + 1]) &&
                        !isRightHalf(want[c]);
      covered = drawCell(r, c, want[c], wide);
    }
  }
  frame_ = wanted_;
  if (cursorVisible_ && cursorRow_ >= 1 && cursorRow_ <= LINES &&
      cursorColumn_ >= 1 && cursorColumn_ <= COLS) {
    move(cursorRow_ - 1, cursorColumn_ - 1);
    curs_set(1);
  } else {
    curs_set(0);
  }
  refresh();
}

void TerminalBackend::show(const Cell* grid, int rows, int columns,
                           int cursorRow, int cursorColumn,
                           bool cursorVisible) {
  if (suspended_) return;
  if (gResized) handleResize();
  bool everything = rows != frameRows_ || columns != frameColumns_;
  wanted_.assign(grid, grid + static_cast<std::size_t>(rows) * columns);
  if (everything) {
    frameRows_ = rows;
    frameColumns_ = columns;
    frame_.assign(wanted_.size(), Cell{});
  }
  cursorRow_ = cursorRow;
  cursorColumn_ = cursorColumn;
  cursorVisible_ = cursorVisible;
  if (!tooSmall_) draw(everything);
}

void TerminalBackend::handleResize() {
  gResized = 0;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 &&
      ws.ws_col > 0)
    resize_term(ws.ws_row, ws.ws_col);
  if (resizeKeys_) followSize();
  tooSmall_ = LINES < rows_ || COLS < columns_;
  clear();
  if (tooSmall_)
    drawTooSmallNotice();
  else if (!wanted_.empty())
    draw(true);
}

void TerminalBackend::followSize() {
  if (LINES < minimumRows || COLS < minimumColumns) return;
  if (LINES == rows_ && COLS == columns_) return;
  rows_ = LINES;
  columns_ = COLS;
  keys_.push_back(resizeKey);
}

void TerminalBackend::setResizeKeys(bool on) {
  resizeKeys_ = on;
  if (on && !suspended_) {
    if (gResized) handleResize();
    followSize();
    if (tooSmall_ && !(LINES < rows_ || COLS < columns_)) {
      tooSmall_ = false;
      clear();
    }
  }
}

void TerminalBackend::drawTooSmallNotice() {
  const std::string notice =
      "The terminal is too small: " + std::to_string(columns_) + "x" +
      std::to_string(rows_) + " needed";
  const int width = std::min(static_cast<int>(notice.size()), COLS);
  attrset(A_REVERSE);
  mvaddnstr(std::max(0, (LINES - 1) / 2), std::max(0, (COLS - width) / 2),
            notice.c_str(), width);
  attrset(A_NORMAL);
  curs_set(0);
  refresh();
}

bool TerminalBackend::deliverable() const {
  if (!tooSmall_) return !keys_.empty();
  for (KeyEvent key : keys_)
    if (isQuitKey(key)) return true;
  return false;
}

KeyEvent TerminalBackend::takeDeliverable() {
  auto at = keys_.begin();
  if (tooSmall_)
    while (!isQuitKey(*at)) ++at;
  KeyEvent key = *at;
  keys_.erase(at);
  return key;
}

bool TerminalBackend::fill(int timeoutMs) {
  pollfd pfd[2] = {{STDIN_FILENO, POLLIN, 0}, {gResizePipe[0], POLLIN, 0}};
  for (;;) {
    pfd[0].revents = pfd[1].revents = 0;
    int ready = poll(pfd, gResizePipe[0] >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0 && errno != EINTR) return false;
    if (ready < 0 || (pfd[1].revents & POLLIN)) {
      char drain[64];
      while (gResizePipe[0] >= 0 &&
             read(gResizePipe[0], drain, sizeof drain) > 0)
        ;
      // A new size: the caller looks again at what it may deliver.
      if (gResized && !suspended_) {
        handleResize();
        return true;
      }
      if (ready < 0 || !(pfd[0].revents & POLLIN)) continue;
    }
    if (ready == 0) return true;
    char buffer[256];
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (KeyEvent key :
         decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n))))
      keys_.push_back(key);
    return true;
  }
}

bool TerminalBackend::keyWaiting() {
  if (!deliverable()) {
    fill(0);
    if (!deliverable() && decoder_.pending()) {
      fill(escapeWaitMs);
      if (!deliverable() && decoder_.pending())
        for (KeyEvent key : decoder_.flush()) keys_.push_back(key);
    }
  }
  return deliverable();
}

void TerminalBackend::setTextKeys(bool on) {
  decoder_.setTextOnlyKeys(on);
  // Characters typed ahead for the editor that asked for them are not keys
  // for anyone else.
  if (!on) std::erase_if(keys_, isTextOnlyKey);
}

KeyEvent TerminalBackend::readKey() {
  while (!deliverable()) {
    if (!fill(decoder_.pending() ? escapeWaitMs : -1)) {
      // The terminal went away: behave as if the user pressed Esc, then
      // Ctrl-C, so that every loop ends instead of spinning.
      static int closedReads = 0;
      if (++closedReads > 64) {
        restoreTerminalRaw();
        _exit(255);
      }
      return KeyEvent{closedReads % 2 ? Key::Esc : Key::CtrlC, 0};
    }
    if (!deliverable() && decoder_.pending()) {
      if (!fill(escapeWaitMs)) continue;
      if (!deliverable() && decoder_.pending())
        for (KeyEvent key : decoder_.flush()) keys_.push_back(key);
    }
  }
  return takeDeliverable();
}

void TerminalBackend::suspend() {
  if (suspended_) return;
  def_prog_mode();
  curs_set(1);
  endwin();
  gRestore.active = false;
  suspended_ = true;
}

void TerminalBackend::resume() {
  if (!suspended_) return;
  reset_prog_mode();
  gRestore.active = true;
  suspended_ = false;
  clearok(curscr, TRUE);
  if (gResized) handleResize();
  if (tooSmall_)
    drawTooSmallNotice();
  else
    draw(true);
}

}  // namespace

std::unique_ptr<ConsoleBackend> makeTerminalBackend(std::string* error) {
  auto backend = std::make_unique<TerminalBackend>();
  if (!backend->start(error)) return nullptr;
  return backend;
}

bool isTerminal(int fd) { return isatty(fd) == 1; }
