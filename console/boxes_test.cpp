/*
 * Tests the box routines against an in-memory console of 25 rows by 80 columns. The fixture paints
 * every cell with a character and colour that vary by position and keeps a row-major copy. Each
 * test can then prove two things from that copy: cells outside a box and its shadow are untouched,
 * and closeBox puts the whole grid back. The tests cover frame glyphs and colours, shadows clipped
 * at the screen edges, centred titles counted in bytes or in UTF-8 columns, a failed open under a
 * memory budget, nested boxes and recorded tones. Every successful openBox is paired with a
 * closeBox given the same corners and shadow flag.
 */
#include "console/boxes.h"

#include <gtest/gtest.h>

#include "console/memory_backend.h"
#include "console/screen.h"

namespace {

struct BoxTest : testing::Test {
  void SetUp() override {
    // The console is attached to the backend before any cell is written, so the background lands
    // in the backend's grid.
    initConsole(backend);
    // A recognisable background: every cell different.
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column)
        putCell(row, column,
                Cell{static_cast<uint8_t>('A' + (row + column) % 26),
                     static_cast<uint8_t>(row % 7 + 1)});
    // Row-major snapshot: index i is row i / 80 + 1, column i % 80 + 1, so i = 81 is row 2, column
    // 2.
    for (int i = 0; i < 25 * 80; ++i)
      before.push_back(cellAt(i / 80 + 1, i % 80 + 1));
  }
  void TearDown() override { shutdownConsole(); }
  std::vector<Cell> grid() const {
    std::vector<Cell> cells;
    for (int i = 0; i < 25 * 80; ++i)
      cells.push_back(cellAt(i / 80 + 1, i % 80 + 1));
    return cells;
  }
  // Inverse of the snapshot index: (2, 2) gives (2 - 1) * 80 + 2 - 1 = 81.
  Cell original(int row, int column) const {
    return before[(row - 1) * 80 + column - 1];
  }
  MemoryBackend backend{25, 80};
  std::vector<Cell> before;
};

}  // namespace

TEST_F(BoxTest, ShadowedBoxAcrossTheScreenClipsItsShadow) {
  BoxSave save;
  // The box spans columns 1 to 79 and rows 4 to 20, so only one column is left for the right
  // shadow.
  const int b = 4;
  ASSERT_TRUE(openBox(save, 1, b, 79, b + 16, "", 0x1F, 0x1E, true, true));
  EXPECT_EQ(cellAt(b, 2), (Cell{0xDA, 0x1E}));
  EXPECT_EQ(cellAt(b, 78), (Cell{0xBF, 0x1E}));
  EXPECT_EQ(cellAt(b + 1, 2),
            (Cell{0xB3, 0x1E}));  // left side in the frame colour
  EXPECT_EQ(cellAt(b + 1, 78),
            (Cell{0xB3, 0x1F}));  // right side in the body colour
  EXPECT_EQ(cellAt(b + 16, 2), (Cell{0xC0, 0x1E}));
  EXPECT_EQ(cellAt(b + 16, 3), (Cell{0xC4, 0x1F}));
  EXPECT_EQ(cellAt(b + 16, 78), (Cell{0xD9, 0x1F}));
  // Columns 1 and 79 lie outside the frame but inside the box, and are blanked in the body colour.
  EXPECT_EQ(cellAt(b + 5, 1), (Cell{' ', 0x1F}));
  EXPECT_EQ(cellAt(b + 5, 79), (Cell{' ', 0x1F}));
  // Shadow on column 80 only, rows b+1 .. b+16, keeping the characters.
  EXPECT_EQ(cellAt(b, 80), original(b, 80));
  for (int row = b + 1; row <= b + 16; ++row)
    EXPECT_EQ(cellAt(row, 80), (Cell{original(row, 80).ch, 0x08})) << row;
  // Bottom shadow from column 3 to 80.
  EXPECT_EQ(cellAt(b + 17, 2), original(b + 17, 2));
  for (int column = 3; column <= 80; ++column)
    EXPECT_EQ(cellAt(b + 17, column), (Cell{original(b + 17, column).ch, 0x08}))
        << column;
  // The same corners and shadow flag as the open, so the saved area matches.
  closeBox(save, 1, b, 79, b + 16, true);
  EXPECT_EQ(grid(), before);
  EXPECT_FALSE(save.has_value());
}

