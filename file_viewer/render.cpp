/*
 * Draws the browser's window row by row from the bytes under its cursor. drawContents resets the
 * cursor and calls drawLine for each window row. drawLine takes the row's marker digit and
 * attribute from the row's start offset, then builds the row as plain text, UTF-8 cells or hex;
 * each builder moves the cursor past the bytes it used. Hex rows already end where the next row
 * starts, while text rows are moved on to the next line start by nextLine. A read failure during a
 * draw that has no recovery point yet is caught here and ends the drawing.
 */
#include "file_viewer/render.h"

#include <algorithm>

#include "console/screen.h"
#include "file_viewer/viewer_colours.h"

uint8_t rowAttribute(const FileBrowser& b, int64_t rowStart) {
  // The hit test comes first, so a hit inside a block still shows as the hit. The block is
  // half-open: a row starting exactly at blockEnd's offset is ordinary text.
  if (rowStart == b.matchPos) return searchHitColours.pick();
  if (b.blockShown && b.blockBegin.offset <= rowStart &&
      rowStart < b.blockEnd.offset)
    return blockColours.pick();
  return textRowColours.pick();
}

int markerAt(const FileBrowser& b, int64_t pos) {
  // The loop never stops early, so the last matching index (the highest marker number) is
  // returned.
  int found = -1;
  for (int i = 0; i < static_cast<int>(b.markers.size()); ++i)
    if (b.markers[i].offset == pos) found = i;
  return found;
}

std::string buildTextRow(FileBrowser& b) {
  std::string row(b.viewWidth, ' ');
  // A cursor already past the last byte gives a blank row and leaves the cursor as it is.
  if (b.curPos > b.lastPos) return row;
  const bool tabs = (b.options & optExpandTabs) != 0;
  // Display columns past colOffset + viewWidth cannot be seen, so the loop stops there and leaves
  // the cursor on the first byte not placed.
  const int64_t limit = static_cast<int64_t>(b.colOffset) + b.viewWidth;
  int64_t c = 1;  // display column of the file line
  while (c <= limit && b.curPos <= b.lastPos) {
    b.fetchByte();
    if (b.isLineEndByte(b.curByte)) break;
    if (b.curByte == 9 && tabs) {
      // A tab at column 2 gives 1/8*8+9 = 9, and one at column 9 gives 8/8*8+9 = 17. Columns
      // skipped this way stay blank.
      c = (c - 1) / 8 * 8 + 9;  // the next stop of the form 8k + 1
    } else {
      // Columns up to colOffset are counted but not stored. Because c never exceeds limit, the
      // index stays within 0..viewWidth-1.
      if (c > b.colOffset)
        row[c - b.colOffset - 1] =
            b.curByte == 26 ? ' ' : static_cast<char>(b.curByte);
      ++c;
    }
    // On a line-end byte the loop breaks before this step, so the cursor stays on that byte.
    b.stepForward();
  }
  return row;
}

