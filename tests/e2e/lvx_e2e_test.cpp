// The file viewer on a real pseudo-terminal: what a user at an xterm sees
// (status line, key bar, help, hex rows, search, blocks, markers, error
// lines), how it ends, and that the terminal is handed back as it was.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/support/temp_tree.h"

namespace e2e {
namespace {

std::string numberedLines(int count) {
  std::string text;
  for (int n = 1; n <= count; ++n) text += "line " + std::to_string(n) + "\n";
  return text;
}

// A file that does not exist yet reads as an empty string, so a poll on its contents simply keeps
// waiting.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Text at a 1-based row and column.
std::string shown(const Terminal& term, int row, int column, int count) {
  return term.textAt(row - 1, column - 1, count);
}

// attribute is a PC attribute byte: the low nibble is the foreground, bits 4 to 6 the background
// and bit 7 blink. For example, 0x1B means foreground 11 on background 1 without blink, and 0xC4
// would mean 4 on 4 with blink.
void expectColours(const Terminal& term, int row, int column,
                   uint8_t attribute) {
  SCOPED_TRACE("row " + std::to_string(row) + " column " +
               std::to_string(column));
  const CellInfo cell = term.cell(row - 1, column - 1);
  EXPECT_EQ(cell.fgPc(), attribute & 0x0F) << "ANSI " << cell.fg;
  EXPECT_EQ(cell.bgPc(), (attribute >> 4) & 0x07) << "ANSI " << cell.bg;
  EXPECT_EQ(cell.blink, (attribute & 0x80) != 0);
}

std::unique_ptr<Terminal> startLvx(const std::vector<std::string>& args,
                                   int rows = 25,
                                   std::vector<std::string> env = {}) {
  Launch launch;
  launch.program = binDir() + "/lvx";
  launch.args = args;
  launch.rows = rows;
  // The env list is applied on top of the harness defaults, so it can replace TERM or add
  // NO_COLOR.
  launch.env = std::move(env);
  std::string error;
  auto term = Terminal::start(launch, &error);
  EXPECT_TRUE(term) << error;
  return term;
}

// Starts lvx on a file and waits for its first screen.
std::unique_ptr<Terminal> view(const std::string& path, int rows = 25,
                               std::vector<std::string> env = {}) {
  auto term = startLvx({path}, rows, std::move(env));
  // "F10Quit" is the end of the key bar. Waiting for it and then for quiet lets the whole first
  // screen be drawn before any test reads a cell. The null return makes the callers' ASSERT_TRUE
  // stop the test.
  if (term && !(term->waitForText("F10Quit") && term->waitForQuiet())) {
    ADD_FAILURE() << "lvx did not come up:\n" << term->screenText();
    return nullptr;
  }
  return term;
}

void expectRestored(Terminal& term) {
  EXPECT_FALSE(term.altScreen());
  EXPECT_TRUE(term.cursor().visible);
  EXPECT_EQ(term.modeDifferences(), "");
}

void quit(Terminal& term) {
  ASSERT_TRUE(term.sendKey(Key::f10));
  EXPECT_EQ(term.waitForExit(), 0) << term.screenText();
  expectRestored(term);
}

TEST(Lvx, StatusLineKeyBarAndRows) {
  TempDir dir;
  auto term = view(dir.write("notes.txt", numberedLines(200)));
  ASSERT_TRUE(term);
  // The file name is shown upper-cased, with the position at 0% on the first row of a 200-line
  // file.
  EXPECT_EQ(shown(*term, 1, 1, 16), " NOTES.TXT    0%");
  EXPECT_EQ(shown(*term, 1, 44, 5), "Col:1");
  EXPECT_EQ(shown(*term, 1, 55, 5), "Row:1");
  expectColours(*term, 1, 2, 0x70);
  EXPECT_EQ(shown(*term, 2, 1, 6), "line 1");
  expectColours(*term, 2, 1, 0x1B);
  EXPECT_EQ(shown(*term, 25, 1, 80),
            "F1Help  F2Strip F3Tabs  F4Find  F5PrintBF6Hex   F7BeginBF8EndB  "
            "F9HideB F10Quit ");
  // Each key bar entry is 8 columns wide, so after nine entries (72 columns) F10 starts at column
  // 73. Key names are drawn in 0x74 and labels in 0x70.
  expectColours(*term, 25, 1, 0x74);   // F1
  expectColours(*term, 25, 3, 0x70);   // Help
  expectColours(*term, 25, 73, 0x74);  // F10

  // With 23 text rows (rows 2 to 24), a page moves one row fewer, 22, so Row goes from 1 to 23.
  ASSERT_TRUE(term->sendKey(Key::pageDown));
  EXPECT_TRUE(term->waitForText("Row:23")) << term->screenText();
  ASSERT_TRUE(term->sendKey(Key::right, ctrl));
  // Ctrl-Right moves the view 80 columns to the right, from Col:1 to Col:81.
  EXPECT_TRUE(term->waitForText("Col:81")) << term->screenText();
  quit(*term);
}

TEST(Lvx, EveryQuitKeyEndsWithCodeZeroAndRestoresTheTerminal) {
  TempDir dir;
  const std::string path = dir.write("a.txt", "hello\n");
  // Each quit key gets a fresh viewer, because the first key already ends the program.
  const std::string keys[] = {xtermKey(Key::f10), xtermKey(Key::escape),
                              altKey('x')};
  for (const std::string& key : keys) {
    auto term = view(path);
    ASSERT_TRUE(term);
    ASSERT_TRUE(term->sendBytes(key));
    EXPECT_EQ(term->waitForExit(), 0) << term->screenText();
    expectRestored(*term);
  }
}

TEST(Lvx, HelpBoxIsCentredOnTwentyFiveAndFiftyRows) {
  TempDir dir;
  const std::string path = dir.write("a.txt", "hello\n");
  for (int rows : {25, 50}) {
    auto term = view(path, rows);
    ASSERT_TRUE(term);
    ASSERT_TRUE(term->sendKey(Key::f1));
    ASSERT_TRUE(term->waitForText("External file viewer for use with Korvane"))
        << term->screenText();
    ASSERT_TRUE(term->waitForQuiet());
    // The box is 16 rows tall and centred: rows 5 to 20 on 25 rows, and 18 to 33 on 50. It spans
    // columns 4 to 77.
    const int top = rows / 2 - 7, bottom = rows / 2 + 8;
    EXPECT_EQ(shown(*term, top, 4, 1), "┌");
    EXPECT_EQ(shown(*term, bottom, 77, 1), "┘");
    EXPECT_NE(shown(*term, top, 4, 74).find(" Lumvex 1.5"), std::string::npos);
    EXPECT_EQ(shown(*term, top + 1, 20, 8), "External");
    EXPECT_EQ(shown(*term, top + 3, 6, 19), " F1This help screen");
    expectColours(*term, top + 3, 7, 0x24);
    expectColours(*term, top + 3, 9, 0x20);
    EXPECT_EQ(shown(*term, top + 12, 6, 7), "F10Quit");
    // Any key closes the help box, which the wait confirms by the text going away.
    ASSERT_TRUE(term->sendText(" "));
    EXPECT_TRUE(
        term->waitFor([&] { return !term->find("External file viewer"); }));
    quit(*term);
  }
}

TEST(Lvx, HexRowsInTheWideLayout) {
  TempDir dir;
  std::string bytes;
  // The file holds the 20 bytes 'A' to 'T', that is 0x41 to 0x54.
  for (int n = 0; n < 20; ++n) bytes += static_cast<char>('A' + n);
  auto term = view(dir.write("bytes.bin", bytes));
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->sendKey(Key::f6));
  ASSERT_TRUE(term->waitForText("000000")) << term->screenText();
  ASSERT_TRUE(term->waitForQuiet());
  EXPECT_EQ(shown(*term, 2, 1, 14), "000000   41 42");
  // Byte k of a row sits at column 10 + 3k, so the sixteenth byte, 0x50, sits at columns 55 and
  // 56. Three blanks follow, then the character column starting at 60.
  EXPECT_EQ(shown(*term, 2, 55, 8), "50   ABC");
  EXPECT_EQ(shown(*term, 2, 60, 16), "ABCDEFGHIJKLMNOP");
  // The second row starts at offset 0x10 (16) and holds the last four bytes, 'Q' to 'T'.
  EXPECT_EQ(shown(*term, 3, 1, 20), "000010   51 52 53 54");
  EXPECT_EQ(shown(*term, 3, 60, 5), "QRST ");
  quit(*term);
}

TEST(Lvx, SearchBoxAndHitLine) {
  TempDir dir;
  auto term = view(dir.write("a.txt", numberedLines(500)));
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->sendKey(Key::f4));
  ASSERT_TRUE(term->waitForText(" Find text ")) << term->screenText();
  ASSERT_TRUE(term->waitForQuiet());
  const auto box = term->find(" Find text ");
  EXPECT_EQ(box->row + 1, 11);  // 25 rows: the box runs from row 11 to 13
  expectColours(*term, 11, 23, 0x78);
  expectColours(*term, 12, 24, 0x7F);
  ASSERT_TRUE(term->sendText("LINE 321"));
  ASSERT_TRUE(term->waitForText("LINE 321"));
  ASSERT_TRUE(term->sendKey(Key::enter));
  ASSERT_TRUE(term->waitForText("Row:321")) << term->screenText();
  ASSERT_TRUE(term->waitForQuiet());
  // The hit becomes the top text row, drawn in 0x30, while the row below keeps the normal 0x1B.
  EXPECT_EQ(shown(*term, 2, 1, 9), "line 321 ");
  expectColours(*term, 2, 1, 0x30);
  expectColours(*term, 3, 1, 0x1B);

