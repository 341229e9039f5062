/*
 * Implements the window layer: attribute choice from the current video mode, the key-sequence
 * table, the frameless command window with its saved background and error state, a one-line editor
 * loop and a rate-limited key poll. CommandProcessor stores every sequence normalised and
 * normalises each lookup the same way, so adding, looking up and reading keys agree.
 * CommandWindow::readCommand forwards to its processor and keeps the code in lastCommand, and draw
 * saves the screen beneath only on its first call.
 */
#include "file_viewer/window_kit.h"

#include <algorithm>

#include "console/cp437.h"
#include "console/keys.h"
#include "console/line_editor.h"
#include "console/screen.h"

bool monoAttributes() {
  // Only the low byte of videoMode is compared with the mode numbers.
  int mode = screenState().videoMode & 0xFF;
  return mode == 0 || mode == 2 || mode == 7;
}

uint8_t chooseAttribute(uint8_t colour, uint8_t mono) {
  return monoAttributes() ? mono : colour;
}

const std::array<uint8_t, 256>& upperCaseTable() { return countryUpperCase; }

// --- command processor ---

namespace {

// Length in bytes of the key that starts keys[0]: 2 for 0 and a scan code.
std::size_t firstKeyLength(std::string_view keys) {
  // Empty input has length 0, so normalise leaves it unchanged.
  if (keys.empty()) return 0;
  // A lone 0 byte with nothing after it counts as a one-byte key.
  return keys[0] == '\0' && keys.size() >= 2 ? 2 : 1;
}

std::string keyBytes(KeyEvent key) {
  // Character keys give one byte; others give 0 and the scan code, so Ctrl-Break gives two zero
  // bytes.
  if (key.ch != 0) return std::string(1, static_cast<char>(key.ch));
  return std::string{'\0', static_cast<char>(key.scan)};
}

}  // namespace

std::string CommandProcessor::normalise(std::string_view keys) {
  std::string s(keys);
  std::size_t first = firstKeyLength(s);
  // A letter as second key counts as its control code.
  if (s.size() == first + 1) {
    unsigned char c = static_cast<unsigned char>(s[first]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      s[first] = static_cast<char>(c & 0x1F);
  }
  return s;
}

void CommandProcessor::addCommand(std::string_view keys, int code) {
  std::string s = normalise(keys);
  std::size_t first = firstKeyLength(s);
  // The first key of a multi-key sequence becomes a prefix; readCommand then always reads a second
  // key after it, so a one-key binding of that same key is never returned.
  if (s.size() > first) prefixes_.insert(s.substr(0, first));
  table_[s] = code;
}

int CommandProcessor::codeOf(std::string_view keys) const {
  // Lookups are normalised too, so Ctrl-K b and Ctrl-K Ctrl-B find the same entry.
  auto it = table_.find(normalise(keys));
  return it == table_.end() ? CmdNone : it->second;
}

int CommandProcessor::readCommand() {
  std::string keys = keyBytes(readKeyEvent());
  // At most one more key is read: an unknown two-key sequence is still consumed whole and gives
  // CmdNone.
  if (prefixes_.count(keys) != 0) keys += keyBytes(readKeyEvent());
  return codeOf(keys);
}

// --- command window ---

CommandWindow::CommandWindow(int x1, int y1, int x2, int y2,
                             CommandProcessor& processor)
    : x1(x1), y1(y1), x2(x2), y2(y2), commands(processor) {}

CommandWindow::~CommandWindow() {
  // The console may be gone already when a window outlives it.
  if (isOnScreen() && consoleActive()) erase();
}

bool CommandWindow::draw() {
  uint8_t attribute = clearAttribute();
  if (!isOnScreen()) {
    // The first draw saves the screen beneath through openBox; later draws only refill the
    // rectangle.
    if (!openBox(saved_, x1, y1, x2, y2, "", attribute, attribute, false,
                 false)) {
      reportError(errInsufficientMemory, "Insufficient memory");
      return false;
    }
  } else {
    fillArea(x1, y1, x2, y2, attribute);
  }
  drawContents();
  return true;
}

void CommandWindow::erase() {
  // closeBox puts the saved cells back, and reset marks the window as off screen.
  closeBox(saved_, x1, y1, x2, y2, false);
  saved_.reset();
}

void CommandWindow::scrollUp() {
  // Rows are copied top down from the row below, so none is overwritten before it is read; the
  // bottom row is left as it was.
  for (int row = y1; row < y2; ++row) moveCells(row + 1, x1, row, x1, width());
}

void CommandWindow::scrollDown() {
  // Bottom up for the same reason, so the top row keeps its old cells.
  for (int row = y2; row > y1; --row) moveCells(row - 1, x1, row, x1, width());
}

int CommandWindow::readCommand() {
  lastCommand = commands.readCommand();
  return lastCommand;
}

void CommandWindow::reportError(int code, std::string_view message) {
  lastError_ = code;
  // 10005 is shown and then forgotten, 40005 is shown and kept, 20000 is neither shown nor kept.
  if (code % 10000 != 0 && errorHook) errorHook(code, message);
  if (code % 10000 == 0 || (code >= 10000 && code <= 39999)) lastError_ = 0;
}

// --- one-line editor ---

namespace {

// Turns text-only keys on for as long as it lives.
struct TextKeys {
  // Ties text-only keys to the editor's lifetime, so every return from editLine turns them off
  // again.
  explicit TextKeys(bool on) : on_(on) {
    if (on_) setTextKeys(true);
  }
  ~TextKeys() {
    if (on_) setTextKeys(false);
  }
  TextKeys(const TextKeys&) = delete;
  TextKeys& operator=(const TextKeys&) = delete;

 private:
  bool on_;
};

}  // namespace

int editLine(std::string& text, int row, int column, int width, int maxLength,
             uint8_t attribute, bool utf8) {
  // A negative maxLength is taken as 0.
  LineText line(text, utf8, static_cast<std::size_t>(std::max(maxLength, 0)));
  const LineField field{row, column, width, attribute, attribute, true};
  // Saved so that Enter and Esc both restore the caller's cursor, split into its high and low
  // bytes.
  const uint16_t oldShape = cursorShape();
  const TextKeys textKeys(utf8);
  normalCursor();
  std::size_t first = 0;
  for (;;) {
    drawLineField(line, field, first);
    const KeyEvent key = readKeyEvent();
    // Esc never writes back, which is how the edit is undone.
    if (key.ch == Key::Enter || key.ch == Key::Esc) {
      if (key.ch == Key::Enter) text = line.text();
      setCursorShape(oldShape >> 8, oldShape & 0xFF);
      return key.ch == Key::Enter ? CmdAccept : CmdQuit;
    }
    // Keys the editor does not take as editing keys are typed as characters.
    if (!line.edit(key, true)) line.type(key);
  }
}

// --- keyboard polling ---

bool KeyPoll::keyWaiting() {
  // The clock is cheap but not free; look at it every few calls only.
  if ((calls_++ & lookMask_) != 0) return false;
  // Reached on one call in callsPerLook; the keyboard itself is then asked at most once every 4
  // ms.
  auto now = std::chrono::steady_clock::now();
  if (now < next_) return false;
  next_ = now + std::chrono::milliseconds(4);
  return ::keyWaiting();
}
