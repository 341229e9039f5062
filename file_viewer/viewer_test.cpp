/*
 * Drives the whole viewer through runViewer on a recording console backend: each test queues key
 * events, runs the viewer on a temporary file and then checks the recorded screens, the tones and
 * the final screen. ViewerTest::start must come before run so that a console exists, and TearDown
 * shuts it down and lifts any memory budget a test set. Tests that loop over cases call
 * shutdownConsole themselves before the next start. The key-table tests need no console and build
 * a CommandProcessor directly.
 */
#include "file_viewer/viewer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/memory_backend.h"
#include "console/screen.h"
#include "file_viewer/status.h"
#include "tests/support/recording_backend.h"
#include "tests/support/temp_tree.h"

namespace {

// Reads one recorded screen by 1-based rows and columns over a row-major cell vector of 80
// columns; it holds a reference, so the vector must outlive it.
struct Screen {
  const std::vector<Cell>& cells;
  int columns = 80;
  // Takes each cell's ch as a char, count cells from (row, column) rightwards.
  std::string text(int row, int column, int count) const {
    std::string s;
    for (int i = 0; i < count; ++i)
      s += static_cast<char>(at(row, column + i).ch);
    return s;
  }
  // (row - 1) * 80 + column - 1: row 1 column 1 is cell 0, row 25 column 80 is cell 1999.
  Cell at(int row, int column) const {
    return cells[(row - 1) * columns + column - 1];
  }
};

class ViewerTest : public ::testing::Test {
 protected:
  // A fresh recording backend of the given rows by 80 columns; assigning it releases any earlier
  // one, which is why the loop tests shut their console down first.
  void start(int rows = 25) {
    backend = std::make_unique<RecordingBackend>(rows, 80);
    initConsole(*backend);
  }
  void TearDown() override {
    shutdownConsole();
    // The largest size_t stands for an unlimited budget after tests that cap memory.
    setMemoryBudget(static_cast<std::size_t>(-1));
  }
  // The file is the only argument and no input descriptor is given.
  int run(const std::string& file) { return runViewer({file}); }
  // The n-th screen in recording order; at() throws when fewer were recorded.
  Screen screen(std::size_t n) const { return Screen{backend->screens.at(n)}; }
  Screen last() const { return Screen{backend->shown}; }
  // The first screen on which row `row` shows `text` from column 1.
  const std::vector<Cell>* screenWith(int row, const std::string& text) const {
    // Returns a pointer into backend->screens, valid while the backend lives, or nullptr when no
    // recorded screen matches.
    for (const auto& cells : backend->screens)
      if (Screen{cells}.text(row, 1, static_cast<int>(text.size())) == text)
        return &cells;
    return nullptr;
  }

