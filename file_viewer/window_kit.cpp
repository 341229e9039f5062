#include "file_viewer/window_kit.h"

#include <algorithm>
#include <vector>

#include "console/cp437.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/unicode.h"

bool monoAttributes() {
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
  if (keys.empty()) return 0;
  return keys[0] == '\0' && keys.size() >= 2 ? 2 : 1;
}

std::string keyBytes(KeyEvent key) {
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
  if (s.size() > first) prefixes_.insert(s.substr(0, first));
  table_[s] = code;
}

int CommandProcessor::codeOf(std::string_view keys) const {
  auto it = table_.find(normalise(keys));
  return it == table_.end() ? CmdNone : it->second;
}

int CommandProcessor::readCommand() {
  std::string keys = keyBytes(readKeyEvent());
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
  closeBox(saved_, x1, y1, x2, y2, false);
  saved_.reset();
}

void CommandWindow::scrollUp() {
  for (int row = y1; row < y2; ++row) moveCells(row + 1, x1, row, x1, width());
}

void CommandWindow::scrollDown() {
  for (int row = y2; row > y1; --row) moveCells(row - 1, x1, row, x1, width());
}

int CommandWindow::readCommand() {
  lastCommand = commands.readCommand();
  return lastCommand;
}

void CommandWindow::reportError(int code, std::string_view message) {
  lastError_ = code;
  if (code % 10000 != 0 && errorHook) errorHook(code, message);
  if (code % 10000 == 0 || (code >= 10000 && code <= 39999)) lastError_ = 0;
}

// --- one-line editor ---

namespace {

constexpr uint8_t ctrlY = 25;

// The characters of a UTF-8 text: each valid sequence, and each byte that
// is not part of one.
std::vector<std::string> charactersOf(std::string_view text) {
  std::vector<std::string> out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = decodeUtf8(bytes + i, text.size() - i);
    const std::size_t n = c.length > 0 ? static_cast<std::size_t>(c.length) : 1;
    out.emplace_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// The columns a run of the field's characters takes on the screen, counted
// as writeUtf8 lays them out (a mark with nothing before it stands on a
// blank of its own).
int columnsOf(const std::vector<std::string>& chars, std::size_t from,
              std::size_t to) {
  std::string run;
  for (std::size_t k = from; k < to; ++k) run += chars[k];
  return utf8Columns(run);
}

// Writes the field's UTF-8 text at (row, column), padded to width columns.
void writeFieldText(const std::vector<std::string>& characters, int row,
                    int column, int width, uint8_t attribute) {
  std::string shown;
  for (const std::string& character : characters) shown += character;
  const int taken = writeUtf8(shown, row, column, attribute);
  if (taken < width)
    writeAt(std::string(static_cast<std::size_t>(width - taken), ' '), row,
            column + taken, attribute);
}

// Turns text-only keys on for as long as it lives.
struct TextKeys {
  TextKeys() { setTextKeys(true); }
  ~TextKeys() { setTextKeys(false); }
  TextKeys(const TextKeys&) = delete;
  TextKeys& operator=(const TextKeys&) = delete;
};

int editUtf8Line(std::string& text, int row, int column, int width,
                 int maxLength, uint8_t attribute) {
  const std::string original = text;
  const uint16_t oldShape = cursorShape();
  std::vector<std::string> chars = charactersOf(text);
  if (static_cast<int>(chars.size()) > maxLength) chars.resize(maxLength);
  std::size_t cursor = chars.size();
  std::size_t first = 0;  // first character shown in the field
  const auto columnsBetween = [&](std::size_t from, std::size_t to) {
    return columnsOf(chars, from, to);
  };
  const TextKeys textKeys;
  normalCursor();
  for (;;) {
    // The cursor, and the whole character under it, stay inside the field.
    if (cursor < first) first = cursor;
    const int under = cursor < chars.size()
                          ? std::max(1, columnsOf(chars, cursor, cursor + 1))
                          : 1;
    while (first < cursor && columnsBetween(first, cursor) + under > width)
      ++first;
    std::vector<std::string> shown;
    for (std::size_t k = first; k < chars.size(); ++k) {
      if (columnsOf(chars, first, k + 1) > width) break;
      shown.push_back(chars[k]);
    }
    writeFieldText(shown, row, column, width, attribute);
    placeCursor(row, column + columnsBetween(first, cursor));

    const KeyEvent key = readKeyEvent();
    if (key.ch == Key::Enter) {
      text.clear();
      for (const std::string& c : chars) text += c;
      setCursorShape(oldShape >> 8, oldShape & 0xFF);
      return CmdAccept;
    }
    if (key.ch == Key::Esc) {
      text = original;
      setCursorShape(oldShape >> 8, oldShape & 0xFF);
      return CmdQuit;
    }
    if (key.ch == 0 && key.scan != 0) {
      switch (key.scan) {
        case Scan::Left:
          if (cursor > 0) --cursor;
          break;
        case Scan::Right:
          if (cursor < chars.size()) ++cursor;
          break;
        case Scan::Home:
          cursor = 0;
          break;
        case Scan::End:
          cursor = chars.size();
          break;
        case Scan::Del:
          if (cursor < chars.size())
            chars.erase(chars.begin() + static_cast<std::ptrdiff_t>(cursor));
          break;
        default:
          break;
      }
    } else if (key.ch == Key::Backspace) {
      if (cursor > 0)
        chars.erase(chars.begin() + static_cast<std::ptrdiff_t>(--cursor));
    } else if (key.ch == ctrlY) {
      chars.clear();
      cursor = 0;
    } else if (key.text != 0 || (key.ch >= 32 && key.ch != 127)) {
      // A key that carries only its code page 437 byte types that glyph's
      // character.
      const char32_t typedChar =
          key.text != 0 ? key.text : cp437ToUnicode(key.ch);
      if (static_cast<int>(chars.size()) < maxLength) {
        std::string typed;
        appendUtf8(typed, typedChar);
        if (!typed.empty())
          chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(cursor++),
                       typed);
      }
    }
  }
}

}  // namespace

