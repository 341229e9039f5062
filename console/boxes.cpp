/*
 * Draws pop-up boxes on the console grid. openBox copies every cell the box and its shadow will
 * cover into a BoxSave, clears the body, draws a frame and a centred title, and shades the cells
 * to the right and below. closeBox writes those cells back from the same save. The caller must
 * pass closeBox the same rectangle and shadow flag as openBox, because the save is laid out row by
 * row at that width.
 */
#include "console/boxes.h"

#include "console/screen.h"
#include "console/strings.h"

namespace {

// The glyph for each part of a frame. Shadowed boxes take kSingle and the others take kDouble.
struct FrameSet {
  char topLeft, top, topRight, side, bottomLeft, bottom, bottomRight;
};
constexpr FrameSet kSingle = {'\xDA', '\xC4', '\xBF', '\xB3',
                              '\xC0', '\xC4', '\xD9'};
constexpr FrameSet kDouble = {'\xC9', '\xCD', '\xBB', '\xBA',
                              '\xC8', '\xCD', '\xBC'};

}  // namespace

int titleColumns(std::string_view title, TitleText coding) {
  return coding == TitleText::utf8 ? utf8Columns(title)
                                   : static_cast<int>(title.size());
}

void fillArea(int left, int top, int right, int bottom, uint8_t attribute) {
  // A negative width draws nothing, so spaces is never asked for a negative count.
  if (right < left) return;
  for (int row = top; row <= bottom; ++row)
    writeAt(spaces(right - left + 1), row, left, attribute);
}

// Keeps the byte under the cell but sets attribute 0x08. The new Cell has code 0, so a Unicode
// cell falls back to its code page byte.
void shadeCell(int row, int column) {
  putCell(row, column,
          Cell{static_cast<uint8_t>(readAt(1, row, column)[0]), 0x08});
}

bool openBox(BoxSave& save, int left, int top, int right, int bottom,
             std::string_view title, uint8_t bodyAttribute,
             uint8_t frameAttribute, bool framed, bool shadowed,
             TitleText titleText) {
  // The shadow adds two columns on the right and one row below. For example, left 10, right 29,
  // shadowed gives w 22. Long long keeps the product from overflowing int.
  long long w = right - left + 1 + (shadowed ? 2 : 0);
  long long h = bottom - top + 1 + (shadowed ? 1 : 0);
  long long size = w * h * 2;
  // On failure the save is emptied, and closeBox then does nothing.
  if (w <= 0 || h <= 0 ||
      static_cast<unsigned long long>(size) > largestFreeBlock()) {
    save.reset();
    return false;
  }
  save.emplace(static_cast<std::size_t>(w * h));
  for (long long i = 0; i < h; ++i)
    cellsToMemory(top + static_cast<int>(i), left, save->data() + i * w,
                  static_cast<int>(w));

  fillArea(left, top, right, bottom, bodyAttribute);

  const FrameSet& set = shadowed ? kSingle : kDouble;
  // A shadowed frame sits one column in from each side.
  int l = shadowed ? left + 1 : left;
  int r = shadowed ? right - 1 : right;
  std::string titleMark;
  if (framed) {
    writeAt(std::string(1, set.topLeft), top, l, frameAttribute);
    writeAt(repeatChar(set.top, r - l - 1), top, l + 1, frameAttribute);
    writeAt(std::string(1, set.topRight), top, r, frameAttribute);
    for (int row = top + 1; row <= bottom - 1; ++row) {
      writeAt(std::string(1, set.side), row, l,
              shadowed ? frameAttribute : bodyAttribute);
      writeAt(std::string(1, set.side), row, r, bodyAttribute);
    }
    writeAt(std::string(1, set.bottomLeft), bottom, l, frameAttribute);
    writeAt(repeatChar(set.bottom, r - l - 1), bottom, l + 1, bodyAttribute);
    writeAt(std::string(1, set.bottomRight), bottom, r, bodyAttribute);
    titleMark = std::string(1, set.top);
  }
  if (!title.empty()) {
    int n = titleColumns(title, titleText);
    // Integer division truncating toward zero, as the original arithmetic.
    int c = ((r + 1 - l - n) / 2) + l - 1;
    writeAt(titleMark, top, c, frameAttribute);
    if (titleText == TitleText::utf8)
      writeUtf8(title, top, c + 1, frameAttribute);
    else
      writeAt(title, top, c + 1, frameAttribute);
    writeAt(titleMark, top, c + n + 1, frameAttribute);
  }
  if (shadowed) {
    int rows = screenRows(), columns = screenColumns();
    if (bottom < rows) {
      // Caps the shadow row's last column at the screen's last column.
      int m = right > columns - 2 ? columns - 2 : right;
      for (int column = left + 2; column <= m + 2; ++column)
        shadeCell(bottom + 1, column);
    }
    for (int row = top + 1; row <= bottom; ++row) {
      if (right < columns) shadeCell(row, right + 1);
      if (right < columns - 1) shadeCell(row, right + 2);
    }
  }
  return true;
}

void closeBox(BoxSave& save, int left, int top, int right, int bottom,
              bool shadowed) {
  if (!save) return;
  if (shadowed) {
    right += 2;
    bottom += 1;
  }
  // Must match openBox's width, or the rows are restored skewed.
  int w = right - left + 1;
  for (int row = top; row <= bottom; ++row)
    cellsFromMemory(save->data() + static_cast<std::size_t>(row - top) * w, row,
                    left, w);
  save.reset();
}

void warningTone() {
  if (consoleActive()) consoleBackend().tone(220, 100);
}

void errorBeep() {
  if (consoleActive()) {
    consoleBackend().tone(900, 25);
    consoleBackend().tone(750, 25);
  }
}
