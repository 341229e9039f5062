/*
 * Shows the archive's entries in a framed box and runs its key loop until a key ends it, then
 * hands the chosen member and that key to the operation it names. showEntryList opens the box at
 * the size listGeometryOf derives from the screen; runEntryListLoop keeps a Highlight of entry and
 * window row that the movement helpers change freely and placeWindow brings back into range before
 * each draw. ListLoop remembers what is on screen so only changed rows are redrawn. Typed letters
 * spell out a name prefix instead of acting as keys, and a terminal resize rebuilds the box on the
 * same entry.
 */
#include "archive_viewer/entry_list.h"

#include <algorithm>

#include "archive_viewer/aky_colours.h"
#include "archive_viewer/entry_table.h"
#include "archive_viewer/messages.h"
#include "archive_viewer/operations.h"
#include "archive_viewer/profiles.h"
#include "archive_viewer/setup_screen.h"
#include "archive_viewer/temp_dir.h"
#include "console/boxes.h"
#include "console/cp437.h"
#include "console/screen.h"
#include "console/strings.h"
#include "console/unicode.h"

namespace {

constexpr char ruleChar = '\xB3';  // "│"

constexpr char32_t cutMark = U'\u2026';  // "…"

std::string kindLabel(const AkyState& state) {
  // The nesting level from context.level follows the format label as one digit.
  return formatLabel(state) + static_cast<char>('0' + state.context.level);
}

std::string listTitle(const AkyState& state, const ListGeometry& g) {
  std::string name = upperCase(pathPart(2, state.context.archivePath));
  const std::string dots = state.table.listingTruncated ? ".." : "";
  // Keep the title clear of the entry count and the kind label on the same
  // edge; an 8.3 name always fits.
  const int room = g.width - 8 - static_cast<int>(kindLabel(state).size()) -
                   static_cast<int>(dots.size());
  if (static_cast<int>(name.size()) > room && room >= 2)
    name = fitWidth(name, room);
  return " " + name + dots + " ";
}

const std::string keyLine = std::string("\x03") + "F1" + "\x01" + "Help " +
                            "\x03" + "F2" + "\x01" + "Extract" + "\x03" + "F3" +
                            "\x01" + "View " + "\x03" + "F8" + "\x01" +
                            "Delete" + "\x03" + "F10" + "\x01" + "Quit";

void drawFrame(const AkyState& state, const ListGeometry& g) {
  // The count sits on the top edge just right of the corner; the label ends one column before the
  // right edge at left + width.
  writeAt(numberText(state.table.entryCount), g.top, g.left + 1,
          labelColours.pick());
  const std::string label = kindLabel(state);
  writeAt(label, g.top, g.left + g.width - static_cast<int>(label.size()),
          labelColours.pick());
  // The key line is written under the key-bar highlight set, and the standard set is restored
  // right after it.
  useKeyBarHighlights();
  writeCoded(keyLine, g.top + g.height, g.left + g.shift);
  useStandardHighlights();
  const std::string rule(1, ruleChar);
  // The rules at columns 13, 22 and 31 shift right by the extra columns of a wider screen and by
  // the shift, on every list row.
  for (int row = g.top + 1; row <= g.top + g.rows; ++row)
    for (int column : {13, 22, 31})
      writeAt(rule, row, g.left + column + g.extra + g.shift,
              textColours.pick());
}

void drawEntry(const AkyState& state, const ListGeometry& g, int entry,
               int windowRow, bool highlighted) {
  // Entries outside 1..entryCount draw nothing, so an empty list's entry 1 leaves the box as it
  // is.
  if (entry < 1 || entry > state.table.entryCount) return;
  const ArchiveEntry& e = state.table.entries[entry - 1];
  const uint8_t attribute = rowAttribute(state, e, highlighted);
  CellRun run(attribute);
  if (!state.hostMode) run.addByte(' ');
  // nameFieldOf supplies the name field at 12 + extra cells, in place of the line's first 12
  // bytes; the rest of the line follows byte for byte from offset 12.
  for (const ShownChar& c : nameFieldOf(e, 12 + g.extra))
    if (c.code != 0)
      run.addChar(c.code);
    else
      run.addByte(c.byte);
  for (std::size_t i = 12; i < e.line.size(); ++i)
    run.addByte(static_cast<uint8_t>(e.line[i]));
  const auto cells = static_cast<std::size_t>(g.rowCells());
  while (run.cells.size() < cells) run.addByte(' ');
  // Padding and then cutting makes the run exactly rowCells() wide whatever the line's length.
  run.cells.resize(cells);
  // The tag mark takes the name's ninth place, which is blank in every
  // name of eight characters or fewer; untagged, the name shows through.
  if (e.tagged)
    run.cells[static_cast<size_t>(g.shift + 9 - 2)] =
        Cell{static_cast<uint8_t>(ruleChar), attribute};
  cellsFromMemory(run.cells.data(), g.top + windowRow, g.left + 2,
                  g.rowCells());
}

// The highlighted member's whole stored name on the line below the box.
void drawNameLine(const AkyState& state, const ListGeometry& g, int entry) {
  // A geometry with no room for the name line leaves it out.
  if (g.nameRow < 1 || g.nameWidth < 1) return;
  CellRun run(textColours.pick());
  if (entry >= 1 && entry <= state.table.entryCount) {
    const ArchiveEntry& e = state.table.entries[entry - 1];
    // A name wider than nameWidth is cut in the middle around cutMark, which takes one cell.
    const ShownText name = cutInMiddle(
        shownText(memberNameOf(e), e.utf8Name), g.nameWidth,
        ShownText{ShownChar{cutMark, '.', 1}});
    for (const ShownChar& c : name)
      if (c.code != 0)
        run.addChar(c.code);
      else
        run.addByte(c.byte);
  }
  const auto cells = static_cast<std::size_t>(g.nameWidth);
  while (run.cells.size() < cells) run.addByte(' ');
  run.cells.resize(cells);
  cellsFromMemory(run.cells.data(), g.nameRow, g.nameLeft, g.nameWidth);
}

// The state of one run of the list loop.
struct ListLoop {
  AkyState& state;
  ListGeometry g;
  Highlight h;
  // Rows that hold entries: the lesser of the box's rows and the entry count.
  int visibleRows = 0;
  int topEntry = 1;
  // What the screen shows now; shownTop starts at 0, which no real window top equals, so the first
  // place() draws every row.
  int shownTop = 0, shownEntry = 0, shownRow = 0;
  bool nameShown = false;
  // The folded characters typed so far, at most 12.
  std::u32string spellPrefix;
  bool done = false;

