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
#include "console/screen.h"
#include "console/strings.h"

namespace {

constexpr char ruleChar = '\xB3';  // "│"

// The list box's geometry, taken from the run-wide state when it opens.
struct ListGeometry {
  int top, left, width, rows, height, shift;
  explicit ListGeometry(const AkyState& s)
      : top(s.listTop),
        left(s.listLeft),
        width(s.listWidth),
        rows(s.listRows),
        height(s.listHeight),
        shift(s.hostMode ? 1 : 2) {}
  // Cells between the box's left frame and its right frame, from L+2.
  int rowCells() const { return width - 3; }
};

std::string kindLabel(const AkyState& state) {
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
  writeAt(numberText(state.table.entryCount), g.top, g.left + 1,
          labelColours.pick());
  const std::string label = kindLabel(state);
  writeAt(label, g.top, g.left + g.width - static_cast<int>(label.size()),
          labelColours.pick());
  useKeyBarHighlights();
  writeCoded(keyLine, g.top + g.height, g.left + g.shift);
  useStandardHighlights();
  const std::string rule(1, ruleChar);
  for (int row = g.top + 1; row <= g.top + g.rows; ++row)
    for (int column : {13, 22, 31})
      writeAt(rule, row, g.left + column + g.shift, textColours.pick());
}

void drawEntry(const AkyState& state, const ListGeometry& g, int entry,
               int windowRow, bool highlighted) {
  if (entry < 1 || entry > state.table.entryCount) return;
  const ArchiveEntry& e = state.table.entries[entry - 1];
  const uint8_t attribute = rowAttribute(state, e, highlighted);
  std::string text = state.hostMode ? e.line : " " + e.line;
  text.resize(g.rowCells(), ' ');
  // The tag mark takes the name's ninth place, which is blank in every
  // name of eight characters or fewer; untagged, the name shows through.
  if (e.tagged) text[static_cast<size_t>(g.shift + 9 - 2)] = ruleChar;
  writeAt(text, g.top + windowRow, g.left + 2, attribute);
}

// The state of one run of the list loop.
struct ListLoop {
  AkyState& state;
  ListGeometry g;
  Highlight h;
  int visibleRows = 0;
  int topEntry = 1;
  int shownTop = 0, shownEntry = 0, shownRow = 0;
  std::string spellPrefix;
  bool done = false;

  int count() const { return state.table.entryCount; }
  ArchiveEntry* highlighted() {
    if (h.entry < 1 || h.entry > count()) return nullptr;
    return &state.table.entries[h.entry - 1];
  }

  void place() {
    topEntry = placeWindow(h, visibleRows, count());
    if (topEntry != shownTop) {
      for (int i = 1; i <= visibleRows; ++i)
        drawEntry(state, g, topEntry + i - 1, i, false);
    } else if (h.entry != shownEntry || h.row != shownRow) {
      drawEntry(state, g, shownEntry, shownRow, false);
    }
    shownTop = topEntry;
    shownEntry = h.entry;
    shownRow = h.row;
    drawEntry(state, g, h.entry, h.row, true);
  }

  void showSpellPrefix() {
    if (spellPrefix.empty() || !highlighted()) return;
    writeAt(spellPrefix, g.top + h.row, g.left + 1 + g.shift,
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
  void lineDown(KeyCode) { moveDown(h, count()); }
  void pageBack(KeyCode) { pageUp(h, g.rows); }
  void pageForward(KeyCode) { pageDown(h, g.rows, count()); }
  void toFirst(KeyCode) { h.entry = 1; }
  void toLast(KeyCode) { h.entry = std::max(count(), 1); }

  void toggleTag(KeyCode) {
    if (refuseWithoutEntry()) return;
    ArchiveEntry& e = *highlighted();
    if (isSubdirectoryLine(e.line)) {
      showMessage(state, subdirectoryMessage);
      return;
    }
    e.tagged = !e.tagged;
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
  for (int kind = 1; kind <= kindCount; ++kind) {
    const std::string mark =
        " " + std::string(builtInExtension(kind).substr(1));
    if (entry.line.find(mark) != std::string::npos)
      return EntryClass::innerArchive;
  }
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
      return state.context.level >= 2 ? deepArchiveRowColours.pick()
                                      : innerArchiveRowColours.pick();
    case EntryClass::plainFile:
      break;
  }
  return plainRowColours.pick();
}

int placeWindow(Highlight& h, int visibleRows, int entryCount) {
  const int c = h.entry, v = visibleRows, n = entryCount;
  int r = h.row;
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
  if (h.entry <= listRows) {
    h.entry = 1;
    return;
  }
  h.entry -= listRows;
  if (h.entry <= listRows) h.entry = 1;
}

void pageDown(Highlight& h, int listRows, int entryCount) {
  if (h.entry + listRows <= entryCount) h.entry += listRows;
  if (h.entry + listRows > entryCount) h.entry = std::max(entryCount, 1);
}

bool spellOut(const EntryTable& table, std::string& prefix, KeyCode key,
              Highlight& h) {
  if (key == Key::Backspace) {
    if (!prefix.empty()) prefix.pop_back();
  } else {
    prefix += lowerChar(static_cast<char>(key));
    if (prefix.size() > 12) prefix.resize(12);
  }
  const int n = table.entryCount;
  for (int step = 0; step < n; ++step) {
    const int i = (h.entry - 1 + step) % n + 1;
    const std::string& line = table.entries[static_cast<size_t>(i - 1)].line;
    if (line.compare(0, prefix.size(), prefix) == 0 &&
        line.size() >= prefix.size()) {
      h.row += i - h.entry;
      h.entry = i;
      return true;
    }
  }
  prefix.clear();
  return false;
}

void runEntryListLoop(AkyState& state, int& current) {
  ListLoop loop{state, ListGeometry(state), {}, 0, 1, 0, 0, 0, {}, false};
  const int n = loop.count();
  loop.h.entry = std::clamp(current, 1, std::max(n, 1));
  loop.h.row = loop.h.entry;
  loop.visibleRows = std::min(loop.g.rows, n);
  while (!loop.done) {
    current = loop.h.entry;
    loop.place();
    current = loop.h.entry;
    const bool spelling = !loop.spellPrefix.empty();
    loop.showSpellPrefix();
    const KeyCode key = readKeyCode();
    state.lastKey = key;
    if ((key >= 0x21 && key <= 0x7E) || (key == Key::Backspace && spelling)) {
      if (!spellOut(state.table, loop.spellPrefix, key, loop.h)) errorBeep();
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
  const ListGeometry g(state);
  hideCursor();
  BoxSave save;
  openBox(save, g.left, g.top, g.left + g.width, g.top + g.height,
          listTitle(state, g), boxColours.pick(), frameColours.pick(), true,
          true);
  drawFrame(state, g);
  runEntryListLoop(state, state.table.currentEntry);
  const int current = state.table.currentEntry;
  state.context.selectedMember =
      current >= 1 && current <= state.table.entryCount
          ? memberNameOf(state.table.entries[static_cast<size_t>(current - 1)])
          : std::string();
  closeBox(save, g.left, g.top, g.left + g.width, g.top + g.height, true);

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