int editLine(std::string& text, int row, int column, int width, int maxLength,
             uint8_t attribute, bool utf8) {
  if (utf8) return editUtf8Line(text, row, column, width, maxLength, attribute);
  const std::string original = text;
  const uint16_t oldShape = cursorShape();
  if (static_cast<int>(text.size()) > maxLength) text.resize(maxLength);
  std::size_t cursor = text.size();
  std::size_t first = 0;  // first character shown in the field
  normalCursor();
  for (;;) {
    if (cursor < first) first = cursor;
    if (cursor >= first + static_cast<std::size_t>(width))
      first = cursor - width + 1;
    std::string shown = text.substr(first, width);
    shown.resize(width, ' ');
    writeAt(shown, row, column, attribute);
    placeCursor(row, column + static_cast<int>(cursor - first));

    KeyEvent key = readKeyEvent();
    if (key.ch == 13) {
      setCursorShape(oldShape >> 8, oldShape & 0xFF);
      return CmdAccept;
    }
    if (key.ch == Key::Esc) {
      text = original;
      setCursorShape(oldShape >> 8, oldShape & 0xFF);
      return CmdQuit;
    }
    if (key.ch == 0) {
      switch (key.scan) {
        case 0x4B:
          if (cursor > 0) --cursor;
          break;  // Left
        case 0x4D:
          if (cursor < text.size()) ++cursor;
          break;  // Right
        case 0x47:
          cursor = 0;
          break;  // Home
        case 0x4F:
          cursor = text.size();
          break;  // End
        case 0x53:
          if (cursor < text.size()) text.erase(cursor, 1);
          break;  // Del
        default:
          break;
      }
    } else if (key.ch == 8) {
      if (cursor > 0) text.erase(--cursor, 1);
    } else if (key.ch == ctrlY) {
      // WordStar's delete-line: the field starts over empty.
      text.clear();
      cursor = 0;
    } else if (key.ch >= 32 && key.ch != 127) {
      if (static_cast<int>(text.size()) < maxLength)
        text.insert(cursor++, 1, static_cast<char>(key.ch));
    }
  }
}

// --- keyboard polling ---

bool KeyPoll::keyWaiting() {
  // The clock is cheap but not free; look at it every few calls only.
  if ((calls_++ & lookMask_) != 0) return false;
  auto now = std::chrono::steady_clock::now();
  if (now < next_) return false;
  next_ = now + std::chrono::milliseconds(4);
  return ::keyWaiting();
}