  int count() const { return state.table.entryCount; }
  ArchiveEntry* highlighted() {
    if (h.entry < 1 || h.entry > count()) return nullptr;
    return &state.table.entries[h.entry - 1];
  }

  void place() {
    topEntry = placeWindow(h, visibleRows, count());
    // A scrolled window redraws every visible row plain; otherwise only the previously highlighted
    // row is redrawn plain, and the highlighted row is drawn last, over it.
    if (topEntry != shownTop) {
      for (int i = 1; i <= visibleRows; ++i)
        drawEntry(state, g, topEntry + i - 1, i, false);
    } else if (h.entry != shownEntry || h.row != shownRow) {
      drawEntry(state, g, shownEntry, shownRow, false);
    }
    // The name line changes only with the highlighted entry, or on the first call.
    if (h.entry != shownEntry || !nameShown) drawNameLine(state, g, h.entry);
    nameShown = true;
    shownTop = topEntry;
    shownEntry = h.entry;
    shownRow = h.row;
    drawEntry(state, g, h.entry, h.row, true);
  }

  void showSpellPrefix() {
    if (spellPrefix.empty() || !highlighted()) return;
    std::string text;
    for (char32_t c : spellPrefix) appendUtf8(text, c);
    // Bit 0x80 added to the highlight attribute sets the typed part off from the rest of the name.
    writeUtf8(text, g.top + h.row, g.left + 1 + g.shift,
              highlightColours.pick() | 0x80);
  }

  // Ins, Space, Enter, F3, F2 and F8 need a real entry under the highlight.
  bool refuseWithoutEntry() {
    if (highlighted()) return false;
    errorBeep();
    return true;
  }