TEST_F(BoxTest, ShadowClippedAtTheRightAndBottomEdges) {
  BoxSave save;
  // The box touches the right and bottom edges, so both shadows fall off the screen.
  ASSERT_TRUE(openBox(save, 61, 20, 80, 25, "", 0x70, 0x70, true, true));
  // No right shadow and no bottom row: everything outside the box unchanged.
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 60; ++column)
      ASSERT_EQ(cellAt(row, column), original(row, column));
  closeBox(save, 61, 20, 80, 25, true);
  EXPECT_EQ(grid(), before);

  // Only the bottom shadow shows, on row 11 from left + 2 = 12 to column 80; column 11 stays as it
  // was.
  ASSERT_TRUE(openBox(save, 10, 5, 80, 10, "", 0x70, 0x70, true, true));
  EXPECT_EQ(cellAt(11, 11), original(11, 11));
  EXPECT_EQ(cellAt(11, 12).attr, 0x08);
  EXPECT_EQ(cellAt(11, 80).attr, 0x08);
  closeBox(save, 10, 5, 80, 10, true);
  EXPECT_EQ(grid(), before);
}

TEST_F(BoxTest, UnframedBoxOnlySavesAndBlanks) {
  BoxSave save;
  // Without frame or shadow the box is only blanks in the body colour, here 0.
  ASSERT_TRUE(openBox(save, 5, 5, 20, 8, "", 0x00, 0x00, false, false));
  for (int row = 5; row <= 8; ++row)
    for (int column = 5; column <= 20; ++column)
      ASSERT_EQ(cellAt(row, column), (Cell{' ', 0}));
  EXPECT_EQ(cellAt(9, 7), original(9, 7));
  EXPECT_EQ(cellAt(6, 21), original(6, 21));
  closeBox(save, 5, 5, 20, 8, false);
  EXPECT_EQ(grid(), before);
}

TEST_F(BoxTest, DoubleFrameWithoutShadow) {
  BoxSave save;
  // Without a shadow this box gets the double-line glyphs, not the single ones of the shadowed
  // boxes. Its left side and bottom-right corner take the body colour 0x17.
  ASSERT_TRUE(openBox(save, 5, 5, 20, 8, "", 0x17, 0x1E, true, false));
  EXPECT_EQ(cellAt(5, 5), (Cell{0xC9, 0x1E}));
  EXPECT_EQ(cellAt(5, 6), (Cell{0xCD, 0x1E}));
  EXPECT_EQ(cellAt(5, 20), (Cell{0xBB, 0x1E}));
  EXPECT_EQ(cellAt(6, 5), (Cell{0xBA, 0x17}));
  EXPECT_EQ(cellAt(8, 5), (Cell{0xC8, 0x1E}));
  EXPECT_EQ(cellAt(8, 20), (Cell{0xBC, 0x17}));
  closeBox(save, 5, 5, 20, 8, false);
  EXPECT_EQ(grid(), before);
}

TEST_F(BoxTest, TitleIsCentredBetweenEdgeMarks) {
  // Shadowed: L = left + 1, R = right - 1, c = ((R + 1 - L - n) div 2) + L - 1;
  // the title starts at c + 1. Even and odd titles in even and odd widths.
  struct Case {
    int left, right;
    const char* title;
    int firstColumn;
  };
  const Case cases[] = {
      {10, 30, "ab", 19},   // inner 18: (19 - 2) / 2 = 8, c = 18
      {10, 30, "abc", 19},  // (19 - 3) / 2 = 8, c = 18
      {10, 31, "ab", 20},   // inner 19: (20 - 2) / 2 = 9, c = 19
      {10, 31, "abc", 19},  // (20 - 3) / 2 = 8, c = 18
  };
  for (const Case& k : cases) {
    int n = static_cast<int>(std::string(k.title).size());
    int c = k.firstColumn - 1;
    BoxSave save;
    ASSERT_TRUE(
        openBox(save, k.left, 3, k.right, 9, k.title, 0x70, 0x7F, true, true));
    // Case {10, 30, "ab"}: L = 11, R = 29, (29 + 1 - 11 - 2) div 2 = 8, c = 18. The title fills
    // columns 19 and 20, with frame marks at 18 and 21.
    EXPECT_EQ(readAt(n, 3, c + 1), k.title);
    EXPECT_EQ(cellAt(3, c), (Cell{0xC4, 0x7F}));
    EXPECT_EQ(cellAt(3, c + n + 1), (Cell{0xC4, 0x7F}));
    EXPECT_EQ(cellAt(3, c + 1).attr, 0x7F);
    closeBox(save, k.left, 3, k.right, 9, true);
    EXPECT_EQ(grid(), before);
  }
}

