#include "console/screen.h"

#include <gtest/gtest.h>

#include "console/memory_backend.h"

namespace {

struct ScreenTest : testing::Test {
  void start(int rows = 25, int columns = 80,
             ColourSupport colours = ColourSupport::colour) {
    backend = std::make_unique<MemoryBackend>(rows, columns, colours);
    initConsole(*backend);
  }
  void TearDown() override { shutdownConsole(); }
  std::unique_ptr<MemoryBackend> backend;
};

}  // namespace

TEST_F(ScreenTest, ScreenStateFollowsTheTerminal) {
  struct Case {
    int rows;
    ColourSupport colours;
    uint16_t mode;
    uint16_t cursor;
    uint16_t segment;
    uint8_t entry13;
  };
  const Case cases[] = {
      {25, ColourSupport::colour, 3, 0x0607, 0xB800, 0x1F},
      {50, ColourSupport::colour, 3 | font8x8Flag, 0x0507, 0xB800, 0x1F},
      {43, ColourSupport::colour, 3 | font8x8Flag, 0x0507, 0xB800, 0x1F},
      {25, ColourSupport::mono, 7, 0x0B0C, 0xB000, 0x0F},
      // A mono screen with 43 rows carries the 8x8 flag and so gets the
      // colour palette.
      {43, ColourSupport::mono, 7 | font8x8Flag, 0x0507, 0xB000, 0x1F},
      {25, ColourSupport::blackAndWhite, 2, 0x0607, 0xB800, 0x7F},
  };
  for (const Case& c : cases) {
    start(c.rows, 80, c.colours);
    EXPECT_EQ(screenState().videoMode, c.mode);
    EXPECT_EQ(screenRows(), c.rows);
    EXPECT_EQ(screenState().videoSegment, c.segment);
    EXPECT_EQ(cursorShape(), c.cursor);
    EXPECT_EQ(colourPalette()[13], c.entry13);
    shutdownConsole();
  }
}

TEST_F(ScreenTest, GridIsNeverSmallerThan80By24) {
  start(10, 40);
  EXPECT_EQ(screenRows(), 24);
  EXPECT_EQ(screenColumns(), 80);
  // The common terminal default: the grid takes its 24 rows as they are.
  start(24, 80);
  EXPECT_EQ(screenRows(), 24);
  EXPECT_EQ(screenColumns(), 80);
  start(60, 132);
  EXPECT_EQ(screenRows(), 60);
  EXPECT_EQ(screenColumns(), 132);
}

TEST_F(ScreenTest, TheGridFollowsTheTerminalOnlyWhenAsked) {
  start(25, 80);
  writeAt("corner", 1, 75, 0x1E);
  writeAt("bottom", 25, 1, 0x07);
  backend->resizeTo(40, 100);
  setResizeKeys(true);
  EXPECT_TRUE(isResizeKey(readKeyEvent()));
  setResizeKeys(false);
  EXPECT_EQ(screenRows(), 25);  // not before the program asks
  EXPECT_TRUE(followTerminalSize());
  EXPECT_FALSE(followTerminalSize());
  EXPECT_EQ(screenRows(), 40);
  EXPECT_EQ(screenColumns(), 100);
  EXPECT_EQ(readAt(6, 1, 75), "corner");  // no longer wrapped
  EXPECT_EQ(cellAt(1, 75).attr, 0x1E);
  EXPECT_EQ(readAt(6, 25, 1), "bottom");
  EXPECT_EQ(readAt(20, 40, 81), std::string(20, ' '));
  updateScreen();
  EXPECT_EQ(backend->shown.size(), 4000u);
  // Smaller than the smallest screen: the grid stops at 80 x 24 and keeps
  // what fits.
  backend->resizeTo(20, 60);
  EXPECT_TRUE(followTerminalSize());
  EXPECT_EQ(screenRows(), 24);
  EXPECT_EQ(screenColumns(), 80);
  EXPECT_EQ(readAt(5, 1, 76), "orner");
}