  // What the list's keys do.
  void lineUp(KeyCode) { moveUp(h); }
  // Entry and row move together, so the window scrolls only once the row leaves it; placeWindow
  // settles the row before the next draw.
  void lineDown(KeyCode) { moveDown(h, count()); }
  void pageBack(KeyCode) { pageUp(h, g.rows); }
  void pageForward(KeyCode) { pageDown(h, g.rows, count()); }
  void toFirst(KeyCode) { h.entry = 1; }
  // On an empty list the highlight stays on entry 1.
  void toLast(KeyCode) { h.entry = std::max(count(), 1); }

  void toggleTag(KeyCode) {
    if (refuseWithoutEntry()) return;
    ArchiveEntry& e = *highlighted();
    if (isSubdirectoryLine(e.line)) {
      showMessage(state, subdirectoryMessage);
      return;
    }
    e.tagged = !e.tagged;
    // After a toggle the highlight steps on, so repeated presses tag consecutive entries.
    moveDown(h, count());
  }

  // Enter and F3: the list ends for the member to be viewed or opened.
  void choose(KeyCode) {
    if (refuseWithoutEntry()) return;
    if (isSubdirectoryLine(highlighted()->line))
      showMessage(state, subdirectoryMessage);
    else
      done = true;
  }

  // F2 and F8: the list ends once extracting or deleting is confirmed.
  void confirm(KeyCode key) {
    if (refuseWithoutEntry()) return;
    // done is set only when confirmOperation reports the operation confirmed; otherwise the list
    // stays open.
    done = confirmOperation(state, key);
  }

  void end(KeyCode) { done = true; }
  void help(KeyCode) { showHelpScreen(); }

  void setup(KeyCode) {
    // The setup screen removes the temporary directory. Should it fail to
    // come back, the next operation that needs it says so.
    if (setupAndReload(state)) ensureTempDir(state);
  }

  void act(KeyCode key);
};

struct ListKey {
  KeyCode key;
  void (ListLoop::*action)(KeyCode);
};

// The list's keys; any other beeps.
constexpr ListKey listKeys[] = {
    {Key::Up, &ListLoop::lineUp},        {Key::Down, &ListLoop::lineDown},
    {Key::PgUp, &ListLoop::pageBack},    {Key::PgDn, &ListLoop::pageForward},
    {Key::Home, &ListLoop::toFirst},     {Key::CtrlHome, &ListLoop::toFirst},
    {Key::CtrlPgUp, &ListLoop::toFirst}, {Key::Left, &ListLoop::toFirst},
    {Key::End, &ListLoop::toLast},       {Key::CtrlEnd, &ListLoop::toLast},
    {Key::CtrlPgDn, &ListLoop::toLast},  {Key::Right, &ListLoop::toLast},
    {Key::Ins, &ListLoop::toggleTag},    {' ', &ListLoop::toggleTag},
    {Key::Enter, &ListLoop::choose},     {Key::F3, &ListLoop::choose},
    {Key::F2, &ListLoop::confirm},       {Key::F8, &ListLoop::confirm},
    {Key::Esc, &ListLoop::end},          {Key::F10, &ListLoop::end},
    {Key::AltX, &ListLoop::end},         {Key::F1, &ListLoop::help},
    {Key::ShiftF10, &ListLoop::setup},
};

void ListLoop::act(KeyCode key) {
  // The table is searched in order and the first match acts; several keys share an action.
  for (const ListKey& k : listKeys) {
    if (k.key == key) {
      (this->*k.action)(key);
      return;
    }
  }
  errorBeep();
}

}  // namespace

EntryClass entryClassOf(const ArchiveEntry& entry) {
  if (entry.tagged) return EntryClass::tagged;
  if (isSubdirectoryLine(entry.line)) return EntryClass::subdirectory;
  // A blank followed by one of the four DOS extensions without its dot, " zip" for ".zip", marks
  // an inner archive; tagging is tested first, so a tagged archive shows in the tagged colour.
  for (int kind = 1; kind <= kindCount; ++kind) {
    const std::string mark =
        " " + std::string(builtInExtension(kind).substr(1));
    if (entry.line.find(mark) != std::string::npos)
      return EntryClass::innerArchive;
  }
  // Today's formats by the member's whole name, as Enter opens them: their
  // extensions (".tar.gz", ".tzst") do not fit the name window.
  if (isMultiArchiveName(memberNameOf(entry))) return EntryClass::innerArchive;
  return EntryClass::plainFile;
}