// A UTF-8 title is centred by its columns, wide characters two; the same
// bytes as a code page title stay one glyph a byte.
TEST_F(BoxTest, Utf8TitleIsCentredByItsColumns) {
  const std::string title = "\u6f22\u5b57\u0416";  // 5 columns, 8 bytes
  EXPECT_EQ(titleColumns(title, TitleText::utf8), 5);
  EXPECT_EQ(titleColumns(title, TitleText::codePage), 8);
  BoxSave save;
  // Inner 19: (20 - 5) / 2 = 7, c = 17; the title from column 18.
  ASSERT_TRUE(openBox(save, 10, 3, 31, 9, title, 0x70, 0x7F, true, true,
                      TitleText::utf8));
  EXPECT_EQ(cellAt(3, 17), (Cell{0xC4, 0x7F}));
  EXPECT_EQ(screenText(5, 3, 18), title);
  // Each wide character fills two columns, 18-19 and 20-21, so Ж sits at 22 and the frame mark at
  // 23.
  EXPECT_EQ(cellAt(3, 18).code, U'\u6f22');
  EXPECT_EQ(cellAt(3, 22).code, U'\u0416');
  EXPECT_EQ(cellAt(3, 23), (Cell{0xC4, 0x7F}));
  EXPECT_EQ(cellAt(3, 24).ch, 0xC4);
  closeBox(save, 10, 3, 31, 9, true);
  EXPECT_EQ(grid(), before);
  // As code page bytes: (20 - 8) / 2 = 6, from column 17, byte by byte.
  ASSERT_TRUE(openBox(save, 10, 3, 31, 9, title, 0x70, 0x7F, true, true));
  EXPECT_EQ(readAt(8, 3, 17), title);
  closeBox(save, 10, 3, 31, 9, true);
  EXPECT_EQ(grid(), before);
}

TEST_F(BoxTest, OpenFailsWithoutMemoryAndChangesNothing) {
  // A 10x5 shadowed box needs 12 x 6 x 2 = 144 bytes.
  setMemoryBudget(143);
  BoxSave save;
  EXPECT_FALSE(openBox(save, 10, 10, 19, 14, " T ", 0x70, 0x70, true, true));
  // A failed open leaves save empty and the screen unchanged.
  EXPECT_FALSE(save.has_value());
  EXPECT_EQ(grid(), before);
  closeBox(save, 10, 10, 19, 14, true);  // does nothing
  EXPECT_EQ(grid(), before);
  setMemoryBudget(144);
  EXPECT_TRUE(openBox(save, 10, 10, 19, 14, " T ", 0x70, 0x70, true, true));
  closeBox(save, 10, 10, 19, 14, true);
  EXPECT_EQ(grid(), before);
}

TEST_F(BoxTest, NestedBoxesRestoreInReverseOrder) {
  BoxSave outer, inner;
  ASSERT_TRUE(openBox(outer, 5, 5, 40, 15, " Outer ", 0x1F, 0x1E, true, true));
  std::vector<Cell> withOuter = grid();
  // The inner box overlaps the outer one, so its saved area includes outer box cells.
  ASSERT_TRUE(
      openBox(inner, 20, 10, 60, 20, " Inner ", 0x4F, 0x4E, true, true));
  closeBox(inner, 20, 10, 60, 20, true);
  // Closing the inner box first returns the screen exactly to its state with only the outer box.
  EXPECT_EQ(grid(), withOuter);
  closeBox(outer, 5, 5, 40, 15, true);
  EXPECT_EQ(grid(), before);
}

TEST_F(BoxTest, SoundsAreRecorded) {
  warningTone();
  errorBeep();
  // warningTone adds one pair to the backend's list and errorBeep adds two, in call order.
  EXPECT_EQ(backend.tones, (std::vector<std::pair<int, int>>{
                               {220, 100}, {900, 25}, {750, 25}}));
}
