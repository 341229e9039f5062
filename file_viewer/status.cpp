/*
 * Draws the viewer's screen frame: the status line on row 1, the key bar on the last row, the help
 * box, a one-line error prompt and a boxed fatal error. The status line is built in two passes.
 * statusLineText lays out 80 plain characters, leaving the name blank if it holds UTF-8
 * characters, then statusNameCells writes the name as cells from column 2. Strings for writeCoded
 * carry switch bytes 1 and 2, which pick attributes from a HighlightSet. The help box, the error
 * line and the error box each wait for one key before returning.
 */
#include "file_viewer/status.h"

#include <algorithm>

#include "console/boxes.h"
#include "file_viewer/file_browser.h"
#include "file_viewer/stdin_spool.h"
#include "console/strings.h"
#include "console/unicode.h"
#include "file_viewer/viewer_colours.h"

namespace {

// Colours that follow the screen mode the program started in.
bool monoAtStart() { return screenState().videoMode == 7; }

constexpr int statusWidth = 80;
constexpr std::size_t nameWidth = 12;
// Also placed when a name is cut, so that the shown name is exactly nameWidth columns wide.
constexpr char cutMark = '\xAF';  // the code page's "»"

// Byte 1 switches to the first highlight and back, byte 2 to the second.
constexpr const char* helpLines[10] = {
    " \x01"
    "F1\x01"
    "This help screen                   \x01"
    "Left/Right\x01"
    "Left/Right 1/2 screen",
    " \x01"
    "F2\x01"
    "Toggle stripping hi bits from file  \x01"
    "PgUp\x01/\x01"
    "PgDn\x01"
    "Up/Down one screen",
    " \x01"
    "F3\x01"
    "Toggle tab expansion in file         \x01"
    "Home\x01/\x01"
    "End\x01"
    "Begin/End of file",
    " \x01"
    "F4\x01"
    "Find text in the file \x02^Z\x02          \x01^PgUp\x01/\x01^PgDn\x01"
    "Top/Bottom of file",
    " \x01"
    "F5\x01"
    "Print defined block to LPT1        \x01^Home\x01/\x01^End\x01"
    "Left/Right column",
    " \x01"
    "F6\x01"
    "Toggle hex mode file viewing     \x01^Left\x01/\x01^Right\x01"
    "Left/Right one screen",
    " \x01"
    "F7\x01"
    "Define block beginning                     \x02^L\x02Next find \x01\x92"
    "Z\x01",
    " \x01"
    "F8\x01"
    "Define block end",
    " \x01"
    "F9\x01"
    "Toggle display of defined block         Most \x01WordStar movement "
    "keys\x01",
    "\x01"
    "F10\x01Quit Lumvex back to Korvane             are are also available.",
};

uint8_t statusAttribute() { return statusLineColours.pick(); }

// True when some bytes of text form a multi-byte UTF-8 character.
bool holdsUtf8Character(std::string_view text) {
  // Read as unsigned bytes so that the 0x80 test sees high bytes; only those can start a
  // multi-byte sequence, and a decode length above 1 marks a real one.
  auto bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (std::size_t at = 0; at < text.size(); ++at)
    if (bytes[at] >= 0x80 &&
        decodeUtf8(bytes + at, text.size() - at).length > 1)
      return true;
  return false;
}

// The status line upper-cases names by the ASCII rule only.
const std::array<uint8_t, 256>& asciiUpper() {
  // Built once, on first call. Bytes 0x80 and above map to themselves, so code page glyphs are
  // never shifted.
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
      t[i] = static_cast<uint8_t>(i >= 'a' && i <= 'z' ? i - 0x20 : i);
    return t;
  }();
  return table;
}

}  // namespace

std::string usageText() {
  std::string text(productBanner);
  text += "\n PURPOSE \xDA ";
  text += productPurpose;
  text += "\n  SYNTAX \xDA LVX FILENAME\n";
  return text;
}

HighlightSet keyBarHighlights() {
  if (monoAtStart()) return {0x70, 0x0F, 0x07, 0x07};
  return {0x70, 0x74, 0x07, 0x07};
}