TEST_F(ScreenTest, ShutdownShowsTheFinalScreenBeforeLettingGo) {
  // A terminal without an alternate screen keeps the last frame it got: the
  // box closed after the last key must reach it.
  start();
  writeAt("box", 10, 10, 0x1F);
  updateScreen();
  writeAt("   ", 10, 10, 0x07);
  shutdownConsole();
  ASSERT_EQ(backend->shown.size(), 25u * 80u);
  EXPECT_EQ(backend->shown[9 * 80 + 9], (Cell{' ', 0x07}));
  EXPECT_EQ(backend->suspendCount, 1);
}

TEST_F(ScreenTest, UnreadKeyComesBackFirst) {
  start();
  backend->pushChar('b');
  unreadKey(KeyEvent{'a', 0});
  EXPECT_TRUE(keyWaiting());
  EXPECT_EQ(readKeyCode(), 'a');
  EXPECT_EQ(readKeyCode(), 'b');
  EXPECT_FALSE(keyWaiting());
}

TEST_F(ScreenTest, WriteAtWrapsToTheNextRowAndClipsAtTheGrid) {
  start();
  writeAt("", 1, 1, 0x1F);
  EXPECT_EQ(cellAt(1, 1), (Cell{' ', 0x07}));
  writeAt("ABCD", 3, 79, 0x1F);
  EXPECT_EQ(readAt(2, 3, 79), "AB");
  EXPECT_EQ(readAt(2, 4, 1), "CD");
  EXPECT_EQ(cellAt(4, 2), (Cell{'D', 0x1F}));
  // Past the last cell and before the first: dropped, nothing else changes.
  writeAt("XYZ", 25, 79, 0x70);
  EXPECT_EQ(readAt(2, 25, 79), "XY");
  writeAt("QRS", 0, 79, 0x70);
  EXPECT_EQ(readAt(1, 1, 1), "S");
  writeAt("far", 1000, 1000, 0x70);
  writeAt("neg", -5, -5, 0x70);
  EXPECT_EQ(cellAt(99, 1), (Cell{' ', 0}));
}

TEST_F(ScreenTest, WriteCodedNestsAndPopsAsTheStackSays) {
  start();
  const HighlightSet set = {0x10, 0x21, 0x32, 0x43};
  writeCoded(
      "\x01"
      "A"
      "\x02"
      "B"
      "\x02"
      "C"
      "\x01"
      "D",
      1, 1, set);
  EXPECT_EQ(cellAt(1, 1), (Cell{'A', 0x21}));
  EXPECT_EQ(cellAt(1, 2), (Cell{'B', 0x32}));
  EXPECT_EQ(cellAt(1, 3), (Cell{'C', 0x21}));
  EXPECT_EQ(cellAt(1, 4), (Cell{'D', 0x21}));

  writeCoded(
      "\x01"
      "F1"
      "\x01"
      " Help",
      2, 1, set);
  EXPECT_EQ(cellAt(2, 2), (Cell{'1', 0x21}));
  EXPECT_EQ(cellAt(2, 3), (Cell{' ', 0x10}));
  writeCoded(
      "\x03"
      "F1"
      "\x01"
      "Help",
      3, 1, set);
  EXPECT_EQ(cellAt(3, 1), (Cell{'F', 0x43}));
  EXPECT_EQ(cellAt(3, 3), (Cell{'H', 0x21}));
  // A zero byte is an ordinary character.
  writeCoded(std::string_view("\0x", 2), 4, 1, set);
  EXPECT_EQ(cellAt(4, 1), (Cell{0, 0x10}));
}

TEST_F(ScreenTest, HighlightSetsComeFromThePalette) {
  start();
  useKeyBarHighlights();
  EXPECT_EQ(highlightSet(), (HighlightSet{0x78, 0x70, 0x1B, 0x74}));
  useChoiceHighlights();
  EXPECT_EQ(highlightSet(), (HighlightSet{0x70, 0x1F, 0x7F, 0x74}));
  usePanelHighlights();
  EXPECT_EQ(highlightSet(), (HighlightSet{0x20, 0x24, 0x2A, 0x2B}));
  useStandardHighlights();
  EXPECT_EQ(highlightSet(), (HighlightSet{0x78, 0x70, 0x1B, 0x17}));
}