  // Not found: the error line, until a key.
  ASSERT_TRUE(term->sendKey(Key::f4));
  ASSERT_TRUE(term->waitForText(" Find text "));
  ASSERT_TRUE(term->sendText("zzz"));
  // The box opens holding the previous search text, so the typed "zzz" is appended to it.
  ASSERT_TRUE(term->waitForText("LINE 321zzz"));
  ASSERT_TRUE(term->sendKey(Key::enter));
  ASSERT_TRUE(term->waitForText(" Search string not found; press any key..."))
      << term->screenText();
  EXPECT_EQ(shown(*term, 1, 1, 42),
            " Search string not found; press any key...");
  expectColours(*term, 1, 2, 0x70);
  ASSERT_TRUE(term->sendText(" "));
  ASSERT_TRUE(term->waitForText("Row:321")) << term->screenText();
  quit(*term);
}

TEST(Lvx, BlockColoursMarkerDigitAndPrinting) {
  TempDir dir;
  const std::string paper = dir.path() + "/paper";
  // LPT1 names the file that printing writes to.
  auto term =
      view(dir.write("a.txt", numberedLines(50)), 25, {"LPT1=" + paper});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->sendKey(Key::f7));  // block begins on line 1
  ASSERT_TRUE(term->sendKey(Key::down));
  ASSERT_TRUE(term->sendKey(Key::f8));  // and ends after line 2
  ASSERT_TRUE(term->waitForText("Row:2"));
  ASSERT_TRUE(term->sendKey(Key::up));
  ASSERT_TRUE(term->waitForText("Row:1"));
  ASSERT_TRUE(term->waitForQuiet());
  expectColours(*term, 2, 1, 0x20);
  expectColours(*term, 3, 1, 0x20);
  expectColours(*term, 4, 1, 0x1B);

  // Ctrl-K followed by a digit sets a marker. Its digit replaces the first character of the line
  // in 0x4C, and the rest of the line is unchanged.
  ASSERT_TRUE(term->sendBytes(ctrlKey('k') + "1"));
  ASSERT_TRUE(term->waitFor([&] { return shown(*term, 2, 1, 1) == "1"; }))
      << term->screenText();
  expectColours(*term, 2, 1, 0x4C);
  EXPECT_EQ(shown(*term, 2, 2, 5), "ine 1");

  ASSERT_TRUE(term->sendKey(Key::f5));
  ASSERT_TRUE(term->waitFor([&] {
    // Printing writes the two block lines and then a form feed. The poll waits until the file
    // holds exactly that.
    return readFile(paper) == "line 1\nline 2\n\f";
  })) << readFile(paper);
  quit(*term);
}

