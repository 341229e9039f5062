/*
 * Keeps the console as one static object, made on first use, that holds the cell grid, palette,
 * highlight set, cursor, a key that was put back and the memory budget. The screen functions read
 * or change that object. Writers turn a 1-based row and column into a linear index that runs on
 * across rows, and they drop cells outside the grid. Nothing reaches the terminal until
 * updateScreen, which readKeyEvent and shutdownConsole call. Functions that go through
 * backendOrThrow throw before initConsole and after shutdownConsole; updateScreen and
 * shutdownConsole just return then.
 */
#include "console/screen.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "console/keys.h"
#include "console/unicode.h"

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
  // Rebuilt by updateScreen only when some cell holds a Unicode code; otherwise the grid itself is
  // passed to the backend.
  std::vector<Cell> shown;  // the grid as shown, when it holds Unicode cells
  ColourPalette palette = kColourPalette;
  HighlightSet highlights{};
  uint16_t cursorShape = 0x0607;
  int cursorRow = 1, cursorColumn = 1;
  // A key put back by unreadKey. readKeyEvent and keyWaiting check it before asking the backend.
  std::optional<KeyEvent> unread;
  bool textKeys = false;
  // Reported by largestFreeBlock. Unlimited until setMemoryBudget changes it, and initConsole sets
  // it back to unlimited.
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
  // Worked example with 80 columns: row 3, column 79 gives 2*80+78 = 238. Column 81 of row 1 gives
  // 80, the first cell of row 2, which is how writers run on across rows.
  return static_cast<long long>(row - 1) * con().state.screenColumns +
         (column - 1);
}

bool inGrid(long long index) {
  return index >= 0 && index < static_cast<long long>(con().grid.size());
}

// The column (0-based) of a grid index, also for indexes before the grid.
long long columnOf(long long index) {
  const long long columns = con().state.screenColumns;
  // The double modulo keeps negative indexes in range: with 80 columns, -1 % 80 is -1, +80 gives
  // 79, and %80 gives 79.
  return ((index % columns) + columns) % columns;
}

bool isWideCharacter(const Cell& cell) {
  // A right half and a code page cell (code 0) never count as the left half of a pair, even when
  // their character would be two columns wide.
  return cell.code != 0 && cell.code != wideRightHalf &&
         charColumns(cell.code) == 2;
}

// What the cell at index shows. A half of a wide character whose other
// half is gone (written over, or a pair that would cross a row's end)
// shows as a blank, so that no half character ever reaches the screen. The
// grid keeps the half itself: a box closed over the other half brings the
// whole character back.
Cell shownCell(long long index) {
  const std::vector<Cell>& grid = con().grid;
  const Cell& cell = grid[index];
  if (cell.code == 0) return cell;
  bool whole = true;
  if (cell.code == wideRightHalf) {
    // A right half at column 0 is always lone, because its left half would sit at the end of the
    // row above.
    whole = columnOf(index) != 0 && isWideCharacter(grid[index - 1]);
  } else if (charColumns(cell.code) == 2) {
    const long long last = con().state.screenColumns - 1;
    // A left half on the last column, or at the end of the grid, has no right half beside it on
    // the same row, so it shows as a blank.
    whole = columnOf(index) != last && inGrid(index + 1) &&
            grid[index + 1].code == wideRightHalf;
  }
  // The blank keeps the cell's attribute, so only the glyph changes on screen.
  return whole ? cell : Cell{' ', cell.attr};
}

void loadHighlights(int e0, int e1, int e2, int e3) {
  const ColourPalette& p = con().palette;
  // The four numbers are palette entries. The standard set 5, 7, 2, 1 takes 0x78, 0x70, 0x1B, 0x17
  // from the colour palette.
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
  // Both sizes are raised to minimumRows and minimumColumns, so a 10 by 40 terminal still gets a
  // 24 by 80 grid.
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
  // The flag is OR'd into the mode, so a 43-row mono screen becomes 7|0x100. The palette choice
  // below then no longer equals 7 and picks the colour palette.
  if (s.screenRows == 43 || s.screenRows == 50) s.videoMode |= font8x8Flag;
  s.checkSnow = s.displayType == 1;
  c.state = s;
  c.grid.assign(static_cast<std::size_t>(s.screenRows) * s.screenColumns,
                Cell{});
  c.palette = s.videoMode == 7   ? kMonoPalette
              : s.videoMode == 2 ? kBlackAndWhitePalette
                                 : kColourPalette;
  // Reset here because the previous set was taken from whatever palette was active before.
  useStandardHighlights();
  c.cursorRow = c.cursorColumn = 1;
  c.unread.reset();
  c.textKeys = false;
  c.budget = std::numeric_limits<std::size_t>::max();
  // Runs after state is set, since the shape depends on the video mode just chosen.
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
  // Clearing the pointer makes consoleActive false and turns later updateScreen and
  // shutdownConsole calls into no-ops.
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
  const long long first = cellIndex(row, column);
  long long index = first;
  for (unsigned char ch : text) {
    // Writing runs on across rows through the linear index; cells before the first or after the
    // last are skipped, but the index still advances.
    if (inGrid(index)) con().grid[index] = Cell{ch, attribute};
    ++index;
  }
}