TEST_F(ScreenTest, MoveCellsHandlesOverlapAndZeroCount) {
  start();
  writeAt("abcdef", 1, 1, 0x07);
  moveCells(1, 1, 1, 3, 4);
  EXPECT_EQ(readAt(6, 1, 1), "ababcd");
  moveCells(1, 3, 1, 1, 4);
  EXPECT_EQ(readAt(6, 1, 1), "abcdcd");
  moveCells(1, 1, 2, 1, 0);
  EXPECT_EQ(readAt(1, 2, 1), " ");
}

TEST_F(ScreenTest, ReadKeyCodeShowsTheScreenThenReadsTheScript) {
  start();
  backend->pushScan(0x3D);
  backend->pushChar('q');
  backend->pushScan(0x84);
  writeAt("hi", 1, 1, 0x1F);
  hideCursor();
  EXPECT_EQ(readKeyCode(), 189);
  EXPECT_EQ(backend->shown[0], (Cell{'h', 0x1F}));
  EXPECT_FALSE(backend->cursorVisible);
  EXPECT_EQ(readKeyCode(), 'q');
  EXPECT_TRUE(keyWaiting());
  EXPECT_EQ(readKeyCode(), 132);
  EXPECT_FALSE(keyWaiting());
  EXPECT_THROW(readKeyCode(), KeyScriptExhausted);
}

// --- Unicode cells ---

TEST_F(ScreenTest, WriteUtf8ShowsCharactersAndOtherBytesAsGlyphs) {
  struct Case {
    const char* name;
    std::string text;
    int cells;          // what writeUtf8 returns
    std::string shown;  // screenText of those cells
  };
  const Case cases[] = {
      {"German", "Grüße", 5, "Grüße"},
      {"French", "déjà vu", 7, "déjà vu"},
      {"Greek", "Ελληνικά", 8, "Ελληνικά"},
      {"Cyrillic", "Привет", 6, "Привет"},
      {"CJK takes two cells each", "日本語", 6, "日本語"},
      {"emoji", "a😀b", 4, "a😀b"},
      {"combining accent joins the letter", "e\xCC\x81t\xC3\xA9", 3,
       "e\xCC\x81t\xC3\xA9"},
      {"a mark with nothing before stands on a blank", "\xCC\x81x", 2,
       " \xCC\x81x"},
      {"ASCII control bytes keep their glyphs", "\x01\n", 2, "☺◙"},
      {"lead byte without its continuation", "\xC3(", 2, "├("},
      {"overlong slash", "\xC0\xAF", 2, "└»"},
      {"surrogate", "\xED\xA0\x80", 3, "φáÇ"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 4, "⌠ÉÇÇ"},
      {"lone continuation byte",
       "a\x80"
       "b",
       3, "aÇb"},
      {"four-byte sequence cut short", "\xF0\x9F\x98", 3, "≡ƒÿ"},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeAt(std::string(80, '.'), 3, 1, 0x07);
    EXPECT_EQ(utf8Columns(c.text), c.cells);
    EXPECT_EQ(writeUtf8(c.text, 3, 1, 0x1B), c.cells);
    EXPECT_EQ(screenText(c.cells, 3, 1), c.shown);
    EXPECT_EQ(cellAt(3, c.cells + 1).ch, '.');  // nothing written beyond
  }
}

TEST_F(ScreenTest, UnicodeCellsKeepTheirCodePageTwinAndCodePageCellsStayPlain) {
  start();
  writeUtf8("ü日", 1, 1, 0x1B);
  EXPECT_EQ(cellAt(1, 1).code, U'ü');
  EXPECT_EQ(cellAt(1, 1).ch, 0x81);
  EXPECT_EQ(cellAt(1, 2).code, U'日');
  EXPECT_EQ(cellAt(1, 2).ch, '?');
  EXPECT_TRUE(isRightHalf(cellAt(1, 3)));
  writeAt("\x81", 2, 1, 0x1B);
  EXPECT_EQ(cellAt(2, 1), (Cell{0x81, 0x1B}));
  EXPECT_EQ(readAt(1, 2, 1), "\x81");
}

