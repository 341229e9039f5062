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