std::vector<Cell> buildUtf8TextRow(FileBrowser& b, uint8_t attribute) {
  std::vector<Cell> row(static_cast<std::size_t>(b.viewWidth),
                        Cell{' ', attribute});
  if (b.curPos > b.lastPos) return row;
  const bool tabs = (b.options & optExpandTabs) != 0;
  const int64_t limit = static_cast<int64_t>(b.colOffset) + b.viewWidth;
  int64_t c = 1;         // display column of the file line
  bool after = false;    // a character stands before on the line
  Cell* base = nullptr;  // its cell, when it is visible
  // The row position of display column c, or -1 when it is not visible.
  const auto at = [&](int64_t column) -> int64_t {
    // For example, with colOffset 4, display column 5 lands in cell 0.
    const int64_t p = column - b.colOffset - 1;
    return p >= 0 && p < b.viewWidth ? p : -1;
  };
  const auto put = [&](int64_t column, const Cell& cell) {
    const int64_t p = at(column);
    // base follows the cell just written, or is null when that column is off screen, so later
    // zero-width marks are never joined to an unrelated cell.
    base = p >= 0 ? &row[static_cast<std::size_t>(p)] : nullptr;
    if (base != nullptr) *base = cell;
  };
  while (c <= limit && b.curPos <= b.lastPos) {
    b.fetchByte();
    if (b.isLineEndByte(b.curByte)) break;
    if (b.curByte == 9 && tabs) {
      c = (c - 1) / 8 * 8 + 9;
      after = false;
      base = nullptr;
      b.stepForward();
      continue;
    }
    // A byte below 0x80 stands alone. Other bytes are decoded, and a result of length 1 or less
    // means no valid sequence starts here, so the byte is shown by itself.
    const Utf8Char ch =
        b.curByte < 0x80 ? Utf8Char{b.curByte, 1, false} : b.charAtCursor();
    if (ch.length <= 1) {
      put(c, Cell{b.curByte == 26 ? uint8_t{' '} : b.curByte, attribute});
      ++c;
      b.stepForward();
      after = true;
      continue;
    }
    const int columns = charColumns(ch.code);
    // A zero-width mark after a character takes no column and is joined to that character's cell
    // if it is visible.
    if (columns == 0 && after) {
      if (base != nullptr) joinMark(*base, ch.code);
    } else if (columns == 0) {
      Cell blank = unicodeCell(' ', attribute);
      joinMark(blank, ch.code);
      put(c, blank);
      ++c;
    } else if (columns == 1) {
      put(c, unicodeCell(ch.code, attribute));
      ++c;
    } else {
      // Both halves or nothing: a wide character cut by either edge of the
      // window leaves its visible half blank.
      const int64_t left = at(c), right = at(c + 1);
      // base is cleared so that marks after a cut wide character are dropped rather than joined
      // elsewhere.
      base = nullptr;
      if (left >= 0 && right >= 0) {
        base = &row[static_cast<std::size_t>(left)];
        *base = unicodeCell(ch.code, attribute);
        row[static_cast<std::size_t>(right)] =
            Cell{' ', attribute, wideRightHalf};
      }
      // A wide character takes two columns whether or not it is drawn.
      c += 2;
    }
    after = true;
    b.skipForward(ch.length);
  }
  // Marks right after the last visible character still belong to it.
  while (base != nullptr && b.curPos <= b.lastPos) {
    b.fetchByte();
    if (b.curByte < 0x80) break;
    const Utf8Char ch = b.charAtCursor();
    if (ch.length <= 1 || charColumns(ch.code) != 0) break;
    joinMark(*base, ch.code);
    b.skipForward(ch.length);
  }
  return row;
}

int hexOffsetDigits(const FileBrowser& b) {
  if (b.narrowHex()) return 5;
  // Counts the hex digits of lastPos: 0x100000F gives 7. An empty file clamps to 0, which counts
  // as 1 digit and still gives 6.
  int digits = 1;
  for (uint64_t last = static_cast<uint64_t>(std::max<int64_t>(b.lastPos, 0));
       last >= 16; last >>= 4)
    ++digits;
  return std::max(6, digits);
}

int hexRowLength(const FileBrowser& b) {
  // Each offset digit beyond 6 lengthens the wide row by one column.
  return b.narrowHex() ? narrowHexWidth : wideHexWidth + hexOffsetDigits(b) - 6;
}