TEST_F(ScreenTest, OverwritingEitherHalfOfAWideCharacterBlanksTheOther) {
  start();
  const uint8_t attr = 0x1B;
  struct Case {
    const char* name;
    int column;  // where the narrow write lands; the wide one is at 10-11
    std::string expected;  // columns 9-12
  };
  const Case cases[] = {
      {"left half", 10, "-x -"},
      {"right half", 11, "- x-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeAt(std::string(80, '-'), 5, 1, attr);
    writeUtf8("日", 5, 10, attr);
    writeAt("x", 5, c.column, attr);
    EXPECT_EQ(screenText(4, 5, 9), c.expected);
  }
  // A wide character written over the right half of another.
  writeAt(std::string(80, '-'), 5, 1, attr);
  writeUtf8("日", 5, 10, attr);
  writeUtf8("本", 5, 11, attr);
  EXPECT_EQ(screenText(5, 5, 9), "- 本-");
  // putCell and moveCells keep pairs whole the same way.
  writeUtf8("日", 6, 10, attr);
  putCell(6, 10, Cell{'y', attr});
  EXPECT_EQ(screenText(2, 6, 10), "y ");
  writeAt(std::string(80, '-'), 7, 1, attr);
  writeUtf8("日本", 7, 1, attr);
  moveCells(7, 2, 8, 1, 2);  // from the right half of 日 to the left of 本
  EXPECT_EQ(screenText(2, 8, 1), "  ");
}

TEST_F(ScreenTest, WideCharacterAtTheLastColumnGoesToTheNextRow) {
  start();
  writeAt(std::string(80, '-'), 1, 1, 0x07);
  writeAt(std::string(80, '-'), 2, 1, 0x07);
  EXPECT_EQ(writeUtf8("a日", 1, 79, 0x07), 4);
  EXPECT_EQ(screenText(2, 1, 79), "a ");
  EXPECT_EQ(screenText(3, 2, 1), "日-");
  // The last cell of the grid: nothing can follow, only a blank is left.
  writeUtf8("日", 25, 80, 0x07);
  EXPECT_EQ(screenText(1, 25, 80), " ");
}

TEST_F(ScreenTest, CellRunJoinsMarksToTheWholeWideCharacter) {
  CellRun run(0x1B);
  run.addUtf8("日\xCC\x81");
  ASSERT_EQ(run.cells.size(), 2u);
  EXPECT_EQ(run.cells[0].marks[0], U'\u0301');
  // A mark after a code page glyph turns it into the glyph's character.
  CellRun glyph(0x1B);
  glyph.addByte(0x82);
  glyph.addChar(U'\u0308');
  EXPECT_EQ(cellText(glyph.cells[0]), "é\xCC\x88");
  // Marks beyond the cell's room are dropped, the cells stay one.
  CellRun many(0x1B);
  many.addUtf8("a\xCC\x81\xCC\x82\xCC\x83\xCC\x84\xCC\x85");
  ASSERT_EQ(many.cells.size(), 1u);
  EXPECT_EQ(cellText(many.cells[0]), "a\xCC\x81\xCC\x82\xCC\x83");
}

TEST_F(ScreenTest, MemoryBackendShowsUnicodeRowsAsText) {
  start();
  writeAt(std::string(80, ' '), 1, 1, 0x07);
  writeUtf8("Grüße 日本 e\xCC\x81", 1, 1, 0x07);
  updateScreen();
  const std::string expected = "Grüße 日本 e\xCC\x81 ";
  EXPECT_EQ(backend->shownRow(1).substr(0, expected.size()), expected);
}

TEST_F(ScreenTest, CellsPutBackUnderABoxBringAWideCharacterBackWhole) {
  start();
  writeAt(std::string(80, ' '), 4, 1, 0x07);
  writeUtf8("日本", 4, 9, 0x07);  // 日 in columns 9-10, 本 in 11-12
  Cell saved[2];
  cellsToMemory(4, 10, saved, 2);  // a box from column 10 to 11
  writeAt("||", 4, 10, 0x70);
  updateScreen();
  // Neither character is shown by half, on the grid's text or the frame.
  EXPECT_EQ(screenText(4, 4, 9), " || ");
  const Cell left = backend->shown[3 * 80 + 8];
  EXPECT_EQ(left, (Cell{' ', 0x07}));
  EXPECT_EQ(backend->shownRow(4).substr(8, 4), " || ");
  cellsFromMemory(saved, 4, 10, 2);
  updateScreen();
  EXPECT_EQ(screenText(4, 4, 9), "日本");
  EXPECT_EQ(backend->shown[3 * 80 + 8].code, U'日');
}