uint8_t rowAttribute(const AkyState& state, const ArchiveEntry& entry,
                     bool highlighted) {
  if (highlighted) return highlightColours.pick();
  switch (entryClassOf(entry)) {
    case EntryClass::tagged:
      return taggedRowColours.pick();
    case EntryClass::subdirectory:
      return subdirectoryRowColours.pick();
    case EntryClass::innerArchive:
      // Level 2 archives cannot be opened further, so they take the deep-archive colour.
      return state.context.level >= 2 ? deepArchiveRowColours.pick()
                                      : innerArchiveRowColours.pick();
    case EntryClass::plainFile:
      break;
  }
  return plainRowColours.pick();
}

ListGeometry listGeometryOf(const AkyState& state, int screenRows,
                            int screenColumns) {
  ListGeometry g;
  g.top = state.listTop;
  g.left = state.listLeft;
  g.shift = state.hostMode ? 1 : 2;
  if (state.hostMode) {
    // The panel's height the host gave holds on its own 25-row screen; a
    // taller terminal is the panel's whole height.
    const int most = screenRows - g.top - 1;
    // With top 3, a 25-row screen gives most = 21 and rows = min(listRows, 21), 18 by default; a
    // 30-row screen gives all 26.
    g.rows = screenRows > 25 ? most : std::min(state.listRows, most);
    g.width = state.listWidth;
    g.height = g.rows + 1;
    g.nameRow = g.top + g.height;
    // The name line sits right of a panel at column 1 and left of any other, filling the rest of
    // that row.
    if (g.left == 1) {
      g.nameLeft = g.left + g.width + 1;
      g.nameWidth = screenColumns - g.nameLeft + 1;
    } else {
      g.nameLeft = 1;
      g.nameWidth = g.left - 1;
    }
    return g;
  }
  // The box grows by the surplus beyond 80 x 25: on 100 x 30, extra is 20, rows 18 + 5 = 23, width
  // 61 and the name line on row 3 + 24 + 2 = 29.
  g.extra = std::max(0, screenColumns - 80);
  g.rows = state.listRows + std::max(0, screenRows - 25);
  g.width = state.listWidth + g.extra;
  g.height = g.rows + 1;
  // The row below the box holds its shadow.
  g.nameRow = g.top + g.height + 2;
  // The box's frame takes the columns from L + 1 to L + W - 1.
  g.nameLeft = g.left + 1;
  g.nameWidth = g.width - 1;
  return g;
}

int placeWindow(Highlight& h, int visibleRows, int entryCount) {
  const int c = h.entry, v = visibleRows, n = entryCount;
  int r = h.row;
  // Worked: 20 entries, 18 visible rows, entry 19 on row 5: only 1 entry follows it, so the row is
  // pushed to 17 and the window shows entries 3 to 20 with no blank rows below; an empty list ends
  // on row 1 and top entry 1.
  if (r > c) r = c;
  if (r > v) r = v;
  if (v > n - c && v - (n - c) > r) r = v - (n - c);
  if (r < 1) r = 1;
  h.row = r;
  return c - r + 1;
}

void moveUp(Highlight& h) {
  if (h.entry > 1) {
    --h.entry;
    --h.row;
  }
}

void moveDown(Highlight& h, int entryCount) {
  if (h.entry < entryCount) {
    ++h.entry;
    ++h.row;
  }
}

void pageUp(Highlight& h, int listRows) {
  // Landing within the first page goes to entry 1: with 18 rows entry 30 would reach 12 and goes
  // to 1, while entry 40 reaches 22.
  if (h.entry <= listRows) {
    h.entry = 1;
    return;
  }
  h.entry -= listRows;
  if (h.entry <= listRows) h.entry = 1;
}

void pageDown(Highlight& h, int listRows, int entryCount) {
  // With 50 entries and 18 rows, entry 1 goes to 19; entry 20 reaches 38, and with fewer than 18
  // entries after it goes on to 50; an empty list keeps entry 1.
  if (h.entry + listRows <= entryCount) h.entry += listRows;
  if (h.entry + listRows > entryCount) h.entry = std::max(entryCount, 1);
}