std::string buildHexRow(FileBrowser& b) {
  std::string row(b.viewWidth, ' ');
  if (b.curPos > b.lastPos) return row;
  const bool narrow = b.narrowHex();
  const int length = hexRowLength(b);
  const int perRow = narrow ? 8 : 16;
  if (b.colOffset >= length) {
    // Nothing of the row is visible; still move on so that the rows below
    // and bottomPos stay where they belong.
    b.curPos = std::min(b.curPos + perRow, b.lastPos + 1);
    return row;
  }
  static const char digits[] = "0123456789ABCDEF";
  std::string full(length, ' ');
  const int offsetDigits = hexOffsetDigits(b);
  const int extra = narrow ? 0 : offsetDigits - 6;
  uint64_t offset = static_cast<uint64_t>(b.curPos);
  // Written right to left, lowest digit last. offsetDigits covers lastPos, so no digit of any
  // row's offset is lost.
  for (int i = offsetDigits - 1; i >= 0; --i) {
    full[i] = digits[offset & 15];
    offset >>= 4;
  }
  // 0-based columns of byte 0's pair and character
  const int pairColumn = narrow ? 7 : 9 + extra;
  const int charColumn = narrow ? 32 : 59 + extra;
  const bool strip = (b.options & optStripHigh) != 0;
  for (int i = 0; i < perRow && b.curPos <= b.lastPos; ++i) {
    b.fetchByte();
    uint8_t raw = b.rawByte();
    // The pair always shows the stored byte. Only the character column depends on optStripHigh,
    // showing curByte when printable and '.' otherwise.
    full[pairColumn + 3 * i] = digits[raw >> 4];
    full[pairColumn + 3 * i + 1] = digits[raw & 15];
    char shown = static_cast<char>(raw);
    if (strip)
      shown = b.curByte >= 32 && b.curByte <= 126 ? static_cast<char>(b.curByte)
                                                  : '.';
    full[charColumn + i] = shown;
    b.stepForward();
  }
  if (b.colOffset >= b.viewWidth) return row;
  // The window shows the full row from column colOffset on, padded or cut to viewWidth.
  std::string visible = full.substr(b.colOffset);
  visible.resize(b.viewWidth, ' ');
  return visible;
}

void FileBrowser::drawLine(int row) {
  // The start offset is taken before the builders move the cursor.
  const int64_t start = curPos;
  const int marker = markerAt(*this, start);
  const uint8_t attribute = rowAttribute(*this, start);
  if (utf8View && !hexMode()) {
    std::vector<Cell> cells = buildUtf8TextRow(*this, attribute);
    if (marker >= 0 && !cells.empty()) {
      // The marker digit replaces the first cell.
      cells[0] = Cell{static_cast<uint8_t>('0' + marker), markerColours.pick()};
      // The digit hides the first column, half a wide character included.
      if (cells.size() > 1 && isRightHalf(cells[1]))
        cells[1] = Cell{' ', attribute};
    }
    cellsFromMemory(cells.data(), row, x1, static_cast<int>(cells.size()));
    return;
  }
  std::string text = hexMode() ? buildHexRow(*this) : buildTextRow(*this);
  if (marker < 0) {
    writeAt(text, row, x1, attribute);
  } else {
    // The digit takes the first column in marker colours, and the rest of the row starts one
    // column to the right.
    writeAt(std::string(1, static_cast<char>('0' + marker)), row, x1,
            markerColours.pick());
    if (text.size() > 1)
      writeAt(std::string_view(text).substr(1), row, x1 + 1, attribute);
  }
}

uint8_t FileBrowser::clearAttribute() const { return textRowColours.pick(); }

void FileBrowser::drawContents() {
  auto drawRows = [this] {
    viewWidth = x2 - x1 + 1;
    resetCursor();
    for (int row = y1; row <= y2; ++row) {
      // Set before the bottom row is built, so bottomPos is that row's start offset (lastPos + 1
      // when the file ends above it).
      if (row == y2) bottomPos = curPos;
      drawLine(row);
      // Text builders may stop in mid-line, so the cursor is moved on to the next line start. Hex
      // rows need no such step.
      if (!hexMode() && row < y2) nextLine();
    }
  };
  // When a recovery point is already set, no new one is made and a PageReadFailure goes on to the
  // caller.
  if (recoveryPoint > 0) {
    drawRows();
    return;
  }
  // Drawn before the command loop runs: a failed read leaves its error
  // recorded, which keeps browsing from starting.
  RecoveryPoint point(*this);
  // A PageReadFailure caught here stops the drawing, so later rows are not redrawn.
  try {
    drawRows();
  } catch (const PageReadFailure&) {
  }
}
