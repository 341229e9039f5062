#include "console/screen.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "console/keys.h"

namespace {

constexpr ColourPalette kColourPalette = {
    0x20, 0x17, 0x1B, 0x1F, 0x1B, 0x78, 0x13, 0x70, 0x1E, 0x7E, 0x4C, 0x40,
    0x70, 0x1F, 0x7F, 0x74, 0x20, 0x24, 0x74, 0x20, 0x24, 0x2A, 0x2B};
constexpr ColourPalette kMonoPalette = {
    0x70, 0x07, 0x07, 0x0F, 0x07, 0x70, 0x0F, 0x70, 0x0F, 0x0F, 0x0F, 0x0F,
    0x70, 0x0F, 0x70, 0x0F, 0x07, 0x0F, 0x0F, 0x70, 0x0F, 0x70, 0x07};
constexpr ColourPalette kBlackAndWhitePalette = {
    0x70, 0x07, 0x07, 0x0F, 0x07, 0x78, 0x0F, 0x70, 0x0F, 0x0F, 0x0F, 0x0F,
    0x70, 0x7F, 0x7F, 0x7F, 0x07, 0x0F, 0x7F, 0x70, 0x7F, 0x7F, 0x0F};

// The console: the one piece of process-wide state.
struct Console {
  ConsoleBackend* backend = nullptr;
  ScreenState state;
  std::vector<Cell> grid;
  ColourPalette palette = kColourPalette;
  HighlightSet highlights{};
  uint16_t cursorShape = 0x0607;
  int cursorRow = 1, cursorColumn = 1;
  std::optional<KeyEvent> unread;
  bool textKeys = false;
  std::size_t budget = std::numeric_limits<std::size_t>::max();
};

Console& con() {
  static Console console;
  return console;
}

ConsoleBackend& backendOrThrow() {
  if (con().backend == nullptr)
    throw std::logic_error("console used before initConsole");
  return *con().backend;
}

// Index of (row, column) in the grid as a linear cell offset; may lie
// outside the grid.
long long cellIndex(int row, int column) {
  return static_cast<long long>(row - 1) * con().state.screenColumns +
         (column - 1);
}

bool inGrid(long long index) {
  return index >= 0 && index < static_cast<long long>(con().grid.size());
}

void loadHighlights(int e0, int e1, int e2, int e3) {
  const ColourPalette& p = con().palette;
  con().highlights = {p[e0], p[e1], p[e2], p[e3]};
}

}  // namespace

const ColourPalette& builtInPalette(PaletteVariant variant) {
  switch (variant) {
    case PaletteVariant::mono:
      return kMonoPalette;
    case PaletteVariant::blackAndWhite:
      return kBlackAndWhitePalette;
    case PaletteVariant::colour:
      break;
  }
  return kColourPalette;
}

void initConsole(ConsoleBackend& backend) {
  Console& c = con();
  c.backend = &backend;
  ScreenState s;
  s.screenRows = static_cast<uint16_t>(std::max(minimumRows, backend.rows()));
  s.screenColumns =
      static_cast<uint16_t>(std::max(minimumColumns, backend.columns()));
  switch (backend.colourSupport()) {
    case ColourSupport::colour:
      s.videoMode = 3;
      s.displayType = 4;
      break;
    case ColourSupport::blackAndWhite:
      s.videoMode = 2;
      s.displayType = 4;
      break;
    case ColourSupport::mono:
      s.videoMode = 7;
      s.displayType = 0;
      break;
  }
  s.videoSegment = s.videoMode == 7 ? 0xB000 : 0xB800;
  if (s.screenRows == 43 || s.screenRows == 50) s.videoMode |= font8x8Flag;
  s.checkSnow = s.displayType == 1;
  c.state = s;
  c.grid.assign(static_cast<std::size_t>(s.screenRows) * s.screenColumns,
                Cell{});
  c.palette = s.videoMode == 7   ? kMonoPalette
              : s.videoMode == 2 ? kBlackAndWhitePalette
                                 : kColourPalette;
  useStandardHighlights();
  c.cursorRow = c.cursorColumn = 1;
  c.unread.reset();
  c.textKeys = false;
  c.budget = std::numeric_limits<std::size_t>::max();
  normalCursor();
}

void shutdownConsole() {
  Console& c = con();
  if (c.backend == nullptr) return;
  normalCursor();
  // A terminal without an alternate screen keeps what it shows last, so the
  // final state (a closed box, a cleared row) must reach it first.
  updateScreen();
  c.backend->suspend();
  c.backend = nullptr;
}

void exitProgram(int code) {
  shutdownConsole();
  std::exit(code);
}

bool consoleActive() { return con().backend != nullptr; }
ConsoleBackend& consoleBackend() { return backendOrThrow(); }
const ScreenState& screenState() { return con().state; }
ColourPalette& colourPalette() { return con().palette; }
const HighlightSet& highlightSet() { return con().highlights; }