HighlightSet helpHighlights() {
  if (monoAtStart()) return {0x70, 0x0F, 0x0F, 0x0F};
  return {0x20, 0x24, 0x2B, 0x2A};
}

std::string keyBarText() {
  static const char* const entries[10][2] = {
      {"F1", "Help  "}, {"F2", "Strip "}, {"F3", "Tabs  "}, {"F4", "Find  "},
      {"F5", "PrintB"}, {"F6", "Hex   "}, {"F7", "BeginB"}, {"F8", "EndB  "},
      {"F9", "HideB "}, {"F10", "Quit "}};
  std::string text;
  // Each key name sits between a pair of byte 1 switches so that it takes the second attribute.
  // Every entry is 8 visible characters, so the 10 entries fill 80 columns.
  for (const auto& entry : entries) {
    text += '\x01';
    text += entry[0];
    text += '\x01';
    text += entry[1];
  }
  return text;
}

std::string statusLineText(const FileBrowser& b, std::string_view fileName) {
  std::string line(statusWidth, ' ');
  // The labels cover columns 44 to 47 and 55 to 58, so the values put at 48 and 59 follow them
  // directly.
  line.replace(43, 4, "Col:");
  line.replace(54, 4, "Row:");
  const auto put = [&line](int column, const std::string& value) {
    // The column is 1-based, and the length is clipped to what is left of the line, so a value
    // never grows it past 80.
    const std::size_t at = static_cast<std::size_t>(column - 1);
    line.replace(at, std::min(value.size(), line.size() - at), value, 0,
                 std::min(value.size(), line.size() - at));
  };
  // The name has columns 2 to 13, so that a blank always stands before the
  // percentage; a longer name is cut and ends in a mark that says so.
  std::string name = fileName == stdinName ? std::string(fileName)
                                           : upperCase(pathPart(2, fileName));
  // Tested on the whole name, before any cut, so that the choice matches statusNameCells, which
  // also starts from the whole name.
  const bool characters = holdsUtf8Character(name);
  // A 16-character name keeps its first 11 characters, and the mark makes 12.
  if (name.size() > nameWidth) name = name.substr(0, nameWidth - 1) + cutMark;
  if (!characters) put(2, name);
  // lastPos is the last offset, so lastPos 199 gives size 200, and topPos 50 shows 25%. A size of
  // 0 or less shows 0% rather than dividing.
  const int64_t size = b.lastPos + 1;
  put(15, numberText(size > 0 ? 100 * b.topPos / size : 0) + "%");
  // colOffset counts from zero, so it is shown plus one; topLine is shown as it is.
  put(48, numberText(b.colOffset + 1));
  put(59, numberText(b.topLine));
  if (b.utf8View && !b.hexMode()) put(36, "UTF-8");
  return line;
}

std::vector<Cell> statusNameCells(std::string_view fileName,
                                  uint8_t attribute) {
  CellRun run(attribute);
  if (fileName == stdinName) {  // shown as it is, never upper-cased
    run.addUtf8(fileName);
    return run.cells;
  }
  const std::string name = pathPart(2, fileName);
  auto bytes = reinterpret_cast<const uint8_t*>(name.data());
  for (std::size_t at = 0; at < name.size();) {
    const Utf8Char ch = decodeUtf8(bytes + at, name.size() - at);
    // Covers ASCII and bytes that do not decode, so each of them is upper-cased by the ASCII table
    // and kept as a single byte.
    if (ch.length <= 1) {
      run.addByte(asciiUpper()[bytes[at]]);
      ++at;
      continue;
    }
    // One character at a time, so that bytes outside UTF-8 never join
    // the upper-cased text into new sequences.
    const std::string upper = upperCaseUtf8(
        name.substr(at, static_cast<std::size_t>(ch.length)), asciiUpper());
    run.addChar(decodeUtf8(upper).code);
    at += static_cast<std::size_t>(ch.length);
  }
  std::vector<Cell>& cells = run.cells;
  if (cells.size() > nameWidth) {
    // Half a wide character does not stay before the mark.
    const bool cutInHalf = isRightHalf(cells[nameWidth - 1]);
    cells.resize(nameWidth - 1);
    if (cutInHalf) cells.back() = Cell{' ', attribute};
    cells.push_back(Cell{static_cast<uint8_t>(cutMark), attribute});
  }
  return cells;
}

