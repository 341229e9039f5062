#include "file_viewer/search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "console/keys.h"
#include "console/line_scan.h"
#include "console/memory_backend.h"
#include "file_viewer/browser_testing.h"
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

// ---- the UTF-8 view ----

// What each hit covers, as bytes of the text.
std::vector<std::string> utf8Matches(const std::string& pattern,
                                     const std::string& text,
                                     std::size_t run = 4096) {
  std::vector<std::string> out;
  for (auto [first, last] :
       utf8HitsInRuns(makeUtf8SearchPattern(pattern, 0xFF), text, run))
    out.push_back(text.substr(first, last - first + 1));
  return out;
}

// Simple case folding maps one character to one: ß never meets "SS", but
// its capital ẞ finds it; final and medial sigma and the capital are one.
TEST(FindUtf8, MatchesBySimpleCaseFolding) {
  struct Case {
    const char* pattern;
    const char* text;
    std::vector<std::string> matches;
  } cases[] = {
      {"STRASSE", "Die Straße", {}},
      {"STRAẞE", "Die Straße", {"Straße"}},
      {"straße", "DIE STRAẞE", {"STRAẞE"}},
      {"Grüße", "GRÜSSE grüße GRÜẞE", {"grüße", "GRÜẞE"}},
      {"É", "café Été", {"é", "É", "é"}},
      {"ÉTÉ", "L'été", {"été"}},
      {"σ", "ΣΊΣΥΦΟΣ σοφός", {"Σ", "Σ", "Σ", "σ", "ς"}},
      {"ΟΔΟΣ", "οδος οδός", {"οδος"}},
      {"ЖУРНАЛ", "журнал Журнал", {"журнал", "Журнал"}},
      {"Ж", "З У", {}},
      {"漢字", "これは漢字です", {"漢字"}},
      {"😀", "a😀b😁", {"😀"}},
      {"k", "\u212A K k", {"\u212A", "K", "k"}},  // the Kelvin sign
      // No normalisation: a combining accent is a character of its own.
      {"E\u0301", "cafe\u0301 café", {"e\u0301"}},
      {"é", "cafe\u0301", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    for (const std::string& m : c.matches) expected.push_back(m);
    EXPECT_EQ(utf8Matches(c.pattern, c.text), expected)
        << c.pattern << " in " << c.text;
    EXPECT_EQ(utf8HitsInRuns(makeUtf8SearchPattern(c.pattern, 0xFF), c.text, 1),
              naiveUtf8Hits(c.pattern, c.text, 0xFF))
        << c.pattern << " in " << c.text;
  }
}

// A byte that is not part of a valid sequence stands alone and compares by
// the code page 437 rule: a lone 0x82 (é there) is "E", never the
// character é. Truncated, overlong and surrogate forms stand alone byte by
// byte, also at the end of the file.
TEST(FindUtf8, InvalidBytesStandAloneByTheCodePage437Rule) {
  struct Case {
    const char* pattern;
    std::string text;
    std::vector<std::string> matches;
  } cases[] = {
      {"cafe", "caf\x82!", {"caf\x82"}},
      {"café", "caf\x82!", {}},
      {"euro",
       "\xE2\x82"
       "euro",
       {"euro"}},
      {"€", "\xE2\x82 \xAC", {}},
      {"€", "\xE2\x82\xAC", {"\xE2\x82\xAC"}},
      {"a\xC3", "la\xC3", {"a\xC3"}},         // cut off by the end of the file
      {"a\xC3", "la\xC3\xA4", {}},            // there it is ä
      {"/", "\xC0\xAF /", {"/"}},             // overlong "/"
      {"x\xED", "x\xED\xA0\x80", {"x\xED"}},  // a surrogate's bytes
      {"\xF4\x90", "\xF4\x90\x80\x80", {"\xF4\x90"}},  // past U+10FFFF
      // Stray continuation bytes right before the end of a run.
      {"e",
       "xxxx\x80\x80\x80"
       "e",
       {"e"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    for (const std::string& m : c.matches) expected.push_back(m);
    for (std::size_t run :
         {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096}})
      EXPECT_EQ(utf8Matches(c.pattern, c.text, run), expected)
          << c.pattern << " run " << run;
  }
}

// Random texts of case forms, combining accents, cut and stray bytes, cut
// into runs of every length: the matcher agrees with the plain model, so
// every occurrence is found across run ends and through the prefilter.
TEST(FindUtf8, AgreesWithThePlainModelOverRandomTextsAndRunLengths) {
  const std::vector<std::string> pieces = {"a",
                                           "A",
                                           "s",
                                           "S",
                                           "ß",
                                           "ẞ",
                                           "σ",
                                           "ς",
                                           "Σ",
                                           "é",
                                           "É",
                                           "e\xCC\x81",
                                           "\xE2\x84\xAA",
                                           "k",
                                           "\x82",
                                           "\xE2\x82",
                                           "\xAC",
                                           "\xC3",
                                           "😀",
                                           "\xF0\x9F",
                                           "漢",
                                           "\n",
                                           "x"};
  std::mt19937 random(12);
  const bool wide = avx2Scans();
  for (int round = 0; round < 400; ++round) {
    std::string text, pattern;
    // Long texts of filler let the prefilter skip; short ones are dense.
    const bool sparse = round % 4 == 0;
    const int length = static_cast<int>(random() % (sparse ? 40 : 120));
    for (int i = 0; i < length; ++i) {
      if (sparse) text += std::string(random() % 50, 'x');
      text += pieces[random() % pieces.size()];
    }
    for (int i = 1 + random() % 4; i > 0; --i)
      pattern += pieces[random() % pieces.size()];
    const uint8_t mask = round % 5 == 0 ? 0x7F : 0xFF;
    const Utf8SearchPattern p = makeUtf8SearchPattern(pattern, mask);
    const Utf8Hits expected = naiveUtf8Hits(pattern, text, mask);
    // The vector scans, and the plain ones on every other round.
    setAvx2Scans(wide && round % 2 == 0);
    for (std::size_t run :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{17},
          std::size_t{64}, std::size_t{4096}})
      ASSERT_EQ(utf8HitsInRuns(p, text, run), expected)
          << "round " << round << " run " << run << " pattern " << pattern;
  }
  setAvx2Scans(wide);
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

// In the UTF-8 view a character cut by the page boundary is found, and the
// hit's line and the sideways view count characters.
TEST_F(FindTextTest, Utf8ViewFindsACharacterSplitAcrossTwoPages) {
  std::string text = "top\n";
  while (text.size() < 4090) text += "filler line\n";
  text.resize(4090, '-');
  text +=
      "\nStra\xE1\xBA\x9E"
      "e\nend\n";  // ẞ at bytes 4095-4097
  ASSERT_EQ(static_cast<unsigned char>(text[4095]), 0xE1);
  FileBrowser& b = open(text);
  b.utf8View = true;
  find("straße");
  const int64_t lineStart = 4091;
  EXPECT_EQ(b.topPos, lineStart);
  EXPECT_EQ(b.matchPos, lineStart);
  EXPECT_EQ(b.topLine,
            1 + std::count(text.begin(), text.begin() + lineStart, '\n'));
  EXPECT_TRUE(errors.empty());
  // The same search in the code page 437 view finds nothing.
  FileBrowser& c = open(text);
  find("straße");
  EXPECT_EQ(c.topPos, 0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, codeSearchNotFound);
}

TEST_F(FindTextTest, Utf8ViewFindsTextCutByTheEndOfTheFile) {
  FileBrowser& b = open("top\nsecond\nla\xC3");
  b.utf8View = true;
  find("A\xC3");
  EXPECT_EQ(b.topLine, 3);
  EXPECT_EQ(b.topPos, 11);
  EXPECT_TRUE(errors.empty());
}

// In the UTF-8 view an ASCII text without partners past ASCII runs the
// byte matcher, whose finds inside characters (0x82 is é in code page 437,
// and the last two bytes of ₂) are not occurrences there; k and s meet the
// Kelvin sign and the long s, so texts holding them keep the UTF-8 matcher.
TEST_F(FindTextTest, Utf8ViewFindsAsciiTextsOnlyInUnitsOfTheirOwn) {
  struct Case {
    const char* text;
    std::string file;
    int64_t line;  // 0: not found
  } cases[] = {
      {"e", "top\nx\xE2\x82\x82 y\nca\x82 z\n", 3},
      {"ee", "top\nx\xE2\x82\x82" "e\n\x82\x82\n", 3},
      {"ee", "top\nx\xE2\x82\x82" "e\n", 0},
      {"cafe", "top\ncaf\xC3\xA9\ncaf\x82\n", 3},
      {"kelvin", "top\nno\n\xE2\x84\xAA" "elvin\n", 3},
      {"some", "top\n\xC5\xBF" "ome\n", 2},
      {"word", "top\nsword\n", 2},
  };
  for (const Case& c : cases) {
    FileBrowser& b = open(c.file);
    b.utf8View = true;
    errors.clear();
    find(c.text);
    if (c.line == 0) {
      EXPECT_EQ(b.topLine, 1) << c.text;
      ASSERT_EQ(errors.size(), 1u) << c.text;
      EXPECT_EQ(errors[0].first, codeSearchNotFound) << c.text;
    } else {
      EXPECT_EQ(b.topLine, c.line) << c.text;
      EXPECT_TRUE(errors.empty()) << c.text;
    }
  }
}

TEST(ByteMatcherServes, AsciiTextsWithoutPartnersPastAscii) {
  struct Case {
    const char* text;
    uint8_t mask;
    bool serves;
  } cases[] = {
      {"word", 0xFF, true},    {"Brown Cat", 0xFF, true},
      {"Quick", 0xFF, false},
      {"kelvin", 0xFF, false}, {"WORDS", 0xFF, false},
      {"Größe", 0xFF, false},  {"caf\x82", 0xFF, false},
      // With bit 7 stripped every byte stands alone as an ASCII one.
      {"Größe", 0x7F, true},   {"kelvin", 0x7F, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(byteMatcherServes(c.text, c.mask), c.serves) << c.text;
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

// Keys as the terminal decodes typed UTF-8 for an editor of text.
void typeUtf8(MemoryBackend& backend, std::string_view bytes) {
  KeyDecoder decoder;
  decoder.setTextOnlyKeys(true);
  for (KeyEvent key : decoder.feed(bytes)) backend.keys.push_back(key);
}

// In the UTF-8 view the Find box edits characters: Backspace and Del take a
// whole character, the cursor counts columns (two for a wide character).
TEST(PromptForSearch, Utf8BoxEditsWholeCharacters) {
  const int fieldColumn = 24;
  struct Case {
    const char* keys;
    const char* result;
    int cursorColumn;  // in the field, before the last key (Enter)
  } cases[] = {
      {"Grüße\x7f\x7fss\r", "oldGrüss", 8},
      {"Ж\x7f\x7f"
       "日本\r",
       "ol日本", 6},
      {"\x1b[H\x1b[3~\x1b[3~\x1b[F!\r", "d!", 2},
      {"漢字\x1b[D\x1b[D\x1b[3~\r", "old字", 3},
  };
  for (const Case& c : cases) {
    RecordingBackend backend(25, 80);
    backend.typeAhead = true;
    initConsole(backend);
    typeUtf8(backend, c.keys);
    const int total = static_cast<int>(backend.keys.size());
    int cursorBeforeLast = -1;
    backend.beforeKey = [&](int read) {
      if (read == total - 1) cursorBeforeLast = backend.cursorColumn;
    };
    std::string text = "old";
    EXPECT_TRUE(promptForSearch(searchHelpNumber,
                                "Search for: ", maxSearchLength, text, true));
    EXPECT_EQ(text, c.result) << c.keys;
    EXPECT_EQ(cursorBeforeLast - fieldColumn, c.cursorColumn) << c.keys;
    shutdownConsole();
  }
}

// The field shows the characters themselves, a wide one in two cells, and
// keeps the code page byte of the same glyph where there is one.
TEST(PromptForSearch, Utf8BoxShowsTheCharactersInTheirColumns) {
  RecordingBackend backend(25, 80);
  backend.typeAhead = true;
  initConsole(backend);
  typeUtf8(backend, "ü漢");
  backend.pushText("a\r");  // keys with only their code page 437 byte
  std::string text;
  EXPECT_TRUE(promptForSearch(searchHelpNumber, "Search for: ", maxSearchLength,
                              text, true));
  EXPECT_EQ(text, "ü漢a");
  const std::vector<Cell>& last = backend.screens.back();
  std::string field;
  for (int i = 0; i < 5; ++i)
    field += static_cast<char>(last[11 * 80 + 23 + i].ch);
  EXPECT_EQ(field, "\x81? a ");
  std::string shown;
  for (int i = 0; i < 5; ++i) shown += cellText(last[11 * 80 + 23 + i]);
  EXPECT_EQ(shown, "ü漢a ");
  EXPECT_TRUE(isRightHalf(last[11 * 80 + 25]));
  shutdownConsole();
}

// A whole screen: the Find box of a UTF-8 view takes a character code page
// 437 lacks, and the search finds its other case.
TEST(PromptForSearch, TypedCyrillicFindsItsLowerCaseInTheUtf8View) {
  RecordingBackend backend(25, 80);
  backend.typeAhead = true;
  initConsole(backend);
  TempFile file("top\nx\nгде журнал\n");
  CommandProcessor commands;
  FileBrowser b(1, 2, 80, 24, commands, 1 << 20);
  ASSERT_TRUE(b.openFile(file.path));
  b.utf8View = true;
  b.promptForSearch = [](int help, std::string_view prompt, int maxLength,
                         std::string& text, bool utf8) {
    return promptForSearch(help, prompt, maxLength, text, utf8);
  };
  b.draw();
  typeUtf8(backend, "ЖУРНАЛ\r");
  findText(b, true);
  EXPECT_EQ(b.searchString, "ЖУРНАЛ");
  EXPECT_EQ(b.topLine, 3);
  EXPECT_EQ(b.topPos, 6);
  shutdownConsole();
}

}  // namespace

namespace {

// Line starts under the any-line-end rule, byte by byte: after a CR (and
// the LF of a CR LF) and after a lone LF.
std::vector<int64_t> modelLineStarts(const std::string& text) {
  std::vector<int64_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] == '\r' || text[i] == '\n')
      starts.push_back(static_cast<int64_t>(i + 1));
  }
  return starts;
}

// Mixed line ends and characters of one to three bytes, with scattered
// beginnings of the needle "zaß" that come to nothing (so the planted one
// is the first hit).
std::string randomFiller(std::mt19937& rng, std::size_t size) {
  static const char* const pieces[] = {"a",  "b",    " ",        "\n",
                                       "\r", "\r\n", "\xC3\x9F", "\xE1\xBA\x9E",
                                       "z ", "za "};
  std::string text = "top line\n";
  while (text.size() < size) text += pieces[rng() % std::size(pieces)];
  return text;
}

}  // namespace

// The scan reads the file in blocks of pages; a hit that straddles two
// blocks (or a page and a block), a partial match carried across, and the
// line tally over the blocks before the hit must come out as the plain
// models have them, whatever the block size, in both views.
TEST_F(FindTextTest, HitsAcrossReadBlocksAgreeWithThePlainModels) {
  std::mt19937 rng(12);
  int searchesMapped = 0;
  for (int round = 0; round < 40; ++round) {
    std::string text = randomFiller(rng, 9 * pageSize);
    // Plant the hit across or next to a page boundary (and so a block
    // boundary for every block size), in either case form of ß.
    const bool utf8 = round % 2 == 1;
    // In the code page 437 view only the same bytes can match.
    const std::string planted =
        utf8 && rng() % 2 ? "zA\xE1\xBA\x9E" : "Za\xC3\x9F";
    const std::size_t at =
        static_cast<std::size_t>((1 + round % 8) * pageSize) - 1 - rng() % 4;
    text.replace(at, planted.size(), planted);
    const std::vector<int64_t> starts = modelLineStarts(text);
    const std::size_t scanStart = static_cast<std::size_t>(starts[1]);
    const std::string rest = text.substr(scanStart);
    int64_t first = -1;
    if (utf8) {
      const Utf8Hits hits = naiveUtf8Hits("zaß", rest, 0xFF);
      if (!hits.empty()) first = static_cast<int64_t>(hits[0].first);
    } else {
      const auto hits = naiveHits("zaß", rest, 0xFF);
      if (!hits.empty()) first = static_cast<int64_t>(hits[0]) - 3;
    }
    ASSERT_GE(first, 0);
    first += static_cast<int64_t>(scanStart);
    ASSERT_EQ(first, static_cast<int64_t>(at));
    const auto line =
        std::upper_bound(starts.begin(), starts.end(), first) - starts.begin();
    // Read into the block buffer, and straight from a mapping of the file.
    for (bool mapped : {false, true}) {
      for (int blockPages : {1, 2, 3, 256}) {
        FileBrowser& b = open(text);
        auto watched = std::make_unique<WatchedDiskFile>();
        WatchedDiskFile& disk = *watched;
        b.source = std::move(watched);
        ASSERT_TRUE(b.openFile(path));
        b.draw();
        b.utf8View = utf8;
        b.scanBlockPages = blockPages;
        b.mapScans = mapped;
        find("zaß");
        const std::string where = std::to_string(round) + " " +
                                  std::to_string(blockPages) +
                                  (mapped ? " mapped" : "");
        EXPECT_EQ(b.topLine, line) << where;
        EXPECT_EQ(b.topPos, starts[line - 1]) << where;
        EXPECT_TRUE(errors.empty()) << where;
        if (!mapped) {
          EXPECT_EQ(disk.mappedBlocks, 0) << where;
        }
        if (disk.mappedBlocks > 0) ++searchesMapped;
        errors.clear();
      }
    }
  }
  // Most hits lie past the pages the window holds, in mapped blocks.
  EXPECT_GT(searchesMapped, 40);
}