TEST(Lvx, ErrorBoxAndErrorLines) {
  TempDir dir;
  {
    // Here startLvx is used rather than view, because no key bar is ever shown for a missing file.
    auto term = startLvx({dir.path() + "/missing.txt"});
    ASSERT_TRUE(term);
    ASSERT_TRUE(term->waitForText("File not found")) << term->screenText();
    const auto at = term->find("File not found");
    // The error box puts its message on row 21 in 0x40, and any key then ends the viewer with code
    // 0.
    EXPECT_EQ(at->row + 1, 21);
    EXPECT_TRUE(term->find(" Error "));
    expectColours(*term, 21, at->column + 1, 0x40);
    ASSERT_TRUE(term->sendText(" "));
    EXPECT_EQ(term->waitForExit(), 0);
    expectRestored(*term);
  }
  {
    auto term = startLvx({dir.write("empty.txt", "")});
    ASSERT_TRUE(term);
    // An empty file gets a message on the status line instead of a box.
    ASSERT_TRUE(term->waitForText(" File is empty; press any key..."))
        << term->screenText();
    ASSERT_TRUE(term->sendText(" "));
    EXPECT_EQ(term->waitForExit(), 0);
    expectRestored(*term);
  }
}

TEST(Lvx, RefusesToRunWithoutATerminal) {
  TempDir dir;
  Launch launch;
  // setsid -w: a session of its own, without a controlling terminal to
  // read keys from; standard output stays on the pty.
  launch.program = "/usr/bin/setsid";
  launch.args = {"-w", binDir() + "/lvx", dir.write("a.txt", "hello\n")};
  launch.stdinIsTerminal = false;
  std::string error;
  auto term = Terminal::start(launch, &error);
  ASSERT_TRUE(term) << error;
  // The viewer exits with 255, and the checks confirm it still leaves the terminal as it found it.
  EXPECT_EQ(term->waitForExit(), 255);
  EXPECT_TRUE(term->waitForText("needs a terminal")) << term->screenText();
  expectRestored(*term);
}

