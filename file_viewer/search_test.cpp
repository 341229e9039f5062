#include "file_viewer/search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "console/memory_backend.h"
#include "file_viewer/file_browser.h"
#include "console/screen.h"
#include "tests/support/recording_backend.h"
#include "tests/support/temp_tree.h"
#include "file_viewer/viewer_colours.h"
#include "file_viewer/search_models.h"

namespace {

// ---- the byte-level pieces ----

TEST(SearchUpperCase, FoldsLettersAndLeavesTheRest) {
  struct Case {
    uint8_t a, b;
    bool equal;
  } cases[] = {
      {'a', 'A', true},   {'z', 'Z', true},
      {'1', '!', false},  {0x82, 0x90, true},  // é É
      {0x84, 0x8E, true},                      // ä Ä
      {0xA4, 0xA5, true},                      // ñ Ñ
      {0x81, 0x9A, true},                      // ü Ü
      {0x87, 0x80, true},                      // ç Ç
      {'[', '{', false},  {0xE1, 'a', false},  // ß is not a
  };
  for (const Case& c : cases)
    EXPECT_EQ(searchUpperCase(c.a) == searchUpperCase(c.b), c.equal)
        << std::hex << int(c.a) << " " << int(c.b);
  for (int byte = 166; byte < 256; ++byte)
    EXPECT_EQ(searchUpperCase(static_cast<uint8_t>(byte)), byte);
}

TEST(FindInBytes, FindsOccurrencesThatBeginInsideALongerPartialMatch) {
  struct Case {
    const char* pattern;
    const char* text;
    std::vector<std::size_t> hits;
  } cases[] = {
      {"aab", "aaab", {3}},
      {"aab", "aab", {2}},
      {"ababc", "abababc", {6}},
      {"abc", "xxABCxxabc", {4, 9}},
      {"aa", "aaaa", {1, 2, 3}},
      {"abc", "ab", {}},
      {"x", "", {}},
      {"\x82t\x82", "\x90T\x90 ETE", {2, 6}},  // été finds ÉTÉ and (folded) ETE
  };
  for (const Case& c : cases) {
    const SearchPattern p = makeSearchPattern(c.pattern, 0xFF);
    EXPECT_EQ(hitsInRuns(p, c.text, 4096), c.hits)
        << c.pattern << " in " << c.text;
  }
}

TEST(FindInBytes, StrippedBitSevenMatchesTheLowLetter) {
  const std::string text = "x\xE1\xE2\xE3y";  // a b c with bit 7 set
  EXPECT_EQ(hitsInRuns(makeSearchPattern("ABC", 0x7F), text, 4096),
            std::vector<std::size_t>{3});
  EXPECT_TRUE(hitsInRuns(makeSearchPattern("ABC", 0xFF), text, 4096).empty());
}

// Random texts over a small alphabet are full of near misses; cutting them
// into runs of every length checks that partial matches carry over.
TEST(FindInBytes, AgreesWithANaiveSearchOverRandomTextsAndRunLengths) {
  std::mt19937 random(7);
  const std::string alphabet = "aAbB\x82\x90\xE1\r\n";
  for (int round = 0; round < 300; ++round) {
    std::string text(static_cast<std::size_t>(random() % 300), ' ');
    for (char& ch : text) ch = alphabet[random() % alphabet.size()];
    std::string pattern(1 + random() % 5, ' ');
    for (char& ch : pattern) ch = alphabet[random() % 6];
    const uint8_t mask = round % 3 == 0 ? 0x7F : 0xFF;
    const SearchPattern p = makeSearchPattern(pattern, mask);
    const auto expected = naiveHits(pattern, text, mask);
    for (std::size_t run : {std::size_t{1}, std::size_t{3}, std::size_t{17},
                            std::size_t{64}, std::size_t{4096}})
      ASSERT_EQ(hitsInRuns(p, text, run), expected)
          << "round " << round << " run " << run << " pattern " << pattern;
  }
}

TEST(TallyLines, CountsLineEndsUnderBothRules) {
  struct Case {
    const char* text;
    bool any;
    int64_t ends, lineStart;
  } cases[] = {
      {"a\r\rb", false, 2, 3},  // CR CR: two line ends
      {"a\r\nb", false, 1, 3},  // CR LF: one
      {"a\nb", false, 0, 0},    // a lone LF is a character
      {"a\nb", true, 1, 2},
      {"a\r\n\nb", false, 1, 3},
      {"a\r\n\nb", true, 2, 4},
      {"\x8D\x8A", false, 1, 2},  // stripped CR LF, mask below
  };
  for (const Case& c : cases) {
    LineTally t;
    t.anyLineEnds = c.any;
    t.byteMask = c.text[0] == '\x8D' ? 0x7F : 0xFF;
    const std::string text = c.text;
    tallyLines(t, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
               0);
    EXPECT_EQ(t.ends, c.ends) << text;
    EXPECT_EQ(t.lineStart, c.lineStart) << text;
  }
}

TEST(TallyLines, AgreesWithTheByteByByteModelInAnyRuns) {
  std::mt19937 random(11);
  const std::string alphabet = "ab\r\n\x8D\x8A";
  for (int round = 0; round < 400; ++round) {
    // Now and then a long text in long runs, past the vector counters' limit.
    const bool longText = round % 50 == 0;
    std::string text(
        static_cast<std::size_t>(random() % (longText ? 70000 : 200)), ' ');
    for (char& ch : text) ch = alphabet[random() % alphabet.size()];
    const bool any = round % 2 == 0;
    const uint8_t mask = round % 4 < 2 ? 0xFF : 0x7F;
    LineTally t;
    t.anyLineEnds = any;
    t.byteMask = mask;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t n = std::min<std::size_t>(
          1 + random() % (longText ? 20000 : 40), text.size() - at);
      tallyLines(t, reinterpret_cast<const uint8_t*>(text.data()) + at, n,
                 static_cast<int64_t>(at));
      at += n;
    }
    const LineTally want = modelTally(text, any, mask);
    ASSERT_EQ(t.ends, want.ends) << "round " << round;
    ASSERT_EQ(t.lineStart, want.lineStart) << "round " << round;
    ASSERT_EQ(t.afterCR, want.afterCR) << "round " << round;
  }
}