namespace {

// Whether the entry's name field starts with the folded characters of
// prefix. Display lines are lower case already; a name that is not UTF-8 is
// compared by the characters of its code page glyphs.
bool startsWithFolded(const ArchiveEntry& e, const std::u32string& prefix) {
  // A name not in UTF-8 is compared on the line's own bytes: ASCII lowered, high bytes read as
  // code page 437 glyphs and case-folded, so typed letters match what is shown.
  if (!e.utf8Name) {
    if (e.line.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      const auto byte = static_cast<uint8_t>(e.line[i]);
      const char32_t c = byte < 0x80 ? static_cast<char32_t>(lowerChar(
                                           static_cast<char>(byte)))
                                     : foldCase(cp437ToUnicode(byte));
      if (c != prefix[i]) return false;
    }
    return true;
  }
  // UTF-8 names compare the shown characters of the 12-cell field as they stand; a field shorter
  // than the prefix fails.
  const ShownText field = nameFieldOf(e, 12);
  std::size_t i = 0;
  for (const ShownChar& c : field) {
    if (i == prefix.size()) break;
    const char32_t code = c.code != 0 ? c.code : cp437ToUnicode(c.byte);
    if (code != prefix[i]) return false;
    ++i;
  }
  return i == prefix.size();
}

}  // namespace

bool spellOut(const EntryTable& table, std::u32string& prefix, char32_t key,
              Highlight& h) {
  // Backspace on an empty prefix leaves it empty, and an empty prefix matches the highlighted
  // entry itself.
  if (key == Key::Backspace) {
    if (!prefix.empty()) prefix.pop_back();
  } else {
    prefix += key < 0x80 ? static_cast<char32_t>(
                               lowerChar(static_cast<char>(key)))
                         : foldCase(key);
    // The cut at 12 characters matches the width of the name field compared.
    if (prefix.size() > 12) prefix.resize(12);
  }
  const int n = table.entryCount;
  // The search starts at the highlighted entry and wraps: with 10 entries and entry 8 highlighted
  // it tries 8, 9, 10, 1 and on to 7.
  for (int step = 0; step < n; ++step) {
    const int i = (h.entry - 1 + step) % n + 1;
    if (startsWithFolded(table.entries[static_cast<size_t>(i - 1)], prefix)) {
      // The row moves by the entry's distance, keeping the window still where it can; placeWindow
      // pulls the row back into range, even after a wrap makes it negative.
      h.row += i - h.entry;
      h.entry = i;
      return true;
    }
  }
  // A failed search drops the whole prefix and returns false for the caller to beep; an empty list
  // always ends here.
  prefix.clear();
  return false;
}

void runEntryListLoop(AkyState& state, int& current) {
  ListLoop loop{state, listGeometryOf(state, screenRows(), screenColumns()),
                {},    0, 1, 0, 0, 0, false, {}, false};
  const int n = loop.count();
  // A saved position past a shortened list is clamped to its last entry.
  loop.h.entry = std::clamp(current, 1, std::max(n, 1));
  loop.h.row = loop.h.entry;
  loop.visibleRows = std::min(loop.g.rows, n);
  while (!loop.done) {
    // current is written before and after place() and after each key, so currentEntry is up to
    // date even when a resize returns early.
    current = loop.h.entry;
    loop.place();
    current = loop.h.entry;
    const bool spelling = !loop.spellPrefix.empty();
    loop.showSpellPrefix();
    // Characters that code page 437 lacks are letters to spell out too.
    setTextKeys(true);
    setResizeKeys(true);
    const KeyEvent event = readKeyEvent();
    // Both modes are off again before the key is handled, so nothing act() calls receives resize
    // events or text keys.
    setResizeKeys(false);
    setTextKeys(false);
    if (isResizeKey(event)) {
      state.listResized = true;
      return;
    }
    const KeyCode key = keyCodeOf(event);
    state.lastKey = key;
    // A key's character comes from event.text, or from ch for a plain ASCII key with no scan code.
    const char32_t typed =
        event.text != 0 ? event.text
                        : (event.scan == 0 && event.ch < 0x80 ? event.ch : 0);
    // Printable characters except the space, which tags, spell; Backspace spells only while a
    // prefix exists, otherwise it reaches act() and beeps.
    const bool letter = event.scan == 0 && ((typed >= 0x21 && typed <= 0x7E) ||
                                            typed >= 0xA0);
    if (letter || (key == Key::Backspace && spelling)) {
      if (!spellOut(state.table, loop.spellPrefix,
                    letter ? typed : char32_t{Key::Backspace}, loop.h))
        errorBeep();
    } else {
      loop.spellPrefix.clear();
      loop.act(key);
    }
    current = loop.h.entry;
  }
}