  std::unique_ptr<RecordingBackend> backend;
};

// Builds the table in the program's order: fixed keys, program keys, then the keys of less, which
// only fill gaps; w, Q and Ctrl-K 4 stay unbound and give CmdNone.
TEST(KeyTable, SequencesGiveTheirCommands) {
  CommandProcessor c;
  addFixedKeys(c);
  addProgramKeys(c);
  addLessKeys(c);
  // A key without a character as its two bytes, 0 then the scan code.
  const auto scan = [](uint8_t s) {
    return std::string{'\0', static_cast<char>(s)};
  };
  struct Case {
    std::string keys;
    int code;
  } cases[] = {
      {scan(Scan::F1), CmdHelp},
      {scan(Scan::F2), CmdToggleStrip},
      {scan(Scan::F3), CmdToggleTabs},
      {scan(Scan::F4), CmdFind},
      {scan(Scan::F5), CmdPrintBlock},
      {scan(Scan::F6), CmdToggleHex},
      {scan(Scan::F7), CmdBlockBegin},
      {scan(Scan::F8), CmdBlockEnd},
      {scan(Scan::F9), CmdToggleBlock},
      {scan(Scan::F10), CmdQuit},
      {scan(Scan::AltX), CmdQuit},
      {scan(Scan::AltZ), CmdFindNext},
      {scan(Scan::ShiftTab), CmdFindNext},
      {"\x1b", CmdQuit},
      {scan(0), CmdQuit},
      {"\x0c", CmdFindNext},
      {"\x08", CmdToggleHex},
      {"\x03", CmdPageDown},
      {"\x1a", CmdFind},
      {scan(Scan::CtrlPgUp), CmdTopOfFile},
      {scan(Scan::CtrlPgDn), CmdBottomOfFile},
      {scan(Scan::CtrlEnd), CmdRightmostColumn},
      {scan(Scan::CtrlHome), CmdLeftmostColumn},
      {"\x0b"
       "B",
       CmdBlockBegin},
      {"\x0b"
       "b",
       CmdBlockBegin},
      {"\x0b\x02", CmdBlockBegin},
      {"\x0b"
       "k",
       CmdBlockEnd},
      {"\x02\x0b", CmdUnusedBlock},
      {"\x0b"
       "2",
       CmdSetMarker0 + 2},
      {"\x11"
       "3",
       CmdGotoMarker0 + 3},
      {"\x11"
       "f",
       CmdFind},
      {"\x11\x08", CmdToggleStrip},
      {"\x0bw", CmdWriteBlock},
      {"\x0bP", CmdPrintBlock},
      {"\x11"
       "b",
       CmdGotoBlockBegin},
      {"\x11"
       "k",
       CmdGotoBlockEnd},
      // The keys of less, where the table had nothing.
      {"q", CmdQuit},
      {" ", CmdPageDown},
      {"b", CmdPageUp},
      {"/", CmdFind},
      {"n", CmdFindNext},
      {"g", CmdTopOfFile},
      {"G", CmdBottomOfFile},
      {"w", CmdNone},
      {"Q", CmdNone},
      {"\x0b"
       "4",
       CmdNone},
  };
  // Streaming the expected code names the failing case.
  for (const Case& k : cases) EXPECT_EQ(c.codeOf(k.keys), k.code) << k.code;
}

TEST(Usage, BannerPurposeAndSyntax) {
  const std::string usage = usageText();
  // rfind from position 0 is a prefix test: the usage text must begin with the banner.
  EXPECT_EQ(usage.rfind("Lumvex 1.5", 0), 0u);
  EXPECT_NE(
      usage.find("\n PURPOSE \xDA External file viewer for use with Korvane\n"),
      std::string::npos);
  EXPECT_NE(usage.find("\n  SYNTAX \xDA LVX FILENAME\n"), std::string::npos);
}

TEST_F(ViewerTest, StatusLineAndKeyBar) {
  start();
  std::string bytes;
  for (int n = 1000; n < 1100; ++n) bytes += "line " + std::to_string(n) + "\n";
  TempFile file(bytes, "notes.txt");  // 100 lines of 10 bytes
  // One screen is expected per step: the first, after PgDn, after Ctrl-Right, before F10 quits.
  backend->pushScan(Scan::PgDn);
  backend->pushScan(Scan::CtrlRight);
  backend->pushScan(Scan::F10);
  EXPECT_EQ(run(file.path), 0);

  ASSERT_GE(backend->screens.size(), 3u);
  const Screen first = screen(0);
  // replace takes 0-based offsets, so offset 1 is column 2: name from column 2, percentage at 15,
  // Col at 44, Row at 55.
  std::string status(80, ' ');
  status.replace(1, 9, "NOTES.TXT");
  status.replace(14, 2, "0%");
  status.replace(43, 5, "Col:1");
  status.replace(54, 5, "Row:1");
  EXPECT_EQ(first.text(1, 1, 80), status);
  for (int column = 1; column <= 80; ++column)
    EXPECT_EQ(first.at(1, column).attr, 0x70);
  EXPECT_EQ(first.text(25, 1, 80),
            "F1Help  F2Strip F3Tabs  F4Find  F5PrintBF6Hex   F7BeginBF8EndB  "
            "F9HideB F10Quit ");
  // The key labels and the words after them alternate between two attributes.
  EXPECT_EQ(first.at(25, 1).attr, 0x74);   // F1
  EXPECT_EQ(first.at(25, 3).attr, 0x70);   // Help
  EXPECT_EQ(first.at(25, 73).attr, 0x74);  // F10
  EXPECT_EQ(first.at(25, 76).attr, 0x70);  // Quit

  // PgDn moves 22 lines of 10 bytes: 220 of 1000 bytes.
  EXPECT_EQ(screen(1).text(1, 15, 4), "22% ");
  // 22 lines down from row 1 puts row 23 at the top.
  EXPECT_EQ(screen(1).text(1, 55, 7), "Row:23 ");
  // After Ctrl-Right the column reads 81, 80 columns on from 1.
  EXPECT_EQ(screen(2).text(1, 44, 7), "Col:81 ");
  // Quitting leaves row 1 blank.
  EXPECT_EQ(readAt(80, 1, 1), std::string(80, ' '));
}

TEST_F(ViewerTest, LessKeysPageFindAndQuit) {
  start();
  std::string bytes;
  for (int n = 1; n <= 100; ++n) bytes += "line " + std::to_string(n) + "\n";
  TempFile file(bytes);
  // Space twice moves the top row from 1 to 23 to 45, then b moves it back to 23.
  backend->pushText("  b");  // two windows down, one up: row 23
  backend->pushText("G");
  backend->pushText("g/line 50\r");
  backend->pushText("n");  // "line 50" once only: not found
  backend->pushChar(' ');  // leaves the error line
  backend->pushChar('q');
  EXPECT_EQ(run(file.path), 0);
  // Every queued key was read, so q ended the run and not a lack of keys.
  EXPECT_TRUE(backend->keys.empty());
  ASSERT_NE(screenWith(1, " Search string not found; press any key..."),
            nullptr);
  std::vector<std::string> rows;
  // Consecutive screens with the same Row field collapse into one entry, so each move appears
  // once; the blank entry is the error line, which covers columns 55 to 62.
  for (const auto& cells : backend->screens) {
    const std::string row = Screen{cells}.text(1, 55, 8);
    if (rows.empty() || rows.back() != row) rows.push_back(row);
  }
  EXPECT_EQ(rows,
            (std::vector<std::string>{"Row:1   ", "Row:23  ", "Row:45  ",
                                      "Row:23  ", "Row:79  ", "Row:1   ",
                                      "Row:50  ", "        ", "Row:50  "}));
}

// Names of up to 12 characters show in full in upper case; longer ones are cut to 11 and end in a
// marker byte before the percentage.
TEST_F(ViewerTest, LongFileNamesEndBeforeThePercentage) {
  struct Case {
    const char* name;
    std::string shown;  // columns 1 to 16 of the status line
  } cases[] = {
      {"notes.txt", " NOTES.TXT    0%"},
      {"twelve_chars", " TWELVE_CHARS 0%"},
      {"thirteen_char", " THIRTEEN_CH\xAF 0%"},
      {"a_rather_long_file_name_that_runs_on_and_on.txt",
       " A_RATHER_LO\xAF 0%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own console and shuts it down at the end of the loop body.
    start();
    TempFile file("hello\n", c.name);
    backend->pushScan(Scan::F10);
    EXPECT_EQ(run(file.path), 0);
    ASSERT_FALSE(backend->screens.empty());
    const Screen first = screen(0);
    EXPECT_EQ(first.text(1, 1, 16), c.shown);
    // Columns 17 to 43 stay blank whatever the name's length.
    EXPECT_EQ(first.text(1, 17, 27), std::string(27, ' '));
    EXPECT_EQ(first.text(1, 44, 6), "Col:1 ");
    EXPECT_EQ(first.text(1, 55, 6), "Row:1 ");
    shutdownConsole();
  }
}

TEST_F(ViewerTest, EveryQuitKeyEndsWithCodeZero) {
  // One file serves all three keys; only the console is made anew for each.
  TempFile file("hello\n");
  for (const auto& key :
       {KeyEvent{0, Scan::F10}, KeyEvent{27, 0}, KeyEvent{0, Scan::AltX}}) {
    start();
    backend->keys.push_back(key);
    EXPECT_EQ(run(file.path), 0);
    EXPECT_TRUE(backend->keys.empty());
    EXPECT_EQ(readAt(80, 1, 1), std::string(80, ' '));
    shutdownConsole();
  }
}

TEST(KeyTable, KeysOfLessNeverReplaceABinding) {
  CommandProcessor c;
  // Bindings made before addLessKeys keep their codes, while b, still unbound, gets CmdPageUp.
  c.addCommand("q", CmdHelp);
  c.addCommand(" ", CmdLineDown);
  addLessKeys(c);
  EXPECT_EQ(c.codeOf("q"), CmdHelp);
  EXPECT_EQ(c.codeOf(" "), CmdLineDown);
  EXPECT_EQ(c.codeOf("b"), CmdPageUp);
}

TEST_F(ViewerTest, AnUnmappedKeyBeepsAndChangesNothing) {
  start();
  TempFile file("hello\nworld\n");
  backend->pushChar('w');
  backend->pushScan(Scan::F10);
  run(file.path);
  EXPECT_TRUE(backend->keys.empty());
  // Two keys read, w and F10, and no redraw for w: only the first screen was recorded.
  EXPECT_EQ(backend->keysRead, 2);
  EXPECT_EQ(backend->screens.size(), 1u);  // the same screen before and after w
  // The two tones recorded while w was handled.
  EXPECT_EQ(backend->tones,
            (std::vector<std::pair<int, int>>{{900, 25}, {750, 25}}));
}

TEST_F(ViewerTest, HelpBoxIsCentredOnTheRows) {
  for (int rows : {25, 50}) {
    start(rows);
    TempFile file("hello\n");
    backend->pushScan(Scan::F1);
    backend->pushChar(' ');
    backend->pushScan(Scan::F10);
    run(file.path);
    ASSERT_GE(backend->screens.size(), 2u);
    const Screen help = screen(1);
    // For 25 rows the box runs from row 5 to 20; for 50 rows, from 18 to 33.
    const int top = rows / 2 - 7, bottom = rows / 2 + 8;
    EXPECT_EQ(top, rows == 25 ? 5 : 18);
    // The frame stands one column inside the shadowed box (3..78).
    EXPECT_EQ(help.at(top, 4).ch, 0xDA);
    EXPECT_EQ(help.at(top, 77).ch, 0xBF);
    EXPECT_EQ(help.at(bottom, 4).ch, 0xC0);
    EXPECT_EQ(help.at(top, 4).attr, 0x20);
    EXPECT_EQ(help.at(top + 1, 10).attr, 0x2A);
    // The shadow lies one row below the frame's bottom.
    EXPECT_EQ(help.at(bottom + 1, 5).attr, 0x08);  // shadow
    EXPECT_NE(help.text(top, 4, 74).find(" Lumvex 1.5"), std::string::npos);
    EXPECT_EQ(help.text(top + 1, 20, 41),
              "External file viewer for use with Korvane");
    EXPECT_EQ(help.text(top + 3, 6, 40),
              " F1This help screen                   Le");
    EXPECT_EQ(help.at(top + 3, 7).attr, 0x24);  // F1
    EXPECT_EQ(help.at(top + 3, 9).attr, 0x20);  // This
    EXPECT_EQ(help.text(top + 6, 6, 26), " F4Find text in the file ^");
    EXPECT_EQ(help.at(top + 6, 31).attr, 0x2B);  // ^Z, second highlight
    EXPECT_EQ(help.text(top + 9, 6, 20), " F7Define block begi");
    EXPECT_EQ(help.text(top + 12, 6, 29), "F10Quit Lumvex back to Korvan");
    EXPECT_EQ(help.at(top + 12, 6).attr, 0x24);
    // Closed again, with the key bar's colours back.
    const Screen after = screen(0);
    // Once the help box has closed, its top row reads as it did on the screen shown before it.
    EXPECT_EQ(readAt(80, top, 1), after.text(top, 1, 80));
    EXPECT_EQ(cellAt(rows, 1).attr, 0x74);
    shutdownConsole();
  }
}

TEST_F(ViewerTest, MissingFilesAndDirectoriesEndInTheErrorBox) {
  TempFile file("x");
  // The file's own directory, opened as if it were a file.
  const std::string directory = file.path.substr(0, file.path.rfind('/'));
  for (const std::string& name : {file.path + ".missing", directory}) {
    start();
    backend->pushChar(' ');
    EXPECT_EQ(run(name), 0);
    ASSERT_EQ(backend->screens.size(), 1u);
    const Screen box = screen(0);
    // "File not found" is 14 long: the box runs from column 30 to 49.
    EXPECT_EQ(box.text(21, 33, 14), "File not found");
    EXPECT_EQ(box.at(21, 33).attr, 0x40);
    EXPECT_EQ(box.text(20, 36, 7), " Error ");
    EXPECT_EQ(box.at(21, 32).attr, 0x4C);
    // The first tone sounded comes with the error box.
    EXPECT_EQ(backend->tones.front(), std::make_pair(220, 100));
    shutdownConsole();
  }
}

TEST_F(ViewerTest, NotEnoughMemoryEndsInTheErrorBox) {
  start();
  // 6 * 80 * 24 + 5000 = 16520 bytes, which the test expects to be too little; the run still
  // returns 0 after the box.
  setMemoryBudget(6 * 80 * 24 + 5000);
  TempFile file("x");
  backend->pushChar(' ');
  EXPECT_EQ(run(file.path), 0);
  ASSERT_EQ(backend->screens.size(), 1u);
  EXPECT_NE(screen(0).text(21, 1, 80).find("Not enough memory to run LVX"),
            std::string::npos);
}

TEST_F(ViewerTest, ErrorLinesWaitForAKey) {
  struct Case {
    std::string bytes;
    std::vector<KeyEvent> keys;
    std::string line;
  } cases[] = {
      {"", {{' ', 0}}, " File is empty; press any key..."},
      {"alpha\nbeta\n",
       {{0, Scan::F4}, {'z', 0}, {'z', 0}, {'\r', 0}, {' ', 0}, {0, Scan::F10}},
       " Search string not found; press any key..."},
  };
  for (const Case& c : cases) {
    start();
    TempFile file(c.bytes);
    for (KeyEvent k : c.keys) backend->keys.push_back(k);
    EXPECT_EQ(run(file.path), 0);
    EXPECT_TRUE(backend->keys.empty());
    const auto* shown = screenWith(1, c.line);
    ASSERT_NE(shown, nullptr) << c.line;
    // The error line uses the status line's attribute.
    EXPECT_EQ(Screen{*shown}.at(1, 2).attr, 0x70);
    EXPECT_EQ(readAt(80, 1, 1), std::string(80, ' '));
    shutdownConsole();
  }
}

TEST_F(ViewerTest, FindFromTheKeyboardTopsTheHitLine) {
  start();
  std::string bytes;
  for (int n = 1; n <= 60; ++n) bytes += "row " + std::to_string(n) + "\n";
  TempFile file(bytes);
  backend->pushScan(Scan::F4);
  // Typed in upper case, yet it must find "row 42": the hit line goes to row 2, the window's top,
  // in the search-hit attribute.
  backend->pushText("ROW 42\r");
  backend->pushScan(Scan::F10);
  run(file.path);
  const auto* shown = screenWith(2, "row 42");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(Screen{*shown}.at(2, 1).attr, 0x30);
  EXPECT_EQ(Screen{*shown}.text(1, 55, 7), "Row:42 ");
}

TEST_F(ViewerTest, AFileThatShrinksEndsBrowsingWithTheErrorLine) {
  start();
  std::string bytes;
  // 40000 lines, so End must read pages far past 4096 bytes.
  for (int n = 0; n < 40000; ++n) bytes += "line " + std::to_string(n) + "\n";
  TempFile file(bytes);
  // Cut the file down behind the viewer's back once it is shown; End must
  // then read pages that are no longer there.
  backend->beforeKey = [&](int keyNumber) {
    // Key number 0 is the first key read, so the cut happens after the first screen is drawn.
    if (keyNumber == 0) {
      ASSERT_EQ(truncate(file.path.c_str(), 4096), 0);
    }
  };
  backend->pushScan(Scan::End);
  // Space answers the error line; the run must still return 0.
  backend->pushChar(' ');  // for the error line
  EXPECT_EQ(run(file.path), 0);
  EXPECT_TRUE(backend->keys.empty());
  EXPECT_NE(screenWith(1, " Error reading file; press any key..."), nullptr);
  // Browsing ended: the screen is cleared.
  for (int row = 1; row <= 25; ++row)
    EXPECT_EQ(readAt(80, row, 1), std::string(80, ' '));
}

}  // namespace