// ---- findText on a browser over a real file ----

class FindTextTest : public ::testing::Test {
 protected:
  void SetUp() override { initConsole(backend); }
  void TearDown() override {
    browser.reset();
    shutdownConsole();
  }

  FileBrowser& open(const std::string& bytes, LineEnds ends = LineEnds::any,
                    int x2 = 80) {
    file = std::make_unique<TempFile>(bytes);
    path = file->path;
    browser = std::make_unique<FileBrowser>(1, 2, x2, 24, commands, 1 << 20);
    browser->errorHook = [this](int code, std::string_view message) {
      errors.emplace_back(code, std::string(message));
    };
    browser->lineEnds = ends;
    EXPECT_TRUE(browser->openFile(path));
    browser->draw();
    return *browser;
  }

  // Searches without the prompt, as CmdFindNext does.
  void find(const std::string& text) {
    browser->searchString = text;
    findText(*browser, false);
  }

  MemoryBackend backend{25, 80};
  CommandProcessor commands;
  std::unique_ptr<FileBrowser> browser;
  std::vector<std::pair<int, std::string>> errors;
  std::unique_ptr<TempFile> file;
  std::string path;
};

std::string numberedLines(int count, const char* end) {
  std::string text;
  for (int n = 1; n <= count; ++n) text += "line " + std::to_string(n) + end;
  return text;
}

TEST_F(FindTextTest, HitBecomesTheNumberedTopLineInTheHitColour) {
  struct Case {
    const char* end;
    LineEnds rule;
  } cases[] = {{"\r\n", LineEnds::cr},
               {"\r", LineEnds::cr},
               {"\n", LineEnds::any},
               {"\r\n", LineEnds::any}};
  for (const Case& c : cases) {
    FileBrowser& b = open(numberedLines(900, c.end), c.rule);
    find("LINE 500");
    const std::string before = numberedLines(499, c.end);
    EXPECT_EQ(b.topLine, 500) << c.end;
    EXPECT_EQ(b.topPos, static_cast<int64_t>(before.size()));
    EXPECT_EQ(b.matchPos, b.topPos);
    EXPECT_EQ(readAt(8, 2, 1), "line 500");
    EXPECT_EQ(cellAt(2, 1).attr, searchHitColours.colour);
    EXPECT_EQ(cellAt(3, 1).attr, textRowColours.colour);
    EXPECT_TRUE(errors.empty());
    TearDown();
    errors.clear();
    SetUp();
  }
}

TEST_F(FindTextTest, FindsAPatternInsideALongerPartialMatch) {
  FileBrowser& b = open("top\nxx aaab yy\nzz\n");
  find("aab");
  EXPECT_EQ(b.topLine, 2);
  EXPECT_EQ(b.topPos, 4);
  EXPECT_TRUE(errors.empty());
}

TEST_F(FindTextTest, NotFoundLeavesTheViewAndReports27100) {
  FileBrowser& b = open("ABC on the top line\nnothing here\n");
  find("abc");  // only on the top line, where the scan does not look
  EXPECT_EQ(b.topLine, 1);
  EXPECT_EQ(b.topPos, 0);
  EXPECT_EQ(b.matchPos, -1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], std::make_pair(codeSearchNotFound,
                                      std::string("Search string not found")));
  EXPECT_EQ(b.peekError(), 0);  // informs only; browsing goes on
}

TEST_F(FindTextTest, FindNextSkipsASecondHitOnTheHitLine) {
  FileBrowser& b = open("top\nfoo foo\nbar\nfoo\n");
  find("foo");
  EXPECT_EQ(b.topLine, 2);
  findText(b, false);
  EXPECT_EQ(b.topLine, 4);
  EXPECT_EQ(b.topPos, 16);
}

