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
  EXPECT_EQ(shown(*term, 1, 1, 16), " NOTES.TXT    0%");
  EXPECT_EQ(shown(*term, 1, 44, 5), "Col:1");
  EXPECT_EQ(shown(*term, 1, 55, 5), "Row:1");
  expectColours(*term, 1, 2, 0x70);
  EXPECT_EQ(shown(*term, 2, 1, 6), "line 1");
  expectColours(*term, 2, 1, 0x1B);
  EXPECT_EQ(shown(*term, 25, 1, 80),
            "F1Help  F2Strip F3Tabs  F4Find  F5PrintBF6Hex   F7BeginBF8EndB  "
            "F9HideB F10Quit ");
  expectColours(*term, 25, 1, 0x74);   // F1
  expectColours(*term, 25, 3, 0x70);   // Help
  expectColours(*term, 25, 73, 0x74);  // F10

  ASSERT_TRUE(term->sendKey(Key::pageDown));
  EXPECT_TRUE(term->waitForText("Row:23")) << term->screenText();
  ASSERT_TRUE(term->sendKey(Key::right, ctrl));
  EXPECT_TRUE(term->waitForText("Col:81")) << term->screenText();
  quit(*term);
}

TEST(Lvx, EveryQuitKeyEndsWithCodeZeroAndRestoresTheTerminal) {
  TempDir dir;
  const std::string path = dir.write("a.txt", "hello\n");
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
    const int top = rows / 2 - 7, bottom = rows / 2 + 8;
    EXPECT_EQ(shown(*term, top, 4, 1), "┌");
    EXPECT_EQ(shown(*term, bottom, 77, 1), "┘");
    EXPECT_NE(shown(*term, top, 4, 74).find(" Lumvex 1.5"), std::string::npos);
    EXPECT_EQ(shown(*term, top + 1, 20, 8), "External");
    EXPECT_EQ(shown(*term, top + 3, 6, 19), " F1This help screen");
    expectColours(*term, top + 3, 7, 0x24);
    expectColours(*term, top + 3, 9, 0x20);
    EXPECT_EQ(shown(*term, top + 12, 6, 7), "F10Quit");
    ASSERT_TRUE(term->sendText(" "));
    EXPECT_TRUE(
        term->waitFor([&] { return !term->find("External file viewer"); }));
    quit(*term);
  }
}

TEST(Lvx, HexRowsInTheWideLayout) {
  TempDir dir;
  std::string bytes;
  for (int n = 0; n < 20; ++n) bytes += static_cast<char>('A' + n);
  auto term = view(dir.write("bytes.bin", bytes));
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->sendKey(Key::f6));
  ASSERT_TRUE(term->waitForText("000000")) << term->screenText();
  ASSERT_TRUE(term->waitForQuiet());
  EXPECT_EQ(shown(*term, 2, 1, 14), "000000   41 42");
  EXPECT_EQ(shown(*term, 2, 55, 8), "50   ABC");
  EXPECT_EQ(shown(*term, 2, 60, 16), "ABCDEFGHIJKLMNOP");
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
  EXPECT_EQ(shown(*term, 2, 1, 9), "line 321 ");
  expectColours(*term, 2, 1, 0x30);
  expectColours(*term, 3, 1, 0x1B);

  // Not found: the error line, until a key.
  ASSERT_TRUE(term->sendKey(Key::f4));
  ASSERT_TRUE(term->waitForText(" Find text "));
  ASSERT_TRUE(term->sendText("zzz"));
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

  ASSERT_TRUE(term->sendBytes(ctrlKey('k') + "1"));
  ASSERT_TRUE(term->waitFor([&] { return shown(*term, 2, 1, 1) == "1"; }))
      << term->screenText();
  expectColours(*term, 2, 1, 0x4C);
  EXPECT_EQ(shown(*term, 2, 2, 5), "ine 1");

  ASSERT_TRUE(term->sendKey(Key::f5));
  ASSERT_TRUE(term->waitFor([&] {
    return readFile(paper) == "line 1\nline 2\n\f";
  })) << readFile(paper);
  quit(*term);
}

TEST(Lvx, ErrorBoxAndErrorLines) {
  TempDir dir;
  {
    auto term = startLvx({dir.path() + "/missing.txt"});
    ASSERT_TRUE(term);
    ASSERT_TRUE(term->waitForText("File not found")) << term->screenText();
    const auto at = term->find("File not found");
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
  launch.program = binDir() + "/lvx";
  launch.args = {dir.write("a.txt", "hello\n")};
  launch.stdinIsTerminal = false;
  std::string error;
  auto term = Terminal::start(launch, &error);
  ASSERT_TRUE(term) << error;
  EXPECT_EQ(term->waitForExit(), 255);
  EXPECT_TRUE(term->waitForText("needs a terminal")) << term->screenText();
  expectRestored(*term);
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

}  // namespace
}  // namespace e2e