void showHelpScreen() {
  usePanelHighlights();
  hideCursor();
  // On 25 rows b is 5, the box spans rows 5 to 21 and its 15 text lines fill rows 6 to 20 from
  // column 4.
  const int b = screenRows() / 2 - 7;
  BoxSave save;
  openBox(save, 1, b, 79, b + 16, " Arkly 2.2 ", panelColours.pick(),
          panelFrameColours.pick(), true, true);
  const std::string enterSymbol = "\x11\xC4\xD9";
  const std::string one = "\x01", two = "\x02", three = "\x03";
  const std::string rows[15] = {
      "          External compressed file viewer for use with Korvane",
      std::string(13, ' ') + three +
          "Supports ZIP, LZH, ARJ and PAK compressed files" + three,
      "",
      one + "  F1" + one + "This help screen",
      one + "  F2" + one +
          "Extract the highlighted file/tagged files to current directory",
      one + "  F3" + one + "View the highlighted file (or " + one +
          enterSymbol + one + ")",
      one + "  F8" + one +
          "Delete the highlighted file/tagged files from compressed file",
      one + " F10" + one + "Quit",
      one + "\x18" + "F10" + one +
          "Setup the required external support programs that you wish to use",
      one + " Ins" + one + "Tag or untag the highlighted file (or " + one +
          "SpaceBar" + one + ")",
      one + "A..Z" + one + "Go to the file you spell out in the file list",
      "",
      "Respective " + two + "PK[UN]ZIP" + two + ", " + two + "LHA" + two +
          ", " + two + "ARJ" + two + " and/or " + two + "PAK" + two +
          " EXE programs must be available.",
      "Compressed files in the original compressed file can also be "
      "manipulated.",
      "Self-extracting .EXE files are supported in the " + two + "PK[UN]ZIP" +
          two + " format only.",
  };
  for (int i = 0; i < 15; ++i) writeCoded(rows[i], b + 1 + i, 4);
  readKeyCode();
  closeBox(save, 1, b, 79, b + 16, true);
  useStandardHighlights();
}

void showEntryList(AkyState& state) {
  // A new terminal size closes the box and opens it again in the size the
  // new screen gives, on the same entry.
  do {
    state.listResized = false;
    followTerminalSize();
    const ListGeometry g =
        listGeometryOf(state, screenRows(), screenColumns());
    hideCursor();
    BoxSave save;
    openBox(save, g.left, g.top, g.left + g.width, g.top + g.height,
            listTitle(state, g), boxColours.pick(), frameColours.pick(), true,
            true);
    // The name line lies outside the box, so its cells are kept before drawing and put back before
    // closeBox.
    std::vector<Cell> underName(static_cast<std::size_t>(g.nameWidth));
    cellsToMemory(g.nameRow, g.nameLeft, underName.data(), g.nameWidth);
    drawFrame(state, g);
    runEntryListLoop(state, state.table.currentEntry);
    cellsFromMemory(underName.data(), g.nameRow, g.nameLeft, g.nameWidth);
    closeBox(save, g.left, g.top, g.left + g.width, g.top + g.height, true);
  } while (state.listResized);
  const int current = state.table.currentEntry;
  state.context.selectedMember =
      current >= 1 && current <= state.table.entryCount
          ? memberNameOf(state.table.entries[static_cast<size_t>(current - 1)])
          : std::string();

  // The loop ends only after Esc, F10, Alt-X, Enter, F3 or a confirmed F2 or F8, so lastKey picks
  // what follows.
  switch (state.lastKey) {
    case Key::Esc:
    case Key::F10:
    case Key::AltX:
      state.quitRequested = true;
      break;
    case Key::Enter:
    case Key::F3:
      openOrView(state);
      break;
    case Key::F2:
      extractTaggedEntries(state);
      break;
    case Key::F8:
      deleteTaggedEntries(state);
      break;
    default:
      break;
  }
}
