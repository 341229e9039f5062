// The UTF-8 text view: characters on the screen, columns, the view a file
// opens in, the key that switches it and the status line's file name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_viewer/browser_testing.h"
#include "file_viewer/navigation.h"
#include "file_viewer/render.h"
#include "file_viewer/status.h"
#include "file_viewer/stdin_spool.h"
#include "file_viewer/text_view.h"
#include "file_viewer/viewer.h"
#include "file_viewer/viewer_colours.h"
#include "tests/support/environment.h"
#include "tests/support/recording_backend.h"

namespace {

// Opens the file the way the code page tests do and then sets utf8View by hand, so these tests get
// the UTF-8 view without going through the automatic choice.
struct Utf8ViewTest : ConsoleTest {
  std::unique_ptr<FileBrowser> openUtf8(const TempFile& file,
                                        int pages = maxPageCount) {
    auto b = open(file, LineEnds::any, pages);
    b->utf8View = true;
    return b;
  }
  // What count cells of a screen row show, as UTF-8.
  std::string shown(int r, int count = 80) { return screenText(count, r, 1); }
};

// Each case draws a one-line file at a column offset and reads the first 12 cells of row 2. Bytes
// outside a valid sequence keep their code page 437 glyph, one column each: the overlong C0 AF
// shows as └ and », and the cut F0 9F 98 shows as three glyphs. Wide characters take two cells. An
// offset that lands on the right half of one leaves a blank there, so "日本x" at offset 1 shows "
// 本x".
TEST_F(Utf8ViewTest, RowsShowCharactersAndOtherBytesAsGlyphs) {
  struct Case {
    const char* name;
    std::string line;
    int colOffset;
    std::string want;  // the first 12 cells of the row
  };
  const Case cases[] = {
      {"German", "Grüße, Straße", 0, "Grüße, Straß"},
      {"French", "Voilà l'été!", 0, "Voilà l'été!"},
      {"Greek", "Καλημέρα κόσμε", 0, "Καλημέρα κόσ"},
      {"Cyrillic", "Съешь же ещё", 0, "Съешь же ещё"},
      {"CJK takes two columns", "日本語です", 0, "日本語です  "},
      {"emoji", "ok 😀 done", 0, "ok 😀 done  "},
      {"combining accents join their letter", "e\xCC\x81te\xCC\x80!", 0,
       "e\xCC\x81te\xCC\x80!        "},
      {"a mark at the line start stands on a blank", "\xCC\x81x", 0,
       " \xCC\x81x          "},
      {"a tab after a wide character", "日\tx", 0, "日      x   "},
      {"scrolled into the middle of a wide character", "日本x", 1,
       " 本x        "},
      {"scrolled one wide character on", "日本x", 2, "本x         "},
      {"lead byte without its continuation", "a\xC3(b", 0, "a├(b        "},
      {"overlong encoding", "\xC0\xAFz", 0, "└»z         "},
      {"surrogate", "\xED\xA0\x80z", 0, "φáÇz        "},
      {"past U+10FFFF", "\xF4\x90\x80\x80z", 0, "⌠ÉÇÇz       "},
      {"lone continuation bytes", "\x80\xBFz", 0, "Ç┐z         "},
      {"a four-byte sequence cut by the end of the file", "ab\xF0\x9F\x98", 0,
       "ab≡ƒÿ       "},
      {"control bytes keep their glyphs", "\x01\x7F", 0, "☺⌂          "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile f(c.line);
    auto b = openUtf8(f);
    b->colOffset = c.colOffset;
    b->draw();
    EXPECT_EQ(shown(2, 12), c.want);
  }
}

TEST_F(Utf8ViewTest, WideCharacterCutByTheRightEdgeLeavesABlank) {
  // Row 2 puts 日 at column 80, where only one column is left. Row 3 puts e at column 80 with a
  // combining acute after it.
  TempFile f(std::string(79, 'x') + "日\r\n" + std::string(79, 'y') +
             "e\xCC\x81");
  auto b = openUtf8(f);
  b->draw();
  EXPECT_EQ(shown(2), std::string(79, 'x') + " ");
  // The wide character must not spill onto the next row, so that row's first cell is no right
  // half.
  EXPECT_FALSE(isRightHalf(cellAt(3, 1)));
  // A mark after the last visible column still joins its letter.
  EXPECT_EQ(shown(3), std::string(79, 'y') + "e\xCC\x81");
}

// The same bytes in the code page view take one cell per byte: ü's C3 BC fills two cells, and the
// cut E6 97 of 日 fills cells 9 and 10.
TEST_F(Utf8ViewTest, CodePageViewOfTheSameFileIsUnchanged) {
  TempFile f("Grüße 日本\r\n");
  auto b = open(f);
  b->draw();
  EXPECT_EQ(row(2, 10),
            "Gr\xC3\xBC\xC3\x9F"
            "e \xE6\x97");
  // No cell carries a character code in this view; each glyph is drawn from its byte alone.
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(cellAt(2, c).code, 0u) << c;
}

TEST_F(Utf8ViewTest, SequencesSplitAcrossTwoPagesShowWhole) {
  // The line starts a few bytes before the page boundary, so that each
  // character below is cut by it at every possible place.
  const std::string chars[] = {"ü", "日", "😀"};
  for (const std::string& ch : chars) {
    // before runs from 1 to size-1, so the boundary falls at every split point inside the
    // character, e.g. 1 to 3 for the four-byte emoji.
    for (int before = 1; before < static_cast<int>(ch.size()); ++before) {
      SCOPED_TRACE(ch + " with " + std::to_string(before) + " bytes before");
      // The line holds "xy" first, so ch starts at lineStart+2 = pageSize-before, with `before` of
      // its bytes on the first page. For ü with before=1, the line starts at pageSize-3 and ü sits
      // at pageSize-1 and pageSize.
      const int lineStart = pageSize - 2 - before;
      // lineStart-1 filler bytes and a newline end the previous line exactly at lineStart-1.
      std::string bytes(static_cast<std::size_t>(lineStart) - 1, 'a');
      bytes += '\n';
      bytes += "xy" + ch + "z\n";
      TempFile f(bytes);
      // Two pages: the browser reloads the first page to come back.
      auto b = openUtf8(f, 2);
      b->topPos = lineStart;
      b->draw();
      // ü takes one column; 日 and the emoji take two.
      const int width = ch == "ü" ? 1 : 2;
      EXPECT_EQ(shown(2, 3 + width), "xy" + ch + "z");
      b->resetCursor();
      EXPECT_EQ(b->lineWidth(), 3 + width);
      // Byte 2+size of the line is the z, which stands at column 2+width.
      EXPECT_EQ(b->displayColumn(2 + static_cast<int64_t>(ch.size())),
                2 + width);
    }
  }
}

// Each line is measured in both views. The code page view counts one column per byte ("Grüße" is 7
// bytes), and a tab goes to column 8 in both. In UTF-8 a mark after a letter adds nothing ("e"
// plus acute is 1). A mark with nothing before it stands on a blank of its own ("\t" plus a mark
// is 8+1). Invalid and cut bytes count one each (2+3 and 3+3).
TEST_F(Utf8ViewTest, LineWidthsCountScreenColumns) {
  struct Case {
    std::string line;
    int64_t utf8, cp437;
  };
  const Case cases[] = {
      {"Grüße", 5, 7},
      {"日本", 4, 6},
      {"a😀", 3, 5},
      {"e\xCC\x81", 1, 3},
      {"\xCC\x81x", 2, 3},
      {"\t\xCC\x81", 9, 10},
      {"\xC0\xAF\xED\xA0\x80", 5, 5},
      {"abc\xF0\x9F\x98", 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempFile f(c.line + "\r\nnext");
    auto b = open(f);
    b->resetCursor();
    EXPECT_EQ(b->lineWidth(), c.cp437);
    b->utf8View = true;
    b->resetCursor();
    EXPECT_EQ(b->lineWidth(), c.utf8);
    // The column of the line's last byte offset must equal the line's width.
    b->resetCursor();
    EXPECT_EQ(b->displayColumn(static_cast<int64_t>(c.line.size())), c.utf8);
  }
}

// Thirty alternating wide characters fill columns 1 to 60, and Größe fills 61 to 65.
TEST_F(Utf8ViewTest, SidewaysScrollMovesByColumnsOfCharacters) {
  std::string line;
  for (int i = 0; i < 30; ++i) line += i % 2 ? "本" : "日";  // 60 columns
  line += "Größe";                                           // to column 65
  TempFile f(line + "\n");
  auto b = openUtf8(f);
  b->draw();
  scrollRight(*b, halfScreenStep);
  // Column 41 is the 21st wide character; the rest follows.
  std::string rest;
  for (int i = 20; i < 30; ++i) rest += i % 2 ? "本" : "日";
  // Ten wide characters are 20 cells, then Größe's 5, then a blank: 26 cells.
  EXPECT_EQ(shown(2, 26), rest + "Größe" + " ");
  EXPECT_EQ(b->colOffset, 40);
  // The widest line is 65 columns: no further to the right on 80.
  scrollLeft(*b, 40);
  rightmostColumn(*b);
  // The 65-column line fits on 80 columns, so the rightmost position is offset 0.
  EXPECT_EQ(b->colOffset, 0);
  auto narrow = open(f, LineEnds::any, maxPageCount, 24, 40);
  narrow->utf8View = true;
  rightmostColumn(*narrow);
  // On a 40-column screen the rightmost offset is 65 - 40 = 25.
  EXPECT_EQ(narrow->colOffset, 25);
}

// Marker 3 sits on the first character. The digit cannot cover half of 日, so both of its cells
// give way: "3", a blank, then 本.
TEST_F(Utf8ViewTest, MarkerDigitHidesAWholeWideCharacter) {
  TempFile f("日本\n");
  auto b = openUtf8(f);
  b->markers[3] = {0, 1};
  b->draw();
  EXPECT_EQ(shown(2, 5), "3 本 ");
  EXPECT_EQ(cellAt(2, 1).attr, markerColours.pick());
}

TEST_F(Utf8ViewTest, BlockAndHitRowsKeepTheirAttributeOverCharacters) {
  TempFile f("日本\nÄÖÜ\nend\n");
  auto b = openUtf8(f);
  b->blockBegin = {0, 1};
  b->blockEnd = {7, 2};
  b->blockShown = true;
  b->matchPos = 7;
  b->draw();
  // Both cells of each wide character take the row's attribute, so the first four cells are
  // checked.
  for (int c = 1; c <= 4; ++c) {
    EXPECT_EQ(cellAt(2, c).attr, blockColours.pick()) << c;
    EXPECT_EQ(cellAt(3, c).attr, searchHitColours.pick()) << c;
  }
  EXPECT_EQ(shown(3, 4), "ÄÖÜ ");
}

// null and the empty string mean automatic, and names are matched case-insensitively with or
// without the hyphen. For an unknown value, false is returned and the test expects the preset
// cp437 choice to be left as it was.
TEST(CharsetChoice, ValuesOfKvCharset) {
  struct Case {
    const char* value;
    bool known;
    CharsetChoice choice;
  };
  const Case cases[] = {
      {nullptr, true, CharsetChoice::automatic},
      {"", true, CharsetChoice::automatic},
      {"auto", true, CharsetChoice::automatic},
      {"cp437", true, CharsetChoice::cp437},
      {"CP437", true, CharsetChoice::cp437},
      {"utf8", true, CharsetChoice::utf8},
      {"UTF-8", true, CharsetChoice::utf8},
      {"latin1", false, CharsetChoice::cp437},
      {"utf", false, CharsetChoice::cp437},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    CharsetChoice choice = CharsetChoice::cp437;
    EXPECT_EQ(parseCharsetChoice(c.value, choice), c.known);
    EXPECT_EQ(choice, c.choice);
  }
}

// Automatic picks UTF-8 only with a UTF-8 locale and a page that holds valid multi-byte UTF-8.
// Plain ASCII and code page bytes stay in the code page view. An explicit choice overrides both
// the locale and the page.
TEST(CharsetChoice, AutoWantsAUtf8LocaleAndAUtf8FirstPage) {
  const std::string utf8Text = "Grüße aus Köln\n";
  const std::string cp437Text =
      "Gr\x81\xE1"
      "e aus K\x94ln\n";
  const std::string ascii = "plain text\n";
  struct Case {
    CharsetChoice choice;
    bool localeUtf8;
    std::string page;
    bool utf8;
  };
  const Case cases[] = {
      {CharsetChoice::automatic, true, utf8Text, true},
      {CharsetChoice::automatic, true, cp437Text, false},
      {CharsetChoice::automatic, true, ascii, false},
      {CharsetChoice::automatic, false, utf8Text, false},
      // A sequence cut by the end of the page does not count against it.
      {CharsetChoice::automatic, true, "日本\xE8\xAA", true},
      {CharsetChoice::cp437, true, utf8Text, false},
      {CharsetChoice::utf8, false, cp437Text, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(choosesUtf8View(c.choice, c.localeUtf8, c.page), c.utf8);
  }
}

// C.UTF-8 in LC_ALL counts as a UTF-8 locale; C does not.
TEST(CharsetChoice, LocaleIsReadFromTheEnvironment) {
  {
    EnvironmentVariable all("LC_ALL", "C.UTF-8");
    EXPECT_TRUE(localeIsUtf8());
  }
  EnvironmentVariable all("LC_ALL", "C");
  EXPECT_FALSE(localeIsUtf8());
}

// chooseTextView looks only at the first page and leaves the cursor at 0. Take "ö" plus pageSize-3
// bytes of a, then ü: that is pageSize-1 bytes, so ü's lead byte is the page's last. The cut is
// forgiven and ö decides. With pageSize-1 bytes of a instead, the cut ü is the only sequence and
// does not count.
TEST_F(Utf8ViewTest, AutoLooksAtTheFirstPageOfTheFile) {
  struct Case {
    const char* name;
    std::string bytes;
    bool utf8;
  };
  // The only multi-byte sequence lies beyond the first page: not looked at.
  const Case cases[] = {
      {"UTF-8", "Grüße\n", true},
      {"code page 437 with accents",
       "Gr\x81\xE1"
       "e\n",
       false},
      {"UTF-8 beyond the first page", std::string(5000, 'a') + "ü", false},
      {"first page cut inside a character",
       std::string(pageSize - 1, 'a') + "ü", false},
      {"first page cut inside a character after one",
       "ö" + std::string(pageSize - 3, 'a') + "ü", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile f(c.bytes);
    auto b = open(f);
    chooseTextView(*b, CharsetChoice::automatic, true);
    EXPECT_EQ(b->utf8View, c.utf8);
    EXPECT_EQ(b->curPos, 0);
    chooseTextView(*b, CharsetChoice::automatic, false);
    EXPECT_FALSE(b->utf8View);
  }
}

// The directory part is dropped and each character is upper-cased to one character (ß to ẞ). Names
// are cut with » in 12 cells: 日本語のフ fill 10, the next wide character cannot fit in the 11th, so a
// blank stands before ». Bytes outside UTF-8 show as code page glyphs and are not upper-cased, as
// 0x81 and 0xE1 show.
TEST(StatusName, UpperCasedAsCharacters) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"/tmp/x/ünïcödé.txt", "ÜNÏCÖDÉ.TXT"},
      {"straße", "STRAẞE"},  // one character to one character
      {"αβγ.md", "ΑΒΓ.MD"},
      {"файл.txt", "ФАЙЛ.TXT"},
      {"日本語のファイル.txt", "日本語のフ »"},
      {"abcdefghijklmnop", "ABCDEFGHIJK»"},
      {std::string(stdinName), "(stdin)"},
      {"gr\x81\xE1"
       "e.txt",
       "GRüßE.TXT"},  // bytes outside UTF-8: glyphs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (const Cell& cell : statusNameCells(c.name, 0x70))
      text += cellText(cell);
    EXPECT_EQ(text, c.shown);
  }
}

// The whole program on the in-memory console.
struct Utf8ViewerTest : testing::Test {
  // Every screen drawn on the 25 by 80 recording console is kept in screens. text() reads them row
  // by row at 80 cells per row.
  void SetUp() override {
    backend = std::make_unique<RecordingBackend>(25, 80);
    initConsole(*backend);
  }
  void TearDown() override { shutdownConsole(); }
  std::string text(const std::vector<Cell>& cells, int r, int c, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += cellText(cells[(r - 1) * 80 + c - 1 + i]);
    return s;
  }
  std::unique_ptr<RecordingBackend> backend;
  // A UTF-8 locale for every test here, so an automatic choice depends on the file alone.
  EnvironmentVariable locale{"LC_ALL", "C.UTF-8"};
};

// Keys: Alt-U switches to the code page view, F1 shows help, space closes it, Alt-U switches back,
// help again, and F10 quits. The file has ü, so automatic opens in UTF-8.
TEST_F(Utf8ViewerTest, AltUSwitchesTheViewAndTheStatusAndHelpSayWhich) {
  EnvironmentVariable charset("KV_CHARSET", "auto");
  TempFile file("Grüße 日本\n", "ünïcödé.txt");
  backend->pushScan(Scan::altLetter['U' - 'A']);
  backend->pushScan(Scan::F1);
  backend->pushChar(' ');
  backend->pushScan(Scan::altLetter['U' - 'A']);
  backend->pushScan(Scan::F1);
  backend->pushChar(' ');
  backend->pushScan(Scan::F10);
  EXPECT_EQ(runViewer({file.path}), 0);
  // Screens: UTF-8, code page, its help, code page again, UTF-8, its help.
  ASSERT_GE(backend->screens.size(), 6u);
  const auto& first = backend->screens[0];
  EXPECT_EQ(text(first, 1, 1, 16), " ÜNÏCÖDÉ.TXT  0%");
  // The status line names the UTF-8 view at column 36; the code page view leaves it blank.
  EXPECT_EQ(text(first, 1, 36, 5), "UTF-8");
  EXPECT_EQ(text(first, 2, 1, 11), "Grüße 日本 ");
  const auto& cp437 = backend->screens[1];
  EXPECT_EQ(text(cp437, 2, 1, 11), "Gr├╝├ƒe µùÑ");
  EXPECT_EQ(text(cp437, 1, 36, 5), "     ");
  EXPECT_EQ(text(cp437, 1, 1, 16), " ÜNÏCÖDÉ.TXT  0%");
  // The help box's text-view line is row 25/2+7 = 19.
  const int bottom = 25 / 2 + 7;
  const std::string help =
      " Alt-UToggle text view UTF-8/CP437          Text view: ";
  // Five cells more than the ASCII help text, for the view's name after it.
  const int n = static_cast<int>(help.size()) + 5;
  EXPECT_EQ(text(backend->screens[2], bottom, 6, n), help + "CP437");
  EXPECT_EQ(text(backend->screens[5], bottom, 6, n), help + "UTF-8");
}

// KV_CHARSET=cp437 wins over the UTF-8 locale and the UTF-8 file.
TEST_F(Utf8ViewerTest, KvCharsetCp437KeepsTheCodePageView) {
  EnvironmentVariable charset("KV_CHARSET", "cp437");
  TempFile file("Grüße\n");
  backend->pushScan(Scan::F10);
  EXPECT_EQ(runViewer({file.path}), 0);
  ASSERT_FALSE(backend->screens.empty());
  EXPECT_EQ(text(backend->screens[0], 2, 1, 7), "Gr├╝├ƒe");
}

}  // namespace