void useStandardHighlights() { loadHighlights(5, 7, 2, 1); }
void useKeyBarHighlights() { loadHighlights(5, 7, 2, 18); }
void useChoiceHighlights() { loadHighlights(12, 13, 14, 15); }
void usePanelHighlights() { loadHighlights(19, 20, 21, 22); }

void writeAt(std::string_view text, int row, int column, uint8_t attribute) {
  long long index = cellIndex(row, column);
  for (unsigned char ch : text) {
    if (inGrid(index)) con().grid[index] = Cell{ch, attribute};
    ++index;
  }
}

void writeCoded(std::string_view text, int row, int column,
                const HighlightSet& set) {
  // The stack's bottom entry (code 0, set[0]) is implicit and never popped.
  std::vector<std::pair<uint8_t, uint8_t>> stack;
  uint8_t current = set[0];
  long long index = cellIndex(row, column);
  for (unsigned char ch : text) {
    if (ch >= 1 && ch <= 3) {
      if (!stack.empty() && stack.back().first == ch) {
        stack.pop_back();
        if (stack.empty()) {
          current = set[0];
        } else {
          current = stack.back().second;
          stack.pop_back();
        }
      } else {
        stack.emplace_back(ch, set[ch]);
        current = set[ch];
      }
      continue;
    }
    if (inGrid(index)) con().grid[index] = Cell{ch, current};
    ++index;
  }
}

Cell cellAt(int row, int column) {
  long long index = cellIndex(row, column);
  if (column < 1 || column > con().state.screenColumns || !inGrid(index))
    return Cell{' ', 0};
  return con().grid[index];
}

void putCell(int row, int column, Cell cell) {
  long long index = cellIndex(row, column);
  if (column >= 1 && column <= con().state.screenColumns && inGrid(index))
    con().grid[index] = cell;
}

std::string readAt(int count, int row, int column) {
  std::string out;
  long long index = cellIndex(row, column);
  for (int i = 0; i < count; ++i, ++index)
    out += static_cast<char>(inGrid(index) ? con().grid[index].ch : ' ');
  return out;
}

void cellsToMemory(int row, int column, Cell* destination, int count) {
  long long index = cellIndex(row, column);
  for (int i = 0; i < count; ++i, ++index)
    destination[i] = inGrid(index) ? con().grid[index] : Cell{' ', 0};
}

void cellsFromMemory(const Cell* source, int row, int column, int count) {
  long long index = cellIndex(row, column);
  for (int i = 0; i < count; ++i, ++index)
    if (inGrid(index)) con().grid[index] = source[i];
}

void moveCells(int fromRow, int fromColumn, int toRow, int toColumn,
               int count) {
  if (count <= 0) return;
  std::vector<Cell> run(static_cast<std::size_t>(count));
  cellsToMemory(fromRow, fromColumn, run.data(), count);
  cellsFromMemory(run.data(), toRow, toColumn, count);
}

void setCursorShape(uint8_t start, uint8_t end) {
  con().cursorShape = static_cast<uint16_t>(start << 8 | end);
}

uint16_t cursorShape() { return con().cursorShape; }

void normalCursor() {
  uint16_t mode = con().state.videoMode;
  if (mode & font8x8Flag)
    setCursorShape(5, 7);
  else if (mode == 7)
    setCursorShape(11, 12);
  else
    setCursorShape(6, 7);
}

void hideCursor() { setCursorShape(0x20, 0); }

void placeCursor(int row, int column) {
  con().cursorRow = row;
  con().cursorColumn = column;
}

void updateScreen() {
  Console& c = con();
  if (c.backend == nullptr) return;
  c.backend->show(c.grid.data(), c.state.screenRows, c.state.screenColumns,
                  c.cursorRow, c.cursorColumn, c.cursorShape != 0x2000);
}

KeyEvent readKeyEvent() {
  updateScreen();
  for (;;) {
    KeyEvent key;
    if (std::optional<KeyEvent> kept =
            std::exchange(con().unread, std::nullopt))
      key = *kept;
    else
      key = backendOrThrow().readKey();
    if (con().textKeys || !isTextOnlyKey(key)) return key;
  }
}

void setTextKeys(bool on) {
  Console& c = con();
  c.textKeys = on;
  if (c.backend != nullptr) c.backend->setTextKeys(on);
}

KeyCode readKeyCode() { return keyCodeOf(readKeyEvent()); }

bool keyWaiting() {
  return con().unread.has_value() || backendOrThrow().keyWaiting();
}

void unreadKey(KeyEvent key) { con().unread = key; }

std::size_t largestFreeBlock() { return con().budget; }
void setMemoryBudget(std::size_t bytes) { con().budget = bytes; }