TEST(Lvx, WithoutAnAlternateScreenTheLastScreenIsLeftClean) {
  // vt100 has no alternate screen: what the terminal shows at the end is
  // the viewer's last screen, so it must be the cleared one.
  TempDir dir;
  // Each case below runs without an alternate screen. After exit and quiet, nothing the viewer
  // drew may remain visible.
  const std::vector<std::string> vt100 = {"TERM=vt100"};
  {
    auto term = view(dir.write("a.txt", "hello world\n"), 25, vt100);
    ASSERT_TRUE(term);
    ASSERT_TRUE(term->sendKey(Key::f10));
    EXPECT_EQ(term->waitForExit(), 0);
    ASSERT_TRUE(term->waitForQuiet());
    EXPECT_FALSE(term->find("hello world")) << term->screenText();
    EXPECT_FALSE(term->find("A.TXT")) << term->screenText();
    EXPECT_EQ(term->modeDifferences(), "");
  }
  {
    auto term = startLvx({dir.path() + "/missing.txt"}, 25, vt100);
    ASSERT_TRUE(term);
    ASSERT_TRUE(term->waitForText("File not found")) << term->screenText();
    ASSERT_TRUE(term->sendText(" "));
    EXPECT_EQ(term->waitForExit(), 0);
    ASSERT_TRUE(term->waitForQuiet());
    EXPECT_FALSE(term->find("File not found")) << term->screenText();
    EXPECT_FALSE(term->find(" Error ")) << term->screenText();
  }
  {
    auto term = startLvx({dir.write("empty.txt", "")}, 25, vt100);
    ASSERT_TRUE(term);
    ASSERT_TRUE(term->waitForText("File is empty")) << term->screenText();
    ASSERT_TRUE(term->sendText(" "));
    EXPECT_EQ(term->waitForExit(), 0);
    ASSERT_TRUE(term->waitForQuiet());
    EXPECT_FALSE(term->find("File is empty")) << term->screenText();
  }
}

