/*
 * Draws files in a browser on a test console and checks the screen text and attributes it
 * produces. The cases cover tab stops and sideways scrolling, line-end rules and cut lines, both
 * hex layouts, and offset columns that widen for large sparse files. They also cover stripped
 * characters, row colours by block and search hit, marker digits, and the attributes of a
 * monochrome console.
 */
#include "file_viewer/render.h"

#include <unistd.h>

#include <fstream>
#include <string>

#include "file_viewer/browser_testing.h"
#include "file_viewer/navigation.h"
#include "file_viewer/viewer_colours.h"

namespace {

using RenderTest = ConsoleTest;

// The attribute of the screen cell at row r, column c; the window's first column is column 1.
uint8_t attrAt(int r, int c) { return cellAt(r, c).attr; }

TEST_F(RenderTest, TabsStopEveryEightColumns) {
  struct Case {
    bool tabs;
    int colOffset;
    std::string want;  // the first 10 columns of row 2
  } cases[] = {{true, 0, "A       B "},
               {false, 0, "A\tB       "},
               {true, 4, "    B     "}};
  // The tab at column 2 jumps to stop 9, so B lands in column 9. With colOffset 4, columns 1-4 are
  // hidden and B shows in column 5. Without expansion, byte 9 is placed as it is.
  TempFile f("A\tB\r\nnext");
  for (const Case& c : cases) {
    auto b = open(f);
    if (!c.tabs) b->options &= ~optExpandTabs;
    b->colOffset = c.colOffset;
    b->draw();
    EXPECT_EQ(row(2, 10), c.want) << c.tabs << " " << c.colOffset;
    // "next" fills only columns 1-4, so colOffset 4 hides all of it.
    EXPECT_EQ(row(3, 4), c.colOffset == 0 ? "next" : "    ");
  }
}

TEST_F(RenderTest, TabBeyondTheEdgeBlanksTheRest) {
  // The tab at column 76 jumps to 81, which is past the 80-column limit, so y and z never show and
  // columns 76-80 stay blank.
  TempFile f(std::string(75, 'x') + "\tyz");
  auto b = open(f);
  b->draw();
  EXPECT_EQ(row(2), std::string(75, 'x') + "     ");
}

TEST_F(RenderTest, LineEndsEndTheRowByTheRule) {
  TempFile f(
      "ab\ncd\r\x1A"
      "e");
  // With any, the LF also ends a line. With cr, only the CR does, so the LF is shown in row 2. In
  // both cases byte 26 begins the following row.
  auto any = open(f, LineEnds::any);
  any->draw();
  EXPECT_EQ(row(2, 3), "ab ");
  EXPECT_EQ(row(3, 3), "cd ");
  EXPECT_EQ(row(4, 3), " e ");  // byte 26 shows as a blank
  auto cr = open(f, LineEnds::cr);
  cr->draw();
  EXPECT_EQ(row(2, 6), "ab\ncd ");
  EXPECT_EQ(row(3, 3), " e ");
}

TEST_F(RenderTest, LongLineIsCutAndTheNextRowFollows) {
  TempFile f(std::string(100000, 'L') + "\r\nshort");
  // Only the first 80 columns of the 100000-byte line show, and nextLine still finds the line
  // after it.
  auto b = open(f, LineEnds::cr, 3);
  b->draw();
  EXPECT_EQ(row(2), std::string(80, 'L'));
  EXPECT_EQ(row(3, 6), "short ");
}

TEST_F(RenderTest, WideHexOfATwentyByteFile) {
  std::string data;
  for (int i = 0; i < 20; ++i) data += static_cast<char>('a' + i);
  TempFile f(data);
  auto b = open(f);
  b->options |= optHex;
  b->draw();
  EXPECT_EQ(row(2, 75),
            "000000   61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70   "
            "abcdefghijklmnop");
  // Four pairs end at column 20; blanks run to the character column at 59, then "qrst", then 12
  // blanks fill the 75 columns.
  EXPECT_EQ(row(3, 75), "000010   71 72 73 74" + std::string(39, ' ') + "qrst" +
                            std::string(12, ' '));
  EXPECT_EQ(row(4), std::string(80, ' '));
  // The second row moves the cursor to 20, and the rows below it are blank, so the bottom row
  // starts at lastPos + 1.
  EXPECT_EQ(b->bottomPos, 20);
}

TEST_F(RenderTest, LargeFilesShowEveryDigitOfTheirOffsets) {
  // Sparse files: "AB" at the start, "YZ" as the last two bytes.
  struct Case {
    int64_t size;
    std::string lastOffset;  // of the last row
  } cases[] = {
      {int64_t{1} << 24, "FFFFF0"},          // 16 MiB: the usual 6
      {(int64_t{1} << 24) + 16, "1000000"},  // one digit more
      {int64_t{1} << 31, "7FFFFFF0"},        // 2 GiB
      {int64_t{1} << 40, "FFFFFFFFF0"},      // 1 TiB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastOffset);
    TempFile f("AB");
    // truncate sets the file's size; the bytes it adds read as zeros.
    ASSERT_EQ(truncate(f.path.c_str(), c.size), 0);
    {
      std::fstream out(f.path, std::ios::in | std::ios::out | std::ios::binary);
      out.seekp(c.size - 2);
      out.write("YZ", 2);
    }
    auto b = open(f);
    b->options |= optHex;
    b->draw();
    // Each digit beyond 6 moves the pair and character columns one to the right.
    const int extra = static_cast<int>(c.lastOffset.size()) - 6;
    const std::string pad(static_cast<std::size_t>(extra), ' ');
    EXPECT_EQ(row(2, 17 + extra),
              std::string(c.lastOffset.size(), '0') + "   41 42 00");
    EXPECT_EQ(row(2, 62 + extra).substr(59 + extra), std::string("AB\0", 3));
    // Moves the view to the row holding the last byte, which begins 16 bytes before the end.
    gotoMark(*b, b->hexRowStart(b->lastPos), b->hexRowNumber(b->lastPos));
    const std::string last = row(2);
    EXPECT_EQ(last.substr(0, c.lastOffset.size() + 3), c.lastOffset + "   ");
    // Y and Z are bytes 14 and 15 of that row: pair column 9 + 42 and character column 59 + 14,
    // each plus extra.
    EXPECT_EQ(last.substr(51 + extra, 5), "59 5A");
    EXPECT_EQ(last.substr(73 + extra, 2), "YZ");
    // The row ends at column 75 + extra; for 1 TiB (10 digits) a single blank column remains.
    EXPECT_EQ(last.substr(75 + extra), std::string(5 - extra, ' '));
  }
}

TEST_F(RenderTest, NarrowHexInANarrowWindow) {
  TempFile f("0123456789");
  // The rows come out in the narrow layout: 5 offset digits, 8 bytes a row, 40 columns padded to
  // the window's 45.
  auto b = open(f, LineEnds::any, maxPageCount, 24, 45);
  b->options |= optHex;
  b->draw();
  EXPECT_EQ(row(2, 45), "00000  30 31 32 33 34 35 36 37  01234567     ");
  EXPECT_EQ(row(3, 40),
            "00008  38 39" + std::string(20, ' ') + "89" + std::string(6, ' '));
}

TEST_F(RenderTest, HexShowsStoredBytesAndStrippedCharacters) {
  TempFile f(std::string("\xC1\x7F\x0D\x1A", 4));
  auto b = open(f);
  b->options |= optHex;
  b->draw();
  EXPECT_EQ(row(2, 20).substr(9, 11), "C1 7F 0D 1A");
  EXPECT_EQ(row(2, 63).substr(59), std::string("\xC1\x7F\x0D\x1A", 4));
  // The pairs keep the stored bytes. The character column shows 'A' for 0xC1 and dots for the
  // other three bytes.
  b->options |= optStripHigh;
  b->updateByteMask();
  b->drawContents();
  EXPECT_EQ(row(2, 20).substr(9, 11), "C1 7F 0D 1A");
  EXPECT_EQ(row(2, 63).substr(59), "A...");
}

TEST_F(RenderTest, HexScrolledSideways) {
  TempFile f("ABC");
  auto b = open(f);
  b->options |= optHex;
  // colOffset 9 hides the offset column and its blanks, so the row starts at the first pair. At 80
  // nothing is left to show.
  b->colOffset = 9;
  b->draw();
  EXPECT_EQ(row(2, 9), "41 42 43 ");
  b->colOffset = 80;
  b->drawContents();
  EXPECT_EQ(row(2), std::string(80, ' '));
}

TEST_F(RenderTest, RowAttributesFollowWhereTheRowStarts) {
  TempFile f("one\r\ntwo\r\nthree\r\nfour\r\n");
  auto b = open(f);
  b->blockShown = true;
  // Rows start at 0, 5, 10 and 17. The block covers offsets 5..11, so the rows at 5 and 10 get
  // block colours across the whole row.
  b->blockBegin = {5, 2};
  b->blockEnd = {12, 3};  // ends inside "three"
  b->matchPos = 17;       // "four"
  b->draw();
  EXPECT_EQ(attrAt(2, 1), textRowColours.colour);
  EXPECT_EQ(attrAt(3, 40), blockColours.colour);
  EXPECT_EQ(attrAt(4, 1), blockColours.colour);  // starts before the block ends
  EXPECT_EQ(attrAt(5, 1), searchHitColours.colour);
  // A search hit inside the block still shows as the hit.
  b->matchPos = 5;
  b->drawContents();
  EXPECT_EQ(attrAt(3, 1), searchHitColours.colour);
  // A hidden block is not drawn.
  b->blockShown = false;
  b->matchPos = -1;
  b->drawContents();
  EXPECT_EQ(attrAt(3, 1), textRowColours.colour);
}

TEST_F(RenderTest, BlockEndingExactlyAtARowStart) {
  TempFile f("one\r\ntwo\r\nthree\r\n");
  auto b = open(f);
  b->blockShown = true;
  b->blockBegin = {0, 1};
  // blockEnd equals the second row's start, and the range is half-open, so that row is plain text.
  b->blockEnd = {5, 2};
  b->draw();
  EXPECT_EQ(attrAt(2, 1), blockColours.colour);
  EXPECT_EQ(attrAt(3, 1), textRowColours.colour);
}

TEST_F(RenderTest, HighestMarkerDigitWins) {
  TempFile f("first\r\nsecond\r\n");
  auto b = open(f);
  // Both markers sit at offset 7, the start of "second"; digit 7 replaces the 's'.
  b->markers[3] = {7, 2};
  b->markers[7] = {7, 2};
  b->draw();
  EXPECT_EQ(row(3, 6), "7econd");
  EXPECT_EQ(attrAt(3, 1), markerColours.colour);
  EXPECT_EQ(attrAt(3, 2), textRowColours.colour);
  EXPECT_EQ(row(2, 5), "first");
}

TEST(RenderMonoTest, MonochromeScreensGetMonoAttributes) {
  MemoryBackend mono(25, 80, ColourSupport::mono);
  initConsole(mono);
  {
    TempFile f("a\r\nb\r\n");
    CommandProcessor commands;
    FileBrowser b(1, 2, 80, 24, commands, 10 * pageCost);
    ASSERT_TRUE(b.openFile(f.path));
    b.matchPos = 3;
    b.markers[0] = {0, 1};
    b.draw();
    // On a mono console, marker and search hit share one attribute and text has another; blank
    // rows at the bottom use the text attribute.
    EXPECT_EQ(cellAt(2, 1).attr, 0x70);  // marker
    EXPECT_EQ(cellAt(2, 2).attr, 0x07);  // text
    EXPECT_EQ(cellAt(3, 1).attr, 0x70);  // search hit
    EXPECT_EQ(cellAt(24, 1).attr, 0x07);
  }
  shutdownConsole();
}

}  // namespace
