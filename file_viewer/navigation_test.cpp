#include "file_viewer/navigation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "file_viewer/browser_testing.h"
#include "file_viewer/line_tally.h"
#include "file_viewer/render.h"

namespace {

using NavigationTest = ConsoleTest;

// The number of lines as the line model defines it: one more than the
// nextLine steps from the top while the cursor is before lastPos.
int64_t referenceCount(FileBrowser& b) {
  b.seekCursor(0);
  int64_t n = 1;
  while (b.curPos < b.lastPos) {
    b.nextLine();
    ++n;
  }
  return n;
}

TEST_F(NavigationTest, CountLinesUnderBothRules) {
  struct Case {
    std::string bytes;
    int64_t cr, any;
  } cases[] = {
      {"abc\r\nxyz", 3, 3},   {"abc\r\nx", 2, 2},
      {"abc\r\n", 2, 2},      {"a\r\rb", 3, 3},
      {"a\r\r", 2, 2},        {"a\nb\nc", 2, 3},
      {"a\nb\n", 2, 3},       {"x", 1, 1},
      {"\r", 1, 1},           {"\n\n\n", 2, 3},
      {"ab\r\n\r\ncd", 4, 4}, {"a\r\n\nb", 3, 3},
  };
  for (const auto& c : cases) {
    TempFile f(c.bytes);
    for (LineEnds ends : {LineEnds::cr, LineEnds::any}) {
      auto b = open(f, ends);
      ASSERT_TRUE(countLines(*b));
      EXPECT_EQ(b->totalLines, ends == LineEnds::cr ? c.cr : c.any)
          << testing::PrintToString(c.bytes)
          << (ends == LineEnds::cr ? " cr" : " any");
    }
  }
}

// The page-at-a-time count must agree with stepping line by line, across
// page edges, CR LF pairs split between pages, stripping and both rules.
TEST_F(NavigationTest, CountLinesAgreesWithStepping) {
  std::mt19937 random(42);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\x8D', '\x8A', '\t'};
  for (int round = 0; round < 40; ++round) {
    const int size = 1 + static_cast<int>(random() % 20000);
    std::string data(size, 'a');
    const int density = 1 + round % 5;
    for (char& c : data)
      if (static_cast<int>(random() % 20) < density) c = alphabet[random() % 7];
    if (round % 3 == 0) data[4095 % size] = '\r';
    if (round % 3 == 0 && size > 4096) data[4096] = '\n';
    TempFile f(data);
    for (LineEnds ends : {LineEnds::cr, LineEnds::any}) {
      for (bool strip : {false, true}) {
        auto b = open(f, ends);
        if (strip) {
          b->options |= optStripHigh;
          b->updateByteMask();
        }
        ASSERT_TRUE(countLines(*b));
        const int64_t counted = b->totalLines;
        EXPECT_EQ(counted, referenceCount(*b))
            << "round " << round << " size " << size << " strip " << strip;
      }
    }
  }
}

TEST_F(NavigationTest, KeyStopsTheCountOnATrueLineStart) {
  std::string data;
  for (int i = 0; i < 20000; ++i) data += "line " + std::to_string(i) + "\r\n";
  TempFile f(data);
  auto b = open(f);
  backend.pushChar('q');
  EXPECT_FALSE(countLines(*b));
  EXPECT_TRUE(backend.keys.empty());  // the key was read and discarded
  EXPECT_EQ(b->totalLines, 0);
  const int64_t reached = b->curPos, line = b->topLine;
  EXPECT_GT(reached, 0);
  EXPECT_LT(reached, b->lastPos);
  // The line reached starts where its number says.
  b->seekCursor(0);
  for (int64_t i = 1; i < line; ++i) b->nextLine();
  EXPECT_EQ(b->curPos, reached);

  // gotoEnd interrupted: a warning tone and the view on the line reached.
  backend.pushChar('q');
  b->topPos = 0;
  b->topLine = 1;
  gotoEnd(*b);
  ASSERT_FALSE(backend.tones.empty());
  EXPECT_EQ(backend.tones.back(), std::make_pair(220, 100));
  EXPECT_GT(b->topPos, 0);
  b->seekCursor(0);
  for (int64_t i = 1; i < b->topLine; ++i) b->nextLine();
  EXPECT_EQ(b->curPos, b->topPos);
}

TEST_F(NavigationTest, GotoEndPutsTheEmptyLastRowAtTheBottom) {
  TempFile f("abc\r\nxyz");
  auto b = open(f, LineEnds::cr, maxPageCount, 4);  // rows 2..4
  b->draw();
  gotoEnd(*b);
  EXPECT_EQ(b->totalLines, 3);
  EXPECT_EQ(b->topLine, 1);
  EXPECT_EQ(b->topPos, 0);
  EXPECT_EQ(row(2, 3), "abc");
  EXPECT_EQ(row(3, 3), "xyz");
  EXPECT_EQ(row(4, 3), "   ");
}

TEST_F(NavigationTest, GotoEndOnALongFileShowsTheLastLines) {
  std::string data;
  for (int i = 1; i <= 100; ++i) data += "L" + std::to_string(i) + "\n";
  TempFile f(data);
  auto b = open(f);  // rows 2..24
  b->draw();
  gotoEnd(*b);
  EXPECT_EQ(b->totalLines, 101);
  EXPECT_EQ(b->topLine, 101 - 22);
  EXPECT_EQ(row(2, 3), "L79");
  EXPECT_EQ(row(23, 4), "L100");
  EXPECT_EQ(row(24, 4), "    ");
  gotoTop(*b);
  EXPECT_EQ(b->topLine, 1);
  EXPECT_EQ(row(2, 3), "L1 ");
}

TEST_F(NavigationTest, OneByteFileDoesNotMove) {
  TempFile f("x");
  auto b = open(f);
  b->draw();
  gotoEnd(*b);
  pageDown(*b);
  lineDown(*b);
  lineUp(*b);
  gotoTop(*b);
  EXPECT_EQ(b->topPos, 0);
  EXPECT_EQ(b->topLine, 1);
}

TEST_F(NavigationTest, PagesMoveByWindowHeightLessOne) {
  std::string data;
  for (int i = 1; i <= 60; ++i) data += "row" + std::to_string(i) + "\r\n";
  TempFile f(data);
  auto b = open(f);  // 23 rows
  b->draw();
  pageDown(*b);
  EXPECT_EQ(b->topLine, 23);
  EXPECT_EQ(row(2, 5), "row23");
  pageDown(*b);
  pageDown(*b);  // runs into the end, which gives the count
  EXPECT_EQ(b->topLine, 61);
  EXPECT_EQ(b->topPos, b->lastPos + 1);
  EXPECT_EQ(b->totalLines, 61);
  pageDown(*b);
  EXPECT_EQ(b->topLine, 61);
  pageUp(*b);
  EXPECT_EQ(b->topLine, 39);
  EXPECT_EQ(row(2, 5), "row39");
  pageUp(*b);
  pageUp(*b);
  EXPECT_EQ(b->topLine, 1);
  EXPECT_EQ(b->topPos, 0);
}

// lineDown and lineUp move the screen rows and draw one row; the result
// must be what a full redraw shows.
TEST_F(NavigationTest, LineStepsMatchAFullRedraw) {
  std::string data;
  for (int i = 1; i <= 40; ++i)
    data += std::string(i % 7, '\t') + "n" + std::to_string(i) + "\n";
  for (bool hex : {false, true}) {
    TempFile f(data);
    auto b = open(f, LineEnds::any, maxPageCount, 10);  // rows 2..10
    if (hex) b->options |= optHex;
    b->draw();
    const int moves[] = {+1, +1, +1, -1, +1, +1, +1,
                         +1, -1, -1, -1, -1, -1, -1};
    for (int step = 0; step < 30; ++step) {
      int move = step < 14 ? moves[step] : (step < 24 ? +1 : -1);
      if (move > 0)
        lineDown(*b);
      else
        lineUp(*b);
      std::vector<std::string> shown;
      for (int r = 2; r <= 10; ++r) shown.push_back(row(r));
      const int64_t bottom = b->bottomPos;
      b->drawContents();
      for (int r = 2; r <= 10; ++r)
        ASSERT_EQ(shown[r - 2], row(r))
            << "hex " << hex << " step " << step << " row " << r;
      ASSERT_EQ(bottom, b->bottomPos) << "hex " << hex << " step " << step;
    }
    // Line numbers stay true.
    const int64_t pos = b->topPos, line = b->topLine;
    b->seekCursor(0);
    for (int64_t i = 1; i < line; ++i) b->nextLine();
    EXPECT_EQ(b->curPos, hex ? b->hexRowStart(pos) : pos);
  }
}

TEST_F(NavigationTest, HexLineDownStopsAtTheLastRow) {
  TempFile f(std::string(40, 'h'));  // rows at 0, 16, 32
  auto b = open(f);
  b->options |= optHex;
  b->draw();
  for (int i = 0; i < 5; ++i) lineDown(*b);
  EXPECT_EQ(b->topLine, 3);
  EXPECT_EQ(b->topPos, 32);
}

// A page step past the last hex row must not count that row: the numbers
// of lineDown and gotoEnd rest on the count.
TEST_F(NavigationTest, HexPageDownPastTheEndCountsTrueRows) {
  TempFile f(std::string(20, 'h'));  // rows at 0 and 16
  auto b = open(f);                  // 23 window rows
  b->options |= optHex;
  b->draw();
  pageDown(*b);
  EXPECT_EQ(b->topPos, 16);
  EXPECT_EQ(b->topLine, 2);
  EXPECT_EQ(b->totalLines, 2);
  lineDown(*b);
  EXPECT_EQ(b->topPos, 16);
  EXPECT_EQ(b->topLine, 2);
  gotoTop(*b);
  gotoEnd(*b);
  EXPECT_EQ(b->topPos, 0);
  EXPECT_EQ(b->topLine, 1);
}

TEST_F(NavigationTest, SidewaysLimits) {
  TempFile f("abc");
  auto b = open(f);
  b->colOffset = 950;
  scrollRight(*b, fullScreenStep);
  EXPECT_EQ(b->colOffset, 999);
  scrollRight(*b, fullScreenStep);
  EXPECT_EQ(b->colOffset, 999);
  b->colOffset = 30;
  scrollLeft(*b, halfScreenStep);
  EXPECT_EQ(b->colOffset, 0);
  scrollLeft(*b, halfScreenStep);
  EXPECT_EQ(b->colOffset, 0);
  b->colOffset = 500;
  runNavigationCommand(*b, CmdLeftmostColumn);
  EXPECT_EQ(b->colOffset, 0);
}

TEST_F(NavigationTest, LeftmostColumnIsOneKeyFromAnyOffset) {
  // A search can put the view beyond the sideways keys' limit of 999.
  TempFile f("abc");
  auto b = open(f);
  for (int offset : {4926, 1000, 999, 40, 1}) {
    b->colOffset = offset;
    runNavigationCommand(*b, CmdLeftmostColumn);
    EXPECT_EQ(b->colOffset, 0) << "from " << offset;
  }
}

TEST_F(NavigationTest, RightmostColumnReachesTheWidestVisibleLine) {
  TempFile fits("short\r\nlines\r\n");
  auto a = open(fits);
  a->draw();
  rightmostColumn(*a);
  EXPECT_EQ(a->colOffset, 0);

  TempFile wide("a\r\n" + std::string(83, 'w') + "\r\nb\r\n");
  auto b = open(wide);
  b->draw();
  rightmostColumn(*b);
  EXPECT_EQ(b->colOffset, 3);
  rightmostColumn(*b);  // never scrolls left, nor further
  EXPECT_EQ(b->colOffset, 3);
  EXPECT_EQ(row(3, 80), std::string(80, 'w'));
}

TEST_F(NavigationTest, ToggleHexKeepsThePlaceAndSwapsCounts) {
  // 6000 bytes in lines of 50 (48 characters and CR LF).
  std::string data;
  for (int i = 0; i < 120; ++i) data += std::string(48, 'a' + i % 26) + "\r\n";
  TempFile f(data);
  auto b = open(f);
  b->draw();
  ASSERT_TRUE(countLines(*b));
  EXPECT_EQ(b->totalLines, 121);
  b->topPos = 5000;
  b->topLine = 101;
  b->markers[2] = {5000, 101};
  b->blockBegin = {50, 2};
  b->matchPos = 5000;
  toggleHex(*b);
  EXPECT_TRUE(b->hexMode());
  EXPECT_EQ(b->topPos, 4992);
  EXPECT_EQ(b->topLine, 313);
  EXPECT_EQ(b->totalLines, 0);
  EXPECT_EQ(b->otherTotalLines, 121);
  EXPECT_EQ(b->markers[2].offset, -1);
  EXPECT_EQ(b->blockBegin.offset, 0);
  EXPECT_EQ(b->matchPos, -1);
  EXPECT_EQ(row(2, 6), "001380");
  toggleHex(*b);
  EXPECT_FALSE(b->hexMode());
  EXPECT_EQ(b->totalLines, 121);
  EXPECT_EQ(b->topPos, 4950);  // the text line that holds 4992
  EXPECT_EQ(b->topLine, 100);
  EXPECT_EQ(b->workingState, workingIdle);
}

// Back from hex mode with the top row on the last byte, which lies inside
// the last line: the text view must show that line with its own number.
TEST_F(NavigationTest, ToggleHexBackFromTheLastByteFindsItsLine) {
  struct Case {
    const char* data;
    int64_t lineStart, line;
  } cases[] = {
      {"aaaaaaaaaa\r\nbbbbbbbbbb\r\nxyzxyzxyz", 24,
       3},  // 33 bytes, no final CR
      {"aaaaaaaaaa\r\nbbbbbbbbbbbbbbbbbb\r\nx", 32, 3},  // last line at lastPos
      {"aaaaaaaaaa\r\nbbbbbbbbbbbbbbbbbbbb\r", 12, 2},   // ends in its CR
  };
  for (const Case& c : cases) {
    TempFile f(c.data);
    ASSERT_EQ(std::string(c.data).size(), 33u);
    auto b = open(f, LineEnds::cr);
    b->draw();
    ASSERT_TRUE(countLines(*b));
    b->topPos = 0;
    b->topLine = 1;
    toggleHex(*b);
    lineDown(*b);
    lineDown(*b);
    ASSERT_EQ(b->topPos, 32);
    toggleHex(*b);
    EXPECT_EQ(b->topPos, c.lineStart) << c.data;
    EXPECT_EQ(b->topLine, c.line) << c.data;
  }
}

TEST_F(NavigationTest, StripAndTabsRedrawWithoutMoving) {
  TempFile f("\tA\xC1\r\nline2");
  auto b = open(f);
  b->draw();
  b->markers[0] = {0, 1};
  EXPECT_EQ(row(2, 10).substr(8, 2), "A\xC1");
  toggleStrip(*b);
  EXPECT_EQ(b->byteMask, 0x7F);
  EXPECT_EQ(row(2, 10).substr(8, 2), "AA");
  toggleTabs(*b);
  EXPECT_EQ(row(2, 3), "0AA");  // the marker digit hides the TAB glyph
  EXPECT_EQ(b->markers[0].offset, 0);
  EXPECT_EQ(b->topLine, 1);
}

TEST_F(NavigationTest, FailedReadOnlyAbandonsTheResync) {
  TempFile f(std::string(5 * 4096, 'a'));
  auto b = open(f, LineEnds::any, 2);
  int redraws = 0;
  b->drawStatusLine = [&] { ++redraws; };
  ASSERT_EQ(::truncate(f.path.c_str(), 10), 0);
  RecoveryPoint loop(*b);
  EXPECT_NO_THROW(resyncTo(*b, 4 * 4096 + 5));
  EXPECT_EQ(b->takeError(), codeShortRead);
  EXPECT_EQ(b->workingState, workingIdle);
  EXPECT_GE(redraws, 1);
  EXPECT_EQ(b->recoveryPoint, 1);
  // Under the command loop's point, the next page read throws to it.
  b->topPos = 3 * 4096;
  EXPECT_THROW(b->drawContents(), PageReadFailure);
}

TEST_F(NavigationTest, DispatchKnowsTheViewCommands) {
  TempFile f("abc\r\ndef\r\n");
  auto b = open(f);
  b->draw();
  EXPECT_TRUE(runNavigationCommand(*b, CmdLineDown));
  EXPECT_EQ(b->topLine, 2);
  EXPECT_TRUE(runNavigationCommand(*b, CmdScreenRight));
  EXPECT_EQ(b->colOffset, 80);
  EXPECT_TRUE(runNavigationCommand(*b, CmdToggleHex));
  EXPECT_FALSE(runNavigationCommand(*b, CmdFind));
  EXPECT_FALSE(runNavigationCommand(*b, CmdNone));
}

}  // namespace