void writeCoded(std::string_view text, int row, int column,
                const HighlightSet& set) {
  // The stack's bottom entry (code 0, set[0]) is implicit and never popped.
  std::vector<std::pair<uint8_t, uint8_t>> stack;
  // Codes 1 to 3 switch to set[1] to set[3]; any other byte, zero included, is drawn in the
  // current attribute.
  uint8_t current = set[0];
  const long long first = cellIndex(row, column);
  long long index = first;
  for (unsigned char ch : text) {
    if (ch >= 1 && ch <= 3) {
      // A code equal to the one on top closes it and also drops the entry below. Worked example
      // for \x01A\x02B\x02C\x01D: A is drawn in set[1], B in set[2]; the second \x02 pops both
      // entries and restores set[1] for C; the stack is then empty, so \x01 opens set[1] again for
      // D.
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
      // Codes take no cell, so the index does not move.
      continue;
    }
    if (inGrid(index)) con().grid[index] = Cell{ch, current};
    ++index;
  }
}

Cell cellAt(int row, int column) {
  long long index = cellIndex(row, column);
  // The column check keeps column 81 from reading the next row's first cell, unlike writeAt, which
  // runs on.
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
  const long long first = cellIndex(row, column);
  long long index = first;
  for (int i = 0; i < count; ++i, ++index)
    if (inGrid(index)) con().grid[index] = source[i];
}

Cell unicodeCell(char32_t code, uint8_t attribute) {
  Cell cell;
  const int byte = unicodeToCp437(code);
  // A character with no code page glyph keeps '?' as its byte for readers that use ch, such as
  // readAt.
  cell.ch = byte >= 0 ? static_cast<uint8_t>(byte) : '?';
  cell.attr = attribute;
  cell.code = code;
  return cell;
}

bool joinMark(Cell& cell, char32_t mark) {
  // A code page cell first becomes the Unicode cell of its glyph, so the mark has a character to
  // join.
  if (cell.code == 0) cell.code = cp437ToUnicode(cell.ch);
  // Marks fill the first empty slot; when every slot is full the mark is dropped and false is
  // returned, leaving the cell unchanged.
  for (char32_t& slot : cell.marks) {
    if (slot == 0) {
      slot = mark;
      return true;
    }
  }
  return false;
}

std::string cellText(const Cell& cell) {
  std::string out;
  // The right half prints nothing, because its text was already written with the left half.
  if (cell.code == wideRightHalf) return out;
  if (cell.code == 0) {
    appendCp437AsUtf8(out, cell.ch);
    return out;
  }
  appendUtf8(out, cell.code);
  for (char32_t mark : cell.marks)
    if (mark != 0) appendUtf8(out, mark);
  return out;
}

std::string screenText(int count, int row, int column) {
  std::string out;
  long long index = cellIndex(row, column);
  for (int i = 0; i < count; ++i, ++index)
    out += inGrid(index) ? cellText(shownCell(index)) : std::string(" ");
  return out;
}

void CellRun::addByte(uint8_t byte) { cells.push_back(Cell{byte, attribute}); }

void CellRun::addChar(char32_t code) {
  // Every ASCII code goes through addByte, so its cell stays a plain code page cell with code 0.
  if (code < 0x80) {
    addByte(static_cast<uint8_t>(code));
    return;
  }
  switch (charColumns(code)) {
    case 2:
      cells.push_back(unicodeCell(code, attribute));
      cells.push_back(Cell{' ', attribute, wideRightHalf});
      break;
    case 0:
      // A mark with no character before it stands on a blank of its own.
      if (cells.empty()) cells.push_back(unicodeCell(' ', attribute));
      // When the last cell is a right half, the mark joins the left half two cells back, so the
      // mark stays with the whole character.
      joinMark(cells.size() >= 2 && isRightHalf(cells.back())
                   ? cells[cells.size() - 2]
                   : cells.back(),
               code);
      break;
    default:
      cells.push_back(unicodeCell(code, attribute));
      break;
  }
}

void CellRun::addUtf8(std::string_view text) {
  auto bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    const Utf8Char c = decodeUtf8(bytes + at, text.size() - at);
    // A decode of one byte or less is kept as a single glyph. An invalid byte therefore moves on
    // by exactly one, and decoding starts again at the next byte.
    if (c.length <= 1) {
      addByte(bytes[at]);
      at += 1;
    } else {
      addChar(c.code);
      at += static_cast<std::size_t>(c.length);
    }
  }
}

