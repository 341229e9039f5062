#include "archive_viewer/entry_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive_viewer/entry_table.h"
#include "archive_viewer/listing_reader.h"
#include "archive_viewer/messages.h"
#include "archive_viewer/profiles.h"
#include "console/memory_backend.h"
#include "console/screen.h"
#include "console/strings.h"

namespace {

constexpr uint8_t scanF1 = 0x3B, scanF2 = 0x3C, scanF3 = 0x3D, scanF10 = 0x44,
                  scanHome = 0x47, scanUp = 0x48, scanPgUp = 0x49,
                  scanLeft = 0x4B, scanRight = 0x4D, scanEnd = 0x4F,
                  scanDown = 0x50, scanPgDn = 0x51, scanIns = 0x52,
                  scanDel = 0x53, scanAltX = 0x2D, scanShiftF10 = 0x5D;

// The display line the listing reader makes of a member name.
std::string displayLine(const std::string& name, bool hostMode = false) {
  std::string line = fitWidth(dirStyleName(lowerCase(name)), 12) + "\xB3" +
                     "    1234\xB3" + "01-02-93\xB3" + "12:00";
  if (!hostMode) line += " ";
  return line;
}

// The in-memory console, keeping what the program showed each time it
// waited for a key, and the highlighted entry at that moment.
class RecordingBackend : public MemoryBackend {
 public:
  using MemoryBackend::MemoryBackend;
  KeyEvent readKey() override {
    screens.push_back(shown);
    if (beforeKey) beforeKey();
    return MemoryBackend::readKey();
  }
  std::vector<std::vector<Cell>> screens;
  std::function<void()> beforeKey;
};

class akyEntryList : public ::testing::Test {
 protected:
  void SetUp() override { start(25); }
  void TearDown() override { shutdownConsole(); }

  void start(int rows) {
    if (consoleActive()) shutdownConsole();
    backend = std::make_unique<RecordingBackend>(rows, 80);
    initConsole(*backend);
    state = AkyState{};
    state.programName = "AKY";
    state.profiles = builtInProfiles();
    state.context.archivePath = "/work/Stuff.zip";
    state.context.kind = kindZip;
    backend->beforeKey = [this] {
      currents.push_back(state.table.currentEntry);
    };
  }

  void setEntries(const std::vector<std::string>& names) {
    state.table.entries.clear();
    for (const std::string& name : names)
      state.table.entries.push_back(
          {displayLine(name, state.hostMode), name, false});
    state.table.entryCount = static_cast<int>(names.size());
    state.table.currentEntry = 1;
  }
  void numberedEntries(int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back("f" + std::to_string(i));
    setEntries(names);
  }

  // Runs the list loop on the scripted keys (Esc is added to end it).
  void runLoop() {
    backend->pushChar(27);
    runEntryListLoop(state, state.table.currentEntry);
  }

  const std::vector<Cell>& lastScreen() const {
    return backend->screens.back();
  }
  Cell cell(int row, int column) const {
    return lastScreen()[static_cast<size_t>((row - 1) * 80 + column - 1)];
  }
  std::string text(int row, int column, int count) const {
    std::string s;
    for (int i = 0; i < count; ++i)
      s += static_cast<char>(cell(row, column + i).ch);
    return s;
  }
  // The window row (1-based) that shows the highlight colour, or 0.
  int highlightedRow() const {
    for (int r = 1; r <= state.listRows; ++r)
      if (cell(state.listTop + r, state.listLeft + 4).attr == 0x20) return r;
    return 0;
  }

