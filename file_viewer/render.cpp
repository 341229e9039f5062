#include "file_viewer/render.h"

#include <algorithm>

#include "console/screen.h"
#include "file_viewer/viewer_colours.h"

uint8_t rowAttribute(const FileBrowser& b, int64_t rowStart) {
  if (rowStart == b.matchPos) return searchHitColours.pick();
  if (b.blockShown && b.blockBegin.offset <= rowStart &&
      rowStart < b.blockEnd.offset)
    return blockColours.pick();
  return textRowColours.pick();
}

int markerAt(const FileBrowser& b, int64_t pos) {
  int found = -1;
  for (int i = 0; i < static_cast<int>(b.markers.size()); ++i)
    if (b.markers[i].offset == pos) found = i;
  return found;
}

std::string buildTextRow(FileBrowser& b) {
  std::string row(b.viewWidth, ' ');
  if (b.curPos > b.lastPos) return row;
  const bool tabs = (b.options & optExpandTabs) != 0;
  const int64_t limit = static_cast<int64_t>(b.colOffset) + b.viewWidth;
  int64_t c = 1;  // display column of the file line
  while (c <= limit && b.curPos <= b.lastPos) {
    b.fetchByte();
    if (b.isLineEndByte(b.curByte)) break;
    if (b.curByte == 9 && tabs) {
      c = (c - 1) / 8 * 8 + 9;  // the next stop of the form 8k + 1
    } else {
      if (c > b.colOffset)
        row[c - b.colOffset - 1] =
            b.curByte == 26 ? ' ' : static_cast<char>(b.curByte);
      ++c;
    }
    b.stepForward();
  }
  return row;
}

int hexOffsetDigits(const FileBrowser& b) {
  if (b.narrowHex()) return 5;
  int digits = 1;
  for (uint64_t last = static_cast<uint64_t>(std::max<int64_t>(b.lastPos, 0));
       last >= 16; last >>= 4)
    ++digits;
  return std::max(6, digits);
}

int hexRowLength(const FileBrowser& b) {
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
  std::string visible = full.substr(b.colOffset);
  visible.resize(b.viewWidth, ' ');
  return visible;
}

void FileBrowser::drawLine(int row) {
  const int64_t start = curPos;
  const int marker = markerAt(*this, start);
  const uint8_t attribute = rowAttribute(*this, start);
  std::string text = hexMode() ? buildHexRow(*this) : buildTextRow(*this);
  if (marker < 0) {
    writeAt(text, row, x1, attribute);
  } else {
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
      if (row == y2) bottomPos = curPos;
      drawLine(row);
      if (!hexMode() && row < y2) nextLine();
    }
  };
  if (recoveryPoint > 0) {
    drawRows();
    return;
  }
  // Drawn before the command loop runs: a failed read leaves its error
  // recorded, which keeps browsing from starting.
  RecoveryPoint point(*this);
  try {
    drawRows();
  } catch (const PageReadFailure&) {
  }
}