TEST(Lvx, TwentyFourRowsPutTheKeyBarOnTheLastRow) {
  TempDir dir;
  auto term = view(dir.write("a.txt", numberedLines(100)), 24);
  ASSERT_TRUE(term);
  EXPECT_EQ(shown(*term, 24, 1, 14), "F1Help  F2Stri");
  EXPECT_EQ(shown(*term, 23, 1, 8), "line 22 ");
  ASSERT_TRUE(term->sendKey(Key::f4));
  ASSERT_TRUE(term->waitForText(" Find text ")) << term->screenText();
  EXPECT_EQ(term->find(" Find text ")->row + 1, 11);  // rows 11 to 13
  ASSERT_TRUE(term->sendText("line 50\r"));
  ASSERT_TRUE(term->waitForText("Row:50")) << term->screenText();
  ASSERT_TRUE(term->sendKey(Key::pageDown));
  // With 22 text rows a page is 21, so Row goes from 50 to 71.
  ASSERT_TRUE(term->waitForText("Row:71")) << term->screenText();
  quit(*term);
}

TEST(Lvx, RefusesATerminalTooSmallOrUnableToPlaceTheCursor) {
  TempDir dir;
  const std::string path = dir.write("a.txt", "hello\n");
  struct Case {
    int rows, columns;
    std::string term;
    std::string says;
  } cases[] = {
      {23, 80, "TERM=xterm-256color", "80x24"},
      {24, 79, "TERM=xterm-256color", "80x24"},
      {10, 40, "TERM=xterm-256color", "80x24"},
      {25, 80, "TERM=dumb", "cursor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term + " " + std::to_string(c.columns) + "x" +
                 std::to_string(c.rows));
    Launch launch;
    launch.program = binDir() + "/lvx";
    launch.args = {path};
    launch.rows = c.rows;
    launch.columns = c.columns;
    launch.env = {c.term};
    std::string error;
    auto term = Terminal::start(launch, &error);
    ASSERT_TRUE(term) << error;
    EXPECT_EQ(term->waitForExit(), 255);
    ASSERT_TRUE(term->waitForQuiet());
    const auto at = term->find("lvx: ");
    ASSERT_TRUE(at) << term->screenText();
    // One line, naming what is needed.
    std::string said = term->rowText(at->row);
    // A narrow terminal wraps the message, so the next row is joined on before searching for the
    // expected words.
    if (at->row + 1 < term->rows()) said += term->rowText(at->row + 1);
    EXPECT_NE(said.find(c.says), std::string::npos) << term->screenText();
    EXPECT_FALSE(term->find("hello"));
    expectRestored(*term);
  }
}