  std::unique_ptr<RecordingBackend> backend;
  AkyState state;
  std::vector<int> currents;
};

TEST(akyEntryClass, TaggedThenSubdirectoryThenInnerArchiveThenPlain) {
  struct Case {
    std::string line;
    bool tagged;
    EntryClass expected;
  } cases[] = {
      {displayLine("data.zip"), true, EntryClass::tagged},
      {displayLine("<sub>"), false, EntryClass::subdirectory},
      {"docs/x      \xB3", false, EntryClass::subdirectory},
      {displayLine("data.zip"), false, EntryClass::innerArchive},
      {displayLine("a.lzh"), false, EntryClass::innerArchive},
      {displayLine("a.arj"), false, EntryClass::innerArchive},
      {displayLine("a.pak"), false, EntryClass::innerArchive},
      {displayLine("setup.exe"), false, EntryClass::plainFile},
      {displayLine("zipper.txt"), false, EntryClass::plainFile},
      {displayLine("read.me"), false, EntryClass::plainFile},
  };
  for (const Case& c : cases)
    EXPECT_EQ(entryClassOf({c.line, "", c.tagged}), c.expected) << c.line;
}

// Every name Enter opens at the second level gets the inner-archive colour,
// told by the stored name (the one the bridge gives after its TAB) or, for
// the DOS archivers' listings, by the name in the line.
TEST(akyEntryClass, TodaysArchiveNamesAreInnerArchives) {
  struct Case {
    const char* stored;
    EntryClass expected;
  } cases[] = {
      {"backup.tar.gz", EntryClass::innerArchive},
      {"dir/inner.TGZ", EntryClass::innerArchive},
      {"logs.tar.zst", EntryClass::innerArchive},
      {"src.tar.bz2", EntryClass::innerArchive},
      {"a.txz", EntryClass::innerArchive},
      {"pack.7z", EntryClass::innerArchive},
      {"old.rar", EntryClass::innerArchive},
      {"setup.cab", EntryClass::innerArchive},
      {"disc.iso", EntryClass::innerArchive},
      {"initrd.cpio", EntryClass::innerArchive},
      {"pkg.deb", EntryClass::innerArchive},
      {"tool.rpm", EntryClass::innerArchive},
      {"bundle.xar", EntryClass::innerArchive},
      {"plain.tar", EntryClass::innerArchive},
      {"notes.gz", EntryClass::plainFile},
      {"tar.gz.txt", EntryClass::plainFile},
      {"docs/.tar", EntryClass::plainFile},
      {"photo.jpg", EntryClass::plainFile},
      {"sevenz.txt", EntryClass::plainFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The bridge's line names the member without its folder.
    const std::string stored = c.stored;
    const std::string line = displayLine(stored.substr(stored.rfind('/') + 1));
    EXPECT_EQ(entryClassOf({line, c.stored, false}), c.expected);
    // A tag still wins.
    EXPECT_EQ(entryClassOf({line, c.stored, true}), EntryClass::tagged);
    // A DOS listing's line alone, where the name comes from the line: an
    // 8.3 name comes back whole.
    const std::string_view name = c.stored;
    const std::size_t dot = name.find('.');
    if (name.find('/') == std::string_view::npos && dot != 0 && dot <= 8 &&
        dot == name.rfind('.') && name.size() - dot <= 4) {
      EXPECT_EQ(entryClassOf({line, "", false}), c.expected) << line;
    }
  }
}

TEST(akyListMoves, PageStepsGoToTheEndWithinOneWindow) {
  struct Case {
    const char* what;
    int from;
    std::function<void(Highlight&)> move;
    int expected;
  } cases[] = {
      {"PgDn from 10", 10, [](Highlight& h) { pageDown(h, 18, 50); }, 28},
      {"PgDn from 20", 20, [](Highlight& h) { pageDown(h, 18, 50); }, 50},
      {"PgDn from 50", 50, [](Highlight& h) { pageDown(h, 18, 50); }, 50},
      {"PgDn in a short list", 1, [](Highlight& h) { pageDown(h, 18, 5); }, 5},
      {"PgUp from 30", 30, [](Highlight& h) { pageUp(h, 18); }, 1},
      {"PgUp from 40", 40, [](Highlight& h) { pageUp(h, 18); }, 22},
      {"PgUp from 5", 5, [](Highlight& h) { pageUp(h, 18); }, 1},
      {"Up from 1", 1, [](Highlight& h) { moveUp(h); }, 1},
      {"Down from the last", 50, [](Highlight& h) { moveDown(h, 50); }, 50},
      {"Down from 7", 7, [](Highlight& h) { moveDown(h, 50); }, 8},
  };
  for (const Case& c : cases) {
    Highlight h{c.from, 5};
    c.move(h);
    EXPECT_EQ(h.entry, c.expected) << c.what;
  }
}

TEST(akyListMoves, PlacementKeepsTheWindowFilledAndInsideTheList) {
  struct Case {
    int entry, row, visible, count, top, placedRow;
  } cases[] = {
      {20, 1, 18, 20, 3, 18},    // End from row 1 shows entries 3 to 20
      {30, 30, 18, 50, 13, 18},  // a new list: as low as the entry allows
      {1, 5, 18, 50, 1, 1},      // never before entry 1
      {3, 3, 3, 3, 1, 3},        // a list shorter than the window
      {26, 0, 18, 50, 26, 1},    // Up past the top row scrolls
      {28, 19, 18, 50, 11, 18},  // Down past the bottom row scrolls
      {45, 5, 18, 50, 33, 13},   // near the end the window stays filled
  };
  for (const Case& c : cases) {
    Highlight h{c.entry, c.row};
    EXPECT_EQ(placeWindow(h, c.visible, c.count), c.top) << c.entry;
    EXPECT_EQ(h.row, c.placedRow) << c.entry;
  }
}

TEST_F(akyEntryList, BoxTitleCountKindLabelKeyLineAndRules) {
  setEntries({"read.me", "data.zip", "docs/", "notes.txt"});
  state.table.entries[2].line = displayLine("<sub>");
  state.table.entries[3].tagged = true;
  backend->pushChar(27);
  showEntryList(state);
  updateScreen();
  ASSERT_FALSE(backend->screens.empty());
  // Box from column 19, row 3 to column 60, row 22; frame one column in.
  EXPECT_EQ(text(3, 33, 13), "\xC4 STUFF.ZIP \xC4");
  EXPECT_EQ(cell(3, 36).attr, 0x78);
  EXPECT_EQ(text(3, 20, 1), "4");
  EXPECT_EQ(cell(3, 20).attr, 0x78);
  EXPECT_EQ(text(3, 56, 4), "ZIP1");
  EXPECT_EQ(cell(3, 56).attr, 0x78);
  EXPECT_EQ(text(22, 21, 38), "F1Help F2ExtractF3View F8DeleteF10Quit");
  EXPECT_EQ(cell(22, 21).attr, 0x74);  // F1
  EXPECT_EQ(cell(22, 23).attr, 0x70);  // Help
  EXPECT_EQ(cell(22, 52).attr, 0x74);  // F10
  EXPECT_EQ(cell(22, 55).attr, 0x70);  // Quit

  // Entry rows from column 21: a blank, then the line.
  EXPECT_EQ(text(4, 21, 38), " " + displayLine("read.me"));
  EXPECT_EQ(cell(4, 22).attr, 0x20);  // highlighted
  EXPECT_EQ(cell(5, 22).attr, 0x7F);  // inner archive at level 1
  EXPECT_EQ(cell(6, 22).attr, 0x78);  // stored subdirectory
  EXPECT_EQ(text(6, 22, 5), "<sub>");
  EXPECT_EQ(cell(7, 22).attr, 0x7E);  // tagged
  EXPECT_EQ(cell(7, 30).ch, 0xB3);    // its tag mark on name place 9
  EXPECT_EQ(cell(4, 30).ch, ' ');

  // Rows below the last entry: blank, with the three rules.
  for (int row = 8; row <= 21; ++row) {
    EXPECT_EQ(text(row, 21, 13), std::string(13, ' '));
    for (int column : {34, 43, 52}) {
      EXPECT_EQ(cell(row, column).ch, 0xB3) << row << "," << column;
      EXPECT_EQ(cell(row, column).attr, 0x70);
    }
  }
  EXPECT_TRUE(state.quitRequested);
  EXPECT_EQ(state.lastKey, Key::Esc);
  // The box is gone again.
  EXPECT_EQ(backend->shown[static_cast<size_t>(3 * 80 + 25)],
            (Cell{' ', 0x07}));
}

TEST_F(akyEntryList, KeysMoveTheHighlightAndScrollTheWindow) {
  numberedEntries(50);
  struct Step {
    KeyEvent key;
    int entry;  // highlighted after the key
    int row;    // its window row
  } steps[] = {
      {{0, scanUp}, 1, 1},     {{0, scanDown}, 2, 2},
      {{0, scanPgDn}, 20, 2},  {{0, scanPgDn}, 50, 18},
      {{0, scanDown}, 50, 18}, {{0, scanHome}, 1, 1},
      {{0, scanEnd}, 50, 18},  {{0, 0x84}, 1, 1},  // Ctrl+PgUp
      {{0, 0x75}, 50, 18},                         // Ctrl+End
      {{0, 0x77}, 1, 1},                           // Ctrl+Home
      {{0, 0x76}, 50, 18},                         // Ctrl+PgDn
      {{0, scanLeft}, 1, 1},   {{0, scanRight}, 50, 18},
      {{0, scanPgUp}, 32, 18}, {{0, scanPgUp}, 1, 1},
  };
  for (const Step& s : steps) backend->keys.push_back(s.key);
  runLoop();
  ASSERT_EQ(currents.size(), std::size(steps) + 1);
  ASSERT_EQ(backend->screens.size(), std::size(steps) + 1);
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(currents[i + 1], steps[i].entry);
    const std::vector<Cell>& screen = backend->screens[i + 1];
    auto at = [&](int row, int column) {
      return screen[static_cast<size_t>((row - 1) * 80 + column - 1)];
    };
    const int row = 3 + steps[i].row;
    EXPECT_EQ(at(row, 23).attr, 0x20);
    const std::string name = "f" + std::to_string(steps[i].entry);
    for (size_t k = 0; k < name.size(); ++k)
      EXPECT_EQ(at(row, 22 + static_cast<int>(k)).ch, name[k]);
  }
  EXPECT_TRUE(backend->tones.empty());
}

TEST_F(akyEntryList, AListShorterThanTheWindowDrawsOnlyItsEntries) {
  setEntries({"a.txt", "b.txt", "c.txt"});
  backend->pushScan(scanEnd);
  backend->pushScan(scanPgDn);
  backend->pushChar(27);
  showEntryList(state);
  EXPECT_EQ(state.table.currentEntry, 3);
  EXPECT_EQ(highlightedRow(), 3);
  EXPECT_EQ(text(7, 21, 12), std::string(12, ' '));
  EXPECT_EQ(cell(7, 34).ch, 0xB3);
}

TEST_F(akyEntryList, EndFromTheFirstRowShowsTheLastFullWindow) {
  numberedEntries(20);
  backend->pushScan(scanEnd);
  runLoop();
  EXPECT_EQ(text(4, 22, 3), "f3 ");
  EXPECT_EQ(text(21, 22, 3), "f20");
  EXPECT_EQ(highlightedRow(), 18);
}

TEST_F(akyEntryList, AHighlightCarriedOverStartsAsLowAsItCan) {
  numberedEntries(50);
  state.table.currentEntry = 30;
  runLoop();
  EXPECT_EQ(text(4, 22, 3), "f13");
  EXPECT_EQ(highlightedRow(), 18);
}

TEST_F(akyEntryList, SpellOutWrapsBeepsOnAFailingLetterAndBacksUp) {
  setEntries({"read.me", "alpha.txt", "report.doc", "beta.txt", "rex.c"});
  state.table.currentEntry = 4;
  backend->pushText("re");  // from beta: rex, then re... rex again
  backend->pushText("p");   // "rep": wraps to report
  backend->pushText("z");   // no "repz": beep, prefix gone
  backend->pushText("a");   // a new prefix: alpha
  backend->pushChar(8);     // Backspace empties it: stays
  backend->pushChar(8);     // Backspace with nothing spelled: beep
  runLoop();
  ASSERT_EQ(currents.size(), 8u);
  EXPECT_EQ(currents[1], 5);  // "r"
  EXPECT_EQ(currents[2], 5);  // "re"
  EXPECT_EQ(currents[3], 3);  // "rep"
  EXPECT_EQ(currents[4], 3);  // "repz" fails
  EXPECT_EQ(currents[5], 2);  // "a"
  EXPECT_EQ(currents[6], 2);  // Backspace
  EXPECT_EQ(currents[7], 2);
  const std::pair<int, int> beep[] = {{900, 25}, {750, 25}};
  ASSERT_EQ(backend->tones.size(), 4u);
  EXPECT_EQ(backend->tones[0], beep[0]);
  EXPECT_EQ(backend->tones[3], beep[1]);

  // While letters are spelled they blink over the start of the name.
  auto at = [&](size_t screen, int row, int column) {
    return backend
        ->screens[screen][static_cast<size_t>((row - 1) * 80 + column - 1)];
  };
  // Screen 3 waits after "rep": report.doc on window row 3.
  EXPECT_EQ(at(3, 6, 22).ch, 'r');
  EXPECT_EQ(at(3, 6, 24).ch, 'p');
  EXPECT_EQ(at(3, 6, 22).attr, 0xA0);
  EXPECT_EQ(at(3, 6, 25).attr, 0x20);
  // After the failed letter the name shows plainly again.
  EXPECT_EQ(at(4, 6, 22).attr, 0x20);
}

TEST_F(akyEntryList, SpellPrefixIsCutAtTwelveAndUpperCaseFindsLowerCase) {
  setEntries({"x", "abcdefghijkl"});
  state.table.entries[1].line =
      "abcdefghijkl\xB3    1234\xB3"
      "01-02-93\xB3"
      "12:00 ";
  backend->pushText("ABCDEFGHIJKLM");
  runLoop();
  EXPECT_EQ(state.table.currentEntry, 2);
  EXPECT_TRUE(backend->tones.empty());
}

TEST_F(akyEntryList, LessThanFindsTheNextStoredSubdirectory) {
  setEntries({"a.txt", "docs/", "b.txt", "more/", "c.txt"});
  state.table.entries[1].line = displayLine("<sub>");
  state.table.entries[3].line = displayLine("<sub>");
  state.table.currentEntry = 3;
  backend->pushText("<");
  runLoop();
  EXPECT_EQ(state.table.currentEntry, 4);
}

TEST_F(akyEntryList, InsAndSpaceTagAndMoveDownButStayOnTheLast) {
  setEntries({"a.txt", "b.txt", "c.txt"});
  backend->pushScan(scanIns);
  backend->pushChar(' ');
  backend->pushScan(scanIns);  // on the last: tags it, stays
  backend->pushScan(scanIns);  // untags it
  runLoop();
  EXPECT_TRUE(state.table.entries[0].tagged);
  EXPECT_TRUE(state.table.entries[1].tagged);
  EXPECT_FALSE(state.table.entries[2].tagged);
  EXPECT_EQ(state.table.currentEntry, 3);
  EXPECT_EQ(cell(4, 22).attr, 0x7E);
  EXPECT_EQ(cell(4, 30).ch, 0xB3);
  // Screen 3: the last entry tagged and still highlighted, with its mark.
  const auto& screen = backend->screens[3];
  EXPECT_EQ(screen[static_cast<size_t>(5 * 80 + 29)].ch, 0xB3);
  EXPECT_EQ(screen[static_cast<size_t>(5 * 80 + 29)].attr, 0x20);
}

TEST_F(akyEntryList, SubdirectoriesRefuseTagsAndViewing) {
  setEntries({"docs/", "a.txt"});
  state.table.entries[0].line = displayLine("<sub>");
  for (KeyEvent key : {KeyEvent{0, scanIns}, KeyEvent{' ', 0}, KeyEvent{13, 0},
                       KeyEvent{0, scanF3}}) {
    backend->keys.push_back(key);
    backend->pushChar('x');  // the key that closes the message
  }
  runLoop();
  EXPECT_FALSE(state.table.entries[0].tagged);
  EXPECT_EQ(state.table.currentEntry, 1);
  EXPECT_EQ(state.lastKey, Key::Esc);
  // Each key showed the message (a screen with it waits for the key).
  int messages = 0;
  for (const auto& screen : backend->screens) {
    std::string all;
    for (const Cell& c : screen) all += static_cast<char>(c.ch);
    if (all.find(subdirectoryMessage) != std::string::npos) ++messages;
  }
  EXPECT_EQ(messages, 4);
  EXPECT_EQ(backend->tones.size(), 4u);  // the message's warning tone
}

TEST_F(akyEntryList, KeysWithoutAnActionBeep) {
  numberedEntries(3);
  backend->pushScan(scanDel);
  backend->pushScan(0x3E);  // F4
  backend->pushChar(9);     // Tab
  runLoop();
  EXPECT_EQ(backend->tones.size(), 6u);
  EXPECT_EQ(state.table.currentEntry, 1);
}

TEST_F(akyEntryList, EscF10AndAltXEndTheLoopAndRequestTheEnd) {
  for (KeyEvent key :
       {KeyEvent{27, 0}, KeyEvent{0, scanF10}, KeyEvent{0, scanAltX}}) {
    numberedEntries(3);
    state.quitRequested = false;
    backend->keys.push_back(key);
    showEntryList(state);
    EXPECT_TRUE(state.quitRequested);
    EXPECT_EQ(state.context.selectedMember, "f1");
  }
  EXPECT_TRUE(backend->keys.empty());
}

TEST_F(akyEntryList, EndingRecordsTheStoredNameOfTheHighlightedEntry) {
  setEntries({"a.txt", "Deep/Folder/Long Name.Text"});
  backend->pushScan(scanDown);
  backend->pushChar(27);
  showEntryList(state);
  EXPECT_EQ(state.context.selectedMember, "Deep/Folder/Long Name.Text");
  // Without a stored name the display line gives it.
  state.table.entries[1].storedName.clear();
  state.table.entries[1].line = displayLine("read.me");
  backend->pushChar(27);
  showEntryList(state);
  EXPECT_EQ(state.context.selectedMember, "read.me");
}

TEST_F(akyEntryList, AnEmptyListTakesTheKeysThatNeedNoEntry) {
  setEntries({});
  backend->pushScan(scanDown);
  backend->pushScan(scanEnd);
  backend->pushScan(scanPgDn);
  backend->pushScan(scanIns);  // beeps
  backend->pushChar(13);       // beeps
  backend->pushScan(scanF2);   // beeps
  backend->pushText("a");      // no match: beeps
  backend->pushScan(scanF1);
  backend->pushChar('x');  // closes the help screen
  backend->pushScan(scanAltX);
  showEntryList(state);
  EXPECT_TRUE(state.quitRequested);
  EXPECT_EQ(state.context.selectedMember, "");
  EXPECT_EQ(backend->tones.size(), 8u);
  EXPECT_EQ(text(3, 20, 1), "0");
  EXPECT_EQ(text(4, 21, 12), std::string(12, ' '));
}

TEST_F(akyEntryList, TitleShowsTheCutListingAndLevelTwo) {
  setEntries({"inner.zip", "a.txt"});
  state.table.listingTruncated = true;
  state.context.level = 2;
  state.context.archivePath = "/tmp/AKY.x/data.zip";
  backend->pushScan(scanDown);
  backend->pushChar(27);
  showEntryList(state);
  const std::string title = "\xC4 DATA.ZIP.. \xC4";
  const std::string top = text(3, 20, 40);
  EXPECT_NE(top.find(title), std::string::npos) << top;
  EXPECT_EQ(text(3, 56, 4), "ZIP2");
  EXPECT_EQ(cell(4, 22).attr, 0x78);  // inner archive at level 2
}

TEST_F(akyEntryList, ALongArchiveNameIsCutToKeepTheEdgeReadable) {
  setEntries({"a.txt"});
  state.context.archivePath =
      "/work/an archive with a really very long name indeed.zip";
  backend->pushChar(27);
  showEntryList(state);
  EXPECT_EQ(text(3, 56, 4), "ZIP1");
  EXPECT_EQ(text(3, 20, 1), "1");
  // The title keeps the end of the name and stays between the two.
  EXPECT_EQ(text(3, 23, 33), "\xC4 ..Y VERY LONG NAME INDEED.ZIP \xC4");
}

TEST_F(akyEntryList, HostModeUsesItsPanelAndLines) {
  state.hostMode = true;
  state.listTop = 1;
  state.listLeft = 41;
  state.listRows = 23;
  state.listWidth = 39;
  state.listHeight = 24;
  setEntries({"read.me", "b.txt"});
  state.table.entries[1].tagged = true;
  runLoop();
  backend->pushChar(27);
  showEntryList(state);
  // Lines start at column 43 (no leading blank); name place 9 is column 51.
  EXPECT_EQ(text(2, 43, 36), displayLine("read.me", true));
  EXPECT_EQ(cell(3, 51).ch, 0xB3);
  EXPECT_EQ(cell(3, 51).attr, 0x7E);
  for (int column : {55, 64, 73}) EXPECT_EQ(cell(20, column).ch, 0xB3);
  EXPECT_EQ(text(25, 42, 38), "F1Help F2ExtractF3View F8DeleteF10Quit");
  EXPECT_EQ(text(1, 76, 4), "ZIP1");
}

TEST(akyListGeometry, ThePartsBoxAt80ColumnsAndAGrownOneBeyond) {
  struct Case {
    bool host;
    int left, listRows, screenRows, screenColumns;
    // top, left, width, rows, extra; the name line's row, left and width
    int top, width, rows, extra, nameRow, nameLeft, nameWidth;
  } cases[] = {
      {false, 19, 18, 24, 80, 3, 41, 18, 0, 24, 20, 40},
      {false, 19, 18, 25, 80, 3, 41, 18, 0, 24, 20, 40},
      {false, 19, 18, 50, 120, 3, 81, 43, 40, 49, 20, 80},
      {false, 19, 18, 30, 100, 3, 61, 23, 20, 29, 20, 60},
      // Host mode: the panel's columns, the terminal's rows past 25; the
      // name on the other half's row of the box's bottom edge.
      {true, 41, 23, 25, 80, 1, 39, 23, 0, 25, 1, 40},
      {true, 1, 8, 25, 80, 1, 39, 8, 0, 10, 41, 40},
      {true, 1, 22, 24, 80, 1, 39, 22, 0, 24, 41, 40},
      {true, 1, 23, 50, 100, 1, 39, 48, 0, 50, 41, 60},
  };
  for (const Case& c : cases) {
    AkyState state;
    state.hostMode = c.host;
    state.listTop = c.host ? 1 : 3;
    state.listLeft = c.left;
    state.listRows = c.listRows;
    state.listWidth = c.host ? 39 : 41;
    state.listHeight = c.listRows + 1;
    const ListGeometry g =
        listGeometryOf(state, c.screenRows, c.screenColumns);
    const std::string at = std::to_string(c.screenColumns) + "x" +
                           std::to_string(c.screenRows) +
                           (c.host ? " host" : "");
    EXPECT_EQ(g.top, c.top) << at;
    EXPECT_EQ(g.left, c.left) << at;
    EXPECT_EQ(g.width, c.width) << at;
    EXPECT_EQ(g.rows, c.rows) << at;
    EXPECT_EQ(g.height, c.rows + 1) << at;
    EXPECT_EQ(g.shift, c.host ? 1 : 2) << at;
    EXPECT_EQ(g.extra, c.extra) << at;
    EXPECT_EQ(g.nameRow, c.nameRow) << at;
    EXPECT_EQ(g.nameLeft, c.nameLeft) << at;
    EXPECT_EQ(g.nameWidth, c.nameWidth) << at;
  }
}

TEST_F(akyEntryList, TheNameLineTellsEqualRowsApartAndGoesWithTheBox) {
  setEntries({"a/readme.txt", "b/readme.txt"});
  for (ArchiveEntry& e : state.table.entries) e.line = displayLine("readme.txt");
  backend->pushScan(scanDown);
  backend->pushChar(27);
  showEntryList(state);
  auto row24 = [&](size_t screen) {
    std::string s;
    for (int c = 20; c < 60; ++c)
      s += static_cast<char>(
          backend->screens[screen][static_cast<size_t>(23 * 80 + c - 1)].ch);
    return s;
  };
  EXPECT_EQ(row24(0), padRight("a/readme.txt", 40));
  EXPECT_EQ(row24(1), padRight("b/readme.txt", 40));
  EXPECT_EQ(readAt(40, 24, 20), std::string(40, ' '));  // put back
}

TEST_F(akyEntryList, AResizeOpensTheBoxAgainInTheNewSize) {
  numberedEntries(40);
  backend->pushScan(scanEnd);
  backend->resizeTo(40, 100);
  backend->pushScan(scanUp);
  backend->pushChar(27);
  showEntryList(state);
  EXPECT_EQ(state.lastKey, 27);
  EXPECT_EQ(state.table.currentEntry, 39);
  EXPECT_EQ(screenRows(), 40);
  EXPECT_EQ(screenColumns(), 100);
  // The screen that waited for Up: 33 rows, the highlight on the last.
  const std::vector<Cell>& screen = backend->screens[2];
  ASSERT_EQ(screen.size(), 4000u);
  auto at = [&](int row, int column) {
    return screen[static_cast<size_t>((row - 1) * 100 + column - 1)];
  };
  EXPECT_EQ(at(37, 20).ch, 0xC0);  // "└"
  EXPECT_EQ(at(37, 79).ch, 0xD9);  // "┘"
  EXPECT_EQ(at(36, 22).ch, 'f');
  EXPECT_EQ(at(36, 23).ch, '4');
  EXPECT_EQ(at(36, 22).attr, 0x20);
  EXPECT_EQ(at(39, 20).ch, 'f');  // the name line
}

TEST_F(akyEntryList, Utf8NamesAreSpelledOutByCharactersWithoutCase) {
  setEntries({"zebra.txt", "\xC3\x84rger.txt", "\xE6\xBC\xA2\xE5\xAD\x97.txt",
              "\xC3\xA4" "bc.txt"});
  for (ArchiveEntry& e : state.table.entries)
    e.utf8Name = isUtf8Name(e.storedName);
  backend->keys.push_back({0x8E, 0, U'\u00c4'});  // "Ä" finds "ärger"
  backend->keys.push_back({0, 0, U'\u5b57'});     // no "ä字": beep
  backend->keys.push_back({0, 0, U'\u6f22'});     // "漢"
  backend->keys.push_back({0, 0, U'\u5b57'});     // "漢字"
  backend->pushChar(8);                          // back to "漢"
  backend->pushChar('z');                         // "漢z" fails
  runLoop();
  ASSERT_EQ(currents.size(), 7u);
  EXPECT_EQ(currents[1], 2);
  EXPECT_EQ(currents[2], 2);
  EXPECT_EQ(currents[3], 3);
  EXPECT_EQ(currents[4], 3);
  EXPECT_EQ(currents[5], 3);
  EXPECT_EQ(backend->tones.size(), 4u);  // two beeps of two tones
  // While "漢" is spelled it blinks over the name's first two cells.
  const Cell first = backend->screens[5][static_cast<size_t>(5 * 80 + 21)];
  EXPECT_EQ(first.code, U'\u6f22');
  EXPECT_EQ(first.attr, 0xA0);
}

TEST_F(akyEntryList, HelpScreenRowsAndColours) {
  start(25);
  numberedEntries(2);
  backend->pushScan(scanF1);
  backend->pushChar('x');
  runLoop();
  // The screen that waited for the key closing the help box.
  const auto& screen = backend->screens[1];
  auto at = [&](int row, int column) {
    return screen[static_cast<size_t>((row - 1) * 80 + column - 1)];
  };
  auto textAt = [&](int row, int column, int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
      s += static_cast<char>(at(row, column + i).ch);
    return s;
  };
  const int b = 25 / 2 - 7;  // 5
  EXPECT_NE(textAt(b, 1, 79).find("\xC4 Arkly 2.2 \xC4"), std::string::npos);
  EXPECT_EQ(at(b, 2).attr, 0x20);        // frame
  EXPECT_EQ(at(b + 16, 40).attr, 0x2A);  // bottom edge in the body colour
  EXPECT_EQ(textAt(b + 1, 4, 62),
            "          External compressed file viewer for use with Korvane");
  EXPECT_EQ(at(b + 1, 20).attr, 0x20);
  EXPECT_EQ(textAt(b + 2, 17, 8), "Supports");
  EXPECT_EQ(at(b + 2, 17).attr, 0x2B);
  EXPECT_EQ(textAt(b + 4, 4, 20), "  F1This help screen");
  EXPECT_EQ(at(b + 4, 6).attr, 0x24);
  EXPECT_EQ(at(b + 4, 8).attr, 0x20);
  EXPECT_EQ(textAt(b + 6, 38, 4), "\x11\xC4\xD9)");
  EXPECT_EQ(at(b + 6, 38).attr, 0x24);
  EXPECT_EQ(at(b + 6, 41).attr, 0x20);
  EXPECT_EQ(textAt(b + 9, 4, 4),
            "\x18"
            "F10");
  EXPECT_EQ(textAt(b + 13, 15, 9), "PK[UN]ZIP");
  EXPECT_EQ(at(b + 13, 15).attr, 0x2A);
  EXPECT_EQ(at(b + 13, 24).attr, 0x20);
  EXPECT_EQ(textAt(b + 15, 4, 70),
            "Self-extracting .EXE files are supported in the PK[UN]ZIP format "
            "only.");
  // Closed again: the list is back.
  EXPECT_EQ(text(4, 22, 2), "f1");
}

TEST_F(akyEntryList, HelpScreenOnATallTerminalSitsInTheMiddle) {
  start(50);
  numberedEntries(2);
  backend->pushScan(scanF1);
  backend->pushChar('x');
  runLoop();
  const auto& screen = backend->screens[1];
  std::string row;
  for (int c = 1; c <= 80; ++c)
    row += static_cast<char>(screen[static_cast<size_t>(17 * 80 + c - 1)].ch);
  EXPECT_NE(row.find("Arkly 2.2"), std::string::npos) << row;  // row 18
}
}  // namespace