namespace {

// The file on disk, read by one thread only: the ordinary count.
class OneThreadDiskFile : public DiskFile {
 public:
  bool readsConcurrently() const override { return false; }
};

// Text long enough to be counted on every core, with line ends cut by the
// borders of the chunks the threads take.
std::string textOverChunks() {
  std::mt19937 random(9);
  std::string data;
  const char* lines[] = {"a line of text\n", "dos line\r\n", "old mac\r",
                         "\r\n", "\n", "stripped\x8D\x8A", "x"};
  const std::size_t size = 2 * tallyChunkBytes + 5000;
  while (data.size() < size) data += lines[random() % 7];
  for (std::size_t chunk = 1; chunk <= 2; ++chunk) {
    const std::size_t border = chunk * tallyChunkBytes;
    data[border - 1] = '\r';
    data[border] = '\n';
  }
  return data;
}

}  // namespace

TEST_F(NavigationTest, CountOnEveryCoreAgreesWithTheOrdinaryCount) {
  TempFile f(textOverChunks());
  for (LineEnds ends : {LineEnds::cr, LineEnds::any}) {
    for (bool strip : {false, true}) {
      int64_t counts[2] = {};
      for (bool everyCore : {false, true}) {
        auto b = open(f, ends);
        if (!everyCore) {
          b->source = std::make_unique<OneThreadDiskFile>();
          ASSERT_TRUE(b->openFile(f.path));
        }
        ASSERT_EQ(tallyInParallelPays(*b->source, 0, b->lastPos), everyCore);
        if (strip) {
          b->options |= optStripHigh;
          b->updateByteMask();
        }
        ASSERT_TRUE(countLines(*b));
        counts[everyCore] = b->totalLines;
        EXPECT_EQ(b->curPos, b->lastPos + 1);
      }
      EXPECT_EQ(counts[1], counts[0]) << "strip " << strip;
      EXPECT_GT(counts[0], 2 * tallyChunkBytes / 20);
    }
  }
}

TEST_F(NavigationTest, KeyStopsTheCountOnEveryCoreOnATrueLineStart) {
  TempFile f(textOverChunks());
  auto b = open(f);
  ASSERT_TRUE(tallyInParallelPays(*b->source, 0, b->lastPos));
  backend.pushChar('q');
  b->topPos = 0;
  b->topLine = 1;
  gotoEnd(*b);
  if (b->totalLines != 0) {
    // The other thread counted everything before the key was seen.
    EXPECT_FALSE(backend.keys.empty());
  } else {
    EXPECT_TRUE(backend.keys.empty());  // the key was read and discarded
    ASSERT_FALSE(backend.tones.empty());
  }
  const int64_t line = b->topLine, pos = b->topPos;
  b->seekCursor(0);
  for (int64_t i = 1; i < line; ++i) b->nextLine();
  EXPECT_EQ(b->curPos, pos);
}