TEST(Lvx, ShrinkingTheTerminalShowsANoticeUntilItGrowsAgain) {
  TempDir dir;
  auto term = view(dir.write("a.txt", numberedLines(100)));
  ASSERT_TRUE(term);
  // 20 × 70 is below the 80 × 24 minimum, so the notice replaces the text.
  term->resize(20, 70);
  ASSERT_TRUE(term->waitForText("too small")) << term->screenText();
  EXPECT_FALSE(term->find("line 1"));
  // A key waits while the screen cannot be seen ...
  ASSERT_TRUE(term->sendKey(Key::pageDown));
  ASSERT_TRUE(term->waitForQuiet());
  EXPECT_TRUE(term->find("too small")) << term->screenText();
  // ... and acts once it can.
  term->resize(25, 80);
  // The page-down sent while the notice was up takes effect now, moving Row from 1 to 23.
  ASSERT_TRUE(term->waitForText("Row:23")) << term->screenText();
  ASSERT_TRUE(term->waitForQuiet());
  EXPECT_FALSE(term->find("too small"));
  EXPECT_EQ(shown(*term, 2, 1, 8), "line 23 ");
  EXPECT_EQ(shown(*term, 25, 1, 6), "F1Help");
  // The quit keys still end the viewer behind the notice.
  term->resize(24, 80);
  ASSERT_TRUE(term->waitForText("too small")) << term->screenText();
  ASSERT_TRUE(term->sendKey(Key::f10));
  EXPECT_EQ(term->waitForExit(), 0);
  expectRestored(*term);
}

TEST(Lvx, NoColorDrawsInMonochrome) {
  TempDir dir;
  auto term = view(dir.write("a.txt", "hello\n"), 25, {"NO_COLOR=1"});
  ASSERT_TRUE(term);
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      const CellInfo cell = term->cell(row, column);
      // Under NO_COLOR no cell carries a colour, so attributes can only show as reverse and bold.
      ASSERT_EQ(cell.fg, defaultColour) << row << "," << column;
      ASSERT_EQ(cell.bg, defaultColour) << row << "," << column;
    }
  }
  EXPECT_TRUE(term->cell(0, 1).reverse);   // status line 0x70
  EXPECT_FALSE(term->cell(1, 0).reverse);  // text 0x07
  EXPECT_TRUE(term->cell(24, 0).bold);     // key name 0x0F
  EXPECT_FALSE(term->cell(24, 0).reverse);
  EXPECT_TRUE(term->cell(24, 2).reverse);  // label 0x70
  ASSERT_TRUE(term->sendKey(Key::f1));
  ASSERT_TRUE(term->waitForText("External file viewer"));
  ASSERT_TRUE(term->waitForQuiet());
  // This is row 5, column 4 counted from 1: the top-left corner of the help box on 25 rows.
  EXPECT_TRUE(term->cell(4, 3).reverse);  // the help frame, 0x70
  EXPECT_EQ(term->cell(4, 3).bg, defaultColour);
  ASSERT_TRUE(term->sendText(" "));
  quit(*term);
}

TEST(Lvx, AFileWhoseNameHoldsAQuestionMarkIsViewed) {
  TempDir dir;
  auto term = view(dir.write("what?.txt", "hello\n"));
  ASSERT_TRUE(term);
  EXPECT_EQ(shown(*term, 1, 1, 10), " WHAT?.TXT");
  EXPECT_EQ(shown(*term, 2, 1, 5), "hello");
  quit(*term);
  // A name with "?" that names no file still asks for the usage text.
  auto usage = startLvx({dir.path() + "/nothing?.txt"});
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->waitForExit(), 0);
  EXPECT_TRUE(usage->waitForText("SYNTAX ┌ LVX FILENAME"));
}

TEST(Lvx, HelpOptionListsTheKeysOfLess) {
  auto term = startLvx({"--help"});
  ASSERT_TRUE(term);
  EXPECT_EQ(term->waitForExit(), 0);
  ASSERT_TRUE(term->waitForText("man lvx")) << term->screenText();
  for (const char* text :
       {"q quit", "Space/b", "/ find", "n find next", "g/G start/end"})
    EXPECT_TRUE(term->find(text)) << text << "\n" << term->screenText();
}