int writeUtf8(std::string_view text, int row, int column, uint8_t attribute) {
  CellRun run(attribute);
  run.addUtf8(text);
  const long long last = con().state.screenColumns - 1;
  const long long first = cellIndex(row, column);
  long long index = first;
  std::vector<Cell>& grid = con().grid;
  for (std::size_t k = 0; k < run.cells.size(); ++k, ++index) {
    const bool wide = k + 1 < run.cells.size() && isRightHalf(run.cells[k + 1]);
    // A pair whose left half would land on the last column gets a blank there and starts on the
    // next row. Worked example: "a日" at row 1, column 79 puts a at 79, a blank at 80 and 日 at row
    // 2, columns 1 and 2, and returns 4.
    if (wide && columnOf(index) == last) {
      if (inGrid(index)) grid[index] = Cell{' ', attribute};
      ++index;
    }
    if (inGrid(index)) grid[index] = run.cells[k];
  }
  // The count includes any blank added at a row's end, so it can exceed utf8Columns for the same
  // text.
  return static_cast<int>(index - first);
}

int utf8Columns(std::string_view text) {
  CellRun run(0);
  run.addUtf8(text);
  // Counts cells as laid out on one row, without the blank that writeUtf8 adds at a row's end.
  return static_cast<int>(run.cells.size());
}

void moveCells(int fromRow, int fromColumn, int toRow, int toColumn,
               int count) {
  if (count <= 0) return;
  // Copying through a separate buffer reads every source cell before any is written, which keeps
  // overlapping runs correct: "abcdef" moved 4 cells right by 2 gives "ababcd".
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
  // Worked values: an 8x8 font gives 0x0507, mode 7 gives 0x0B0C, and every other mode gives
  // 0x0607.
  if (mode & font8x8Flag)
    setCursorShape(5, 7);
  else if (mode == 7)
    setCursorShape(11, 12);
  else
    setCursorShape(6, 7);
}

// 0x2000 is the one shape updateScreen treats as an invisible cursor.
void hideCursor() { setCursorShape(0x20, 0); }

void placeCursor(int row, int column) {
  con().cursorRow = row;
  con().cursorColumn = column;
}

void updateScreen() {
  Console& c = con();
  if (c.backend == nullptr) return;
  const Cell* cells = c.grid.data();
  // Only a grid with Unicode cells can hold half a wide character.
  if (std::any_of(c.grid.begin(), c.grid.end(),
                  [](const Cell& cell) { return cell.code != 0; })) {
    c.shown.resize(c.grid.size());
    for (std::size_t i = 0; i < c.grid.size(); ++i)
      c.shown[i] = shownCell(static_cast<long long>(i));
    cells = c.shown.data();
  }
  c.backend->show(cells, c.state.screenRows, c.state.screenColumns, c.cursorRow,
                  c.cursorColumn, c.cursorShape != 0x2000);
}

KeyEvent readKeyEvent() {
  updateScreen();
  for (;;) {
    KeyEvent key;
    // The kept key is taken and cleared in one step, so it is returned only once.
    if (std::optional<KeyEvent> kept =
            std::exchange(con().unread, std::nullopt))
      key = *kept;
    else
      key = backendOrThrow().readKey();
    // Text-only keys are thrown away and the loop reads again unless setTextKeys turned them on.
    if (con().textKeys || !isTextOnlyKey(key)) return key;
  }
}

void setTextKeys(bool on) {
  Console& c = con();
  c.textKeys = on;
  if (c.backend != nullptr) c.backend->setTextKeys(on);
}

KeyCode readKeyCode() { return keyCodeOf(readKeyEvent()); }

void setResizeKeys(bool on) { backendOrThrow().setResizeKeys(on); }

bool followTerminalSize() {
  Console& c = con();
  ConsoleBackend& backend = backendOrThrow();
  const int rows = std::max(minimumRows, backend.rows());
  const int columns = std::max(minimumColumns, backend.columns());
  const int oldRows = c.state.screenRows, oldColumns = c.state.screenColumns;
  // When the size is unchanged the grid is left alone, and the false result tells the caller
  // nothing moved.
  if (rows == oldRows && columns == oldColumns) return false;
  std::vector<Cell> grid(static_cast<std::size_t>(rows) * columns, Cell{});
  // Only the top-left rectangle that both sizes share is copied row by row, so each kept cell
  // stays at its row and column; new cells start blank.
  for (int r = 0; r < std::min(rows, oldRows); ++r)
    std::copy_n(c.grid.begin() + static_cast<std::ptrdiff_t>(r) * oldColumns,
                std::min(columns, oldColumns),
                grid.begin() + static_cast<std::ptrdiff_t>(r) * columns);
  c.grid = std::move(grid);
  c.state.screenRows = static_cast<uint16_t>(rows);
  c.state.screenColumns = static_cast<uint16_t>(columns);
  // The cursor is clamped so it stays inside a grid that shrank.
  c.cursorRow = std::min(c.cursorRow, rows);
  c.cursorColumn = std::min(c.cursorColumn, columns);
  return true;
}

bool keyWaiting() {
  // A key put back counts as waiting without asking the backend.
  return con().unread.has_value() || backendOrThrow().keyWaiting();
}

void unreadKey(KeyEvent key) { con().unread = key; }

std::size_t largestFreeBlock() { return con().budget; }
void setMemoryBudget(std::size_t bytes) { con().budget = bytes; }