TEST_F(FindTextTest, LineEndsAreCountedByTheLineRule) {
  struct Case {
    const char* text;
    LineEnds rule;
    int64_t line, pos;
  } cases[] = {
      {"t\r\r\rhit", LineEnds::cr, 4, 4},      // CR CR counts two lines
      {"t\r\n\r\nhit", LineEnds::cr, 3, 5},    // CR LF counts one
      {"t\r\nx\ny\nhit", LineEnds::cr, 2, 3},  // a lone LF counts none
      {"t\r\nx\ny\nhit", LineEnds::any, 4, 7},
      {"t\r\n\nhit", LineEnds::cr, 2, 3},  // the line begins with the LF
  };
  for (const Case& c : cases) {
    FileBrowser& b = open(c.text, c.rule);
    find("hit");
    EXPECT_EQ(b.topLine, c.line) << c.text;
    EXPECT_EQ(b.topPos, c.pos) << c.text;
    TearDown();
    SetUp();
  }
}

TEST_F(FindTextTest, StrippingLetsHighBytesMatchAndEndLines) {
  FileBrowser& b = open("top\x8D\x8Aline \xE1\xE2\xE3\r\n");
  b.options |= optStripHigh;
  b.updateByteMask();
  find("abc");
  EXPECT_EQ(b.topLine, 2);
  EXPECT_EQ(b.topPos, 5);
}

TEST_F(FindTextTest, MovesTheViewSidewaysToShowTheHit) {
  struct Case {
    int hitColumn;  // display column of the hit's first byte
    int colOffsetBefore, colOffsetAfter;
  } cases[] = {
      {118, 0, 40},  // ends in column 120: the right-most column
      {10, 300, 9},  // scrolled too far: the hit starts in column 1
      {10, 0, 0},    // visible already
  };
  for (const Case& c : cases) {
    FileBrowser& b =
        open("top\n" + std::string(c.hitColumn - 1, '.') + "XYZ.\n");
    b.colOffset = c.colOffsetBefore;
    find("xyz");
    EXPECT_EQ(b.colOffset, c.colOffsetAfter) << c.hitColumn;
    TearDown();
    SetUp();
  }
}

TEST_F(FindTextTest, HexHitTopsTheRowWhereTheMatchBegins) {
  std::string bytes(64, '.');
  bytes[31] = 'Q';
  bytes[32] = 'R';
  FileBrowser& b = open(bytes);
  b.options |= optHex;
  b.drawContents();
  find("qr");
  EXPECT_EQ(b.topPos, 16);
  EXPECT_EQ(b.topLine, 2);
  EXPECT_EQ(b.matchPos, 16);
}

TEST_F(FindTextTest, AKeyStopsTheScanSilently) {
  FileBrowser& b = open(numberedLines(20000, "\n") + "needle\n");
  backend.pushChar('q');
  find("needle");
  EXPECT_TRUE(backend.keys.empty());  // the key was read and dropped
  EXPECT_EQ(b.topLine, 1);
  EXPECT_EQ(b.topPos, 0);
  EXPECT_TRUE(errors.empty());
}

TEST_F(FindTextTest, WorkingIsShownDuringTheScan) {
  FileBrowser& b = open("top\nfoo\n");
  int redraws = 0;
  bool sawWorking = false;
  b.drawStatusLine = [&] {
    ++redraws;
    sawWorking = sawWorking || b.workingState == workingShown;
  };
  find("foo");
  EXPECT_TRUE(sawWorking);
}

// The prompt box: what the screen shows while the text is typed.
TEST(PromptForSearch, EditsInTheFindTextBoxAndEscCancels) {
  struct Case {
    int rows;
    const char* keys;
    bool accepted;
    const char* result;
  } cases[] = {
      {25, "abc\r", true, "oldabc"},
      {50, "abc\x1b", false, "old"},
  };
  for (const Case& c : cases) {
    RecordingBackend backend(c.rows, 80);
    backend.typeAhead = true;
    initConsole(backend);
    backend.pushText(c.keys);
    std::string text = "old";
    EXPECT_EQ(promptForSearch(searchHelpNumber, "Search for: ", maxSearchLength,
                              text),
              c.accepted);
    EXPECT_EQ(text, c.result);
    ASSERT_FALSE(backend.screens.empty());
    const std::vector<Cell>& screen = backend.screens.front();
    const auto rowText = [&](int row, int column, int count) {
      std::string s;
      for (int i = 0; i < count; ++i)
        s += static_cast<char>(screen[(row - 1) * 80 + column - 1 + i].ch);
      return s;
    };
    const int top = c.rows / 2 - 1;
    EXPECT_NE(rowText(top, 21, 37).find(" Find text "), std::string::npos);
    EXPECT_EQ(screen[(top - 1) * 80 + 22].attr, 0x78);      // frame
    EXPECT_EQ(rowText(top + 1, 24, 3), "old");              // the field
    EXPECT_EQ(screen[(top + 1 - 1) * 80 + 23].attr, 0x7F);  // body
    // Closed again afterwards: the screen beneath is back.
    EXPECT_EQ(readAt(11, top, 30), std::string(11, ' '));
    shutdownConsole();
  }
}

}  // namespace