void drawKeyBar() {
  writeCoded(keyBarText(), screenRows(), 1, keyBarHighlights());
}

void drawStatusLine(const FileBrowser& b, std::string_view fileName) {
  // The plain line goes first and the name cells then overwrite it from column 2, which fills the
  // blank left for UTF-8 names.
  writeAt(statusLineText(b, fileName), 1, 1, statusAttribute());
  const std::vector<Cell> name = statusNameCells(fileName, statusAttribute());
  cellsFromMemory(name.data(), 1, 2, static_cast<int>(name.size()));
  if (b.workingState != workingIdle)
    writeAt("Working...", 1, 71,
            static_cast<uint8_t>(statusAttribute() + 0x80));
  drawKeyBar();
}

void clearStatusRow() {
  writeAt(spaces(screenColumns()), 1, 1, statusAttribute());
}

void showErrorLine(std::string_view message) {
  // Saved so that the caller's cursor shape comes back after normalCursor; the high and low bytes
  // are split again when it is restored.
  const uint16_t shape = cursorShape();
  // Blanks the whole row first so that no longer status text is left after the message.
  clearStatusRow();
  std::string text = " ";
  text += message;
  text += "; press any key...";
  writeAt(text, 1, 1, statusAttribute());
  normalCursor();
  placeCursor(1, static_cast<int>(text.size()) + 1);
  readKeyEvent();
  setCursorShape(static_cast<uint8_t>(shape >> 8),
                 static_cast<uint8_t>(shape & 0xFF));
  placeCursor(1, 1);
}

std::string textViewHelpLine(bool utf8View) {
  std::string line =
      " \x01"
      "Alt-U\x01"
      "Toggle text view UTF-8/CP437          Text view: \x02";
  line += utf8View ? "UTF-8" : "CP437";
  line += '\x02';
  return line;
}

void showViewerHelp(bool utf8View) {
  const int h = screenRows();
  const bool mono = monoAtStart();
  // With 25 rows the box spans rows 5 to 20, the purpose is on row 6, the ten help lines are on
  // rows 8 to 17 and the text view line is on row 19.
  const int top = h / 2 - 7, bottom = h / 2 + 8;
  BoxSave save;
  const std::string title = " " + std::string(productBanner) + " ";
  if (openBox(save, 3, top, 78, bottom, title, mono ? 0x70 : 0x2A,
              mono ? 0x70 : 0x20, true, true)) {
    const HighlightSet set = helpHighlights();
    writeCoded(productPurpose, h / 2 - 6, 20, set);
    for (int i = 0; i < 10; ++i)
      writeCoded(helpLines[i], h / 2 - 4 + i, 6, set);
    writeCoded(textViewHelpLine(utf8View), h / 2 + 7, 6, set);
    readKeyEvent();
    closeBox(save, 3, top, 78, bottom, true);
  } else {
    // Sounds only when openBox reports failure, and then nothing waits for a key.
    warningTone();
  }
}

void fatalErrorBox(std::string_view message) {
  warningTone();
  const bool mono = monoAtStart();
  // The box is the message plus 5 columns, centred in 80: a 20-character message gives columns 27
  // to 52, with the text at 30 on the middle row.
  const int w = static_cast<int>(message.size()) + 5;
  const int left = (statusWidth - w) / 2;
  BoxSave save;
  openBox(save, left, 20, left + w, 22, " Error ", mono ? 0x07 : 0x4C,
          mono ? 0x07 : 0x40, true, true);
  writeAt(message, 21, left + 3, mono ? 0x07 : 0x40);
  readKeyEvent();
  closeBox(save, left, 20, left + w, 22, true);
  normalCursor();
}