TEST(Lvx, UsageWithoutAFileName) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"/?"}}) {
    auto term = startLvx(args);
    ASSERT_TRUE(term);
    EXPECT_EQ(term->waitForExit(), 0);
    EXPECT_TRUE(term->waitForText("SYNTAX ┌ LVX FILENAME"))
        << term->screenText();
  }
}

// UTF-8 text as the terminal renders it: a wide character over two
// columns, a combining accent on its letter, the name upper-cased as
// characters, and nothing left over when Alt-U puts narrow glyphs where
// wide characters stood.
TEST(Lvx, Utf8ViewShowsWideAndCombiningCharacters) {
  TempFile file("Grüße 日本 e\xCC\x81!\n" + std::string(79, 'x') + "日\nend\n",
                "ünïcödé.txt");
  auto term = view(file.path, 25,
                   {"LC_ALL=C.UTF-8", "LANG=C.UTF-8", "KV_CHARSET=auto"});
  ASSERT_TRUE(term);
  EXPECT_EQ(shown(*term, 1, 1, 13), " ÜNÏCÖDÉ.TXT ");
  EXPECT_EQ(shown(*term, 1, 36, 5), "UTF-8");
  EXPECT_EQ(shown(*term, 2, 1, 14), "Grüße 日本 e\xCC\x81! ");
  // 日 takes columns 7 and 8, 本 9 and 10; the accent rides on column 12.
  EXPECT_EQ(term->charAt(1, 6), U'日');
  EXPECT_EQ(term->charAt(1, 8), U'本');
  EXPECT_EQ(shown(*term, 2, 12, 1), "e\xCC\x81");
  EXPECT_EQ(shown(*term, 2, 13, 1), "!");
  // A wide character that would cross the right edge leaves a blank.
  EXPECT_EQ(shown(*term, 3, 79, 2), "x ");
  // The 79 x's and the blank end row 3, so "end" appears on row 4.
  EXPECT_EQ(shown(*term, 4, 1, 4), "end ");

  ASSERT_TRUE(term->sendAlt('u'));
  ASSERT_TRUE(term->waitForText("Gr├╝├ƒe"));
  ASSERT_TRUE(term->waitForQuiet());
  // In this mode every byte is one narrow cell. The 14 cells become 19: ü, ß and the accent are 2
  // bytes each and the two wide characters 3 each. The 61 blanks fill the row to 80.
  EXPECT_EQ(term->rowText(1), "Gr├╝├ƒe µùÑµ£¼ e╠ü!" + std::string(61, ' '));
  // The charset field on the status line is blank in this mode, while the name stays upper-cased
  // as characters.
  EXPECT_EQ(shown(*term, 1, 36, 5), "     ");
  EXPECT_EQ(shown(*term, 1, 1, 13), " ÜNÏCÖDÉ.TXT ");

  // A second Alt-U switches back, and the wide and combining characters return.
  ASSERT_TRUE(term->sendAlt('u'));
  ASSERT_TRUE(term->waitForText("Grüße"));
  ASSERT_TRUE(term->waitForQuiet());
  EXPECT_EQ(shown(*term, 2, 1, 14), "Grüße 日本 e\xCC\x81! ");
  quit(*term);
  expectRestored(*term);
}

TEST(Lvx, UnknownKvCharsetIsRefused) {
  TempFile file("hello\n");
  auto term = startLvx({file.path}, 25, {"KV_CHARSET=latin1"});
  ASSERT_TRUE(term);
  // An unknown KV_CHARSET ends the viewer with 255 and one line naming the values it accepts.
  EXPECT_EQ(term->waitForExit(), 255);
  EXPECT_TRUE(
      term->find("lvx: KV_CHARSET must be cp437, utf8 or auto, not \"latin1\""))
      << term->screenText();
}

}  // namespace
}  // namespace e2e
