// The console toolkit's demo on a real pseudo-terminal: keys as xterm sends
// them arrive as PC key codes, the box is drawn where and how the toolkit
// says, and the terminal is handed back as it was found.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// Where the demo puts things, in the toolkit's 1-based rows and columns.
constexpr int kBoxLeft = 20, kBoxTop = 5, kBoxRight = 60, kBoxBottom = 12;
constexpr int kCodeRow = kBoxTop + 4, kCodeColumn = kBoxLeft + 13;
constexpr int kCountRow = kBoxTop + 5, kCountColumn = kBoxLeft + 3;

constexpr uint8_t kBackground = 0x17, kBody = 0x1F, kFrame = 0x1E,
                  kShadow = 0x08, kTitleBar = 0x70;
// The standard highlight set of the colour palette: plain text and the
// first highlight.
constexpr uint8_t kCodedPlain = 0x78, kCodedFirst = 0x70;

Launch demo(int rows = 25) {
  Launch launch;
  launch.program = binDir() + "/console_demo";
  launch.rows = rows;
  return launch;
}

std::unique_ptr<Terminal> startDemo(const Launch& launch) {
  std::string error;
  auto term = Terminal::start(launch, &error);
  EXPECT_TRUE(term) << error;
  if (term && !term->waitForText("Key code:")) {
    ADD_FAILURE() << "the demo did not come up:\n" << term->screenText();
    return nullptr;
  }
  return term;
}

std::string padded(int number, int width) {
  std::string s = std::to_string(number);
  return std::string(width - static_cast<int>(s.size()), ' ') + s;
}

// Text shown at a 1-based row and column.
std::string shown(const Terminal& term, int row, int column, int count) {
  return term.textAt(row - 1, column - 1, count);
}

// Checks one cell against a character and a PC attribute, at 1-based
// coordinates.
void expectCell(const Terminal& term, int row, int column, char32_t ch,
                uint8_t attribute) {
  SCOPED_TRACE("row " + std::to_string(row) + " column " +
               std::to_string(column));
  const CellInfo cell = term.cell(row - 1, column - 1);
  EXPECT_EQ(static_cast<uint32_t>(cell.ch), static_cast<uint32_t>(ch));
  EXPECT_EQ(cell.fgPc(), attribute & 0x0F) << "ANSI " << cell.fg;
  EXPECT_EQ(cell.bgPc(), (attribute >> 4) & 0x07) << "ANSI " << cell.bg;
  EXPECT_EQ(cell.blink, (attribute & 0x80) != 0);
  EXPECT_FALSE(cell.reverse);
}

// Ends the demo with Esc and checks that the terminal is as it was.
void expectCleanEnd(Terminal& term) {
  ASSERT_TRUE(term.sendKey(Key::escape));
  EXPECT_EQ(term.waitForExit(), 0) << term.screenText();
  EXPECT_TRUE(term.waitForText("console_demo: last key 27"))
      << term.screenText();
  EXPECT_FALSE(term.altScreen());
  EXPECT_FALSE(term.find("Key codes")) << "the box is left on the screen";
  EXPECT_TRUE(term.cursor().visible);
  EXPECT_EQ(term.modeDifferences(), "");
}

struct KeyCase {
  const char* name;
  std::string bytes;
  int code;
};

TEST(ConsoleDemo, KeysArriveAsPcKeyCodes) {
  const KeyCase cases[] = {
      {"F3", xtermKey(Key::f3), 189},
      {"Alt+X", altKey('x'), 173},
      {"Ctrl+PgUp", xtermKey(Key::pageUp, ctrl), 132},
      {"Shift+F10", xtermKey(Key::f10, shift), 221},
      {"Shift+Tab", xtermKey(Key::tab, shift), 143},
      {"Ctrl+C", ctrlKey('c'), 3},
      {"Up", xtermKey(Key::up), 200},
      {"F1", xtermKey(Key::f1), 187},
      {"F10", xtermKey(Key::f10), 196},
      {"Home", xtermKey(Key::home), 199},
      {"End", xtermKey(Key::end), 207},
      {"PgDn", xtermKey(Key::pageDown), 209},
      {"Ins", xtermKey(Key::insert), 210},
      {"Del", xtermKey(Key::del), 211},
      {"Left", xtermKey(Key::left), 203},
      {"Ctrl+End", xtermKey(Key::end, ctrl), 245},
      {"Ctrl+PgDn", xtermKey(Key::pageDown, ctrl), 246},
      {"Ctrl+Home", xtermKey(Key::home, ctrl), 247},
      {"Enter", xtermKey(Key::enter), 13},
      {"Tab", xtermKey(Key::tab), 9},
      {"Backspace", xtermKey(Key::backspace), 8},
      {"a", "a", 97},
      {"Ctrl+S", ctrlKey('s'), 19},  // no flow control
      {"Ctrl+Z", ctrlKey('z'), 26},  // no job control
      {"e acute", "\xc3\xa9", 130},  // UTF-8 to its code page 437 byte
  };
  auto term = startDemo(demo());
  ASSERT_TRUE(term);
  int count = 0;
  for (const KeyCase& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(term->sendBytes(k.bytes));
    ++count;
    // The count tells that this key, and only this one, was read.
    const std::string keys = "Keys:" + padded(count, 4);
    ASSERT_TRUE(term->waitFor([&] {
      return shown(*term, kCountRow, kCountColumn, 9) == keys;
    })) << term->screenText();
    EXPECT_EQ(shown(*term, kCodeRow, kCodeColumn, 3), padded(k.code, 3));
  }
  expectCleanEnd(*term);
  EXPECT_TRUE(
      term->find("last key 27 after " + std::to_string(count + 1) + " keys"))
      << term->screenText();
}

TEST(ConsoleDemo, EscFollowedByAnotherKeyLaterIsTwoKeys) {
  // A lone ESC ends the demo only once no sequence follows it: Esc sent as
  // part of Alt+X must not end it, and Esc alone must.
  auto term = startDemo(demo());
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->sendBytes(altKey('x')));
  ASSERT_TRUE(term->waitFor(
      [&] { return shown(*term, kCodeRow, kCodeColumn, 3) == "173"; }));
  EXPECT_FALSE(term->exited());
  expectCleanEnd(*term);
}

class DemoLayout : public testing::TestWithParam<int> {};

TEST_P(DemoLayout, BoxFrameTitleAndShadowInTheirColours) {
  const int rows = GetParam();
  auto term = startDemo(demo(rows));
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForQuiet());
  EXPECT_TRUE(term->altScreen());
  EXPECT_FALSE(term->cursor().visible);

  struct Expected {
    int row, column;
    char32_t ch;
    uint8_t attribute;
  };
  const char32_t shade = U'\u2592';  // code page 437 0xB1
  const Expected cells[] = {
      // The background and the title bar over it.
      {1, 1, U' ', kTitleBar},
      {1, 2, U'C', kTitleBar},
      {1, 15, shade, kBackground},
      {2, 1, shade, kBackground},
      {rows, 1, shade, kBackground},
      {rows, 80, shade, kBackground},
      // With a shadow the frame stands one column in from each side and is
      // single-lined; its top and left are in the frame colour, its right
      // and bottom in the body colour.
      {kBoxTop, kBoxLeft, U' ', kBody},
      {kBoxTop, kBoxLeft + 1, U'\u250C', kFrame},
      {kBoxTop, kBoxLeft + 2, U'\u2500', kFrame},
      {kBoxTop, kBoxRight - 1, U'\u2510', kFrame},
      {kBoxTop, kBoxRight, U' ', kBody},
      {kBoxTop + 1, kBoxLeft + 1, U'\u2502', kFrame},
      {kBoxBottom - 1, kBoxLeft + 1, U'\u2502', kFrame},
      {kBoxTop + 1, kBoxRight - 1, U'\u2502', kBody},
      {kBoxBottom, kBoxLeft + 1, U'\u2514', kFrame},
      {kBoxBottom, kBoxLeft + 2, U'\u2500', kBody},
      {kBoxBottom, kBoxRight - 2, U'\u2500', kBody},
      {kBoxBottom, kBoxRight - 1, U'\u2518', kBody},
      {kBoxBottom, kBoxLeft, U' ', kBody},
      {kBoxBottom, kBoxRight, U' ', kBody},
      {kBoxTop + 1, kBoxLeft + 2, U' ', kBody},
      // " Key codes " (11 wide) centred on the top line between frame
      // marks: it starts at column 35.
      {kBoxTop, 34, U'\u2500', kFrame},
      {kBoxTop, 35, U' ', kFrame},
      {kBoxTop, 36, U'K', kFrame},
      {kBoxTop, 45, U' ', kFrame},
      {kBoxTop, 46, U'\u2500', kFrame},
      // The shadow: two columns right of the box from its second row, one
      // row below it from its third column; the shaded cells keep their
      // characters.
      {kBoxTop + 1, kBoxRight + 1, shade, kShadow},
      {kBoxTop + 1, kBoxRight + 2, shade, kShadow},
      {kBoxBottom, kBoxRight + 2, shade, kShadow},
      {kBoxBottom + 1, kBoxLeft + 2, shade, kShadow},
      {kBoxBottom + 1, kBoxRight + 2, shade, kShadow},
      // ...and not one cell more.
      {kBoxTop, kBoxRight + 1, shade, kBackground},
      {kBoxTop + 1, kBoxRight + 3, shade, kBackground},
      {kBoxBottom + 1, kBoxLeft + 1, shade, kBackground},
      {kBoxBottom + 1, kBoxRight + 3, shade, kBackground},
      {kBoxBottom + 2, kBoxLeft + 2, shade, kBackground},
      // Coded text: the control bytes take no cells, "Esc" is highlighted.
      {kBoxTop + 2, kBoxLeft + 3, U'P', kCodedPlain},
      {kBoxTop + 2, kBoxLeft + 15, U' ', kCodedPlain},
      {kBoxTop + 2, kBoxLeft + 16, U'E', kCodedFirst},
      {kBoxTop + 2, kBoxLeft + 18, U'c', kCodedFirst},
      {kBoxTop + 2, kBoxLeft + 19, U' ', kCodedPlain},
      {kBoxTop + 2, kBoxLeft + 24, U'.', kCodedPlain},
      {kBoxTop + 2, kBoxLeft + 25, U' ', kBody},
      {kCodeRow, kBoxLeft + 3, U'K', kBody},
  };
  for (const Expected& e : cells) {
    expectCell(*term, e.row, e.column, e.ch, e.attribute);
  }

  EXPECT_EQ(shown(*term, 1, 1, 14), " Console demo ");
  EXPECT_EQ(shown(*term, kBoxTop, 35, 11), " Key codes ");
  EXPECT_EQ(shown(*term, kBoxTop + 2, kBoxLeft + 3, 22),
            "Press a key; Esc ends.");
  EXPECT_EQ(shown(*term, kCodeRow, kBoxLeft + 3, 9), "Key code:");

  ASSERT_TRUE(term->sendKey(Key::up));
  EXPECT_TRUE(term->waitFor(
      [&] { return shown(*term, kCodeRow, kCodeColumn, 3) == "200"; }));
  expectCell(*term, kCodeRow, kCodeColumn, U'2', kFrame);
  expectCleanEnd(*term);
}

INSTANTIATE_TEST_SUITE_P(Rows, DemoLayout, testing::Values(25, 50),
                         [](const auto& info) {
                           return "80x" + std::to_string(info.param);
                         });

TEST(ConsoleDemo, StdinNotATerminalEndsWithAMessageAnd255) {
  Launch launch = demo();
  launch.stdinIsTerminal = false;
  std::string error;
  auto term = Terminal::start(launch, &error);
  ASSERT_TRUE(term) << error;
  EXPECT_EQ(term->waitForExit(), 255);
  const std::optional<Position> at = term->find("console_demo: ");
  ASSERT_TRUE(at) << term->screenText();
  EXPECT_NE(term->rowText(at->row).find("terminal"), std::string::npos)
      << term->rowText(at->row);
  EXPECT_FALSE(term->altScreen());
  EXPECT_EQ(term->modeDifferences(), "");
}

class DemoTerm : public testing::TestWithParam<const char*> {};

std::string termCaseName(const testing::TestParamInfo<const char*>& info) {
  const char* names[] = {"Unset", "Empty", "Unknown"};
  return names[info.index];
}

TEST_P(DemoTerm, UnsetOrUnknownTermFallsBackToXterm) {
  Launch launch = demo();
  launch.env = {GetParam()};
  auto term = startDemo(launch);
  ASSERT_TRUE(term);
  expectCell(*term, kBoxTop, kBoxLeft + 1, U'\u250C', kFrame);
  ASSERT_TRUE(term->sendKey(Key::f3));
  EXPECT_TRUE(term->waitFor(
      [&] { return shown(*term, kCodeRow, kCodeColumn, 3) == "189"; }));
  expectCleanEnd(*term);
}

INSTANTIATE_TEST_SUITE_P(Terms, DemoTerm,
                         testing::Values("TERM",
                                         "TERM=", "TERM=no-such-terminal-kv"),
                         termCaseName);

TEST(ConsoleDemo, SurvivesAResize) {
  auto term = startDemo(demo());
  ASSERT_TRUE(term);
  term->resize(30, 100);
  ASSERT_TRUE(term->waitForQuiet());
  term->resize(25, 80);
  ASSERT_TRUE(term->waitForQuiet());
  ASSERT_TRUE(term->sendKey(Key::f3));
  EXPECT_TRUE(term->waitFor([&] {
    return shown(*term, kCodeRow, kCodeColumn, 3) == "189";
  })) << term->screenText();
  expectCell(*term, kBoxTop, kBoxLeft + 1, U'\u250C', kFrame);
  expectCleanEnd(*term);
}

TEST(ConsoleDemo, SmallOrDumbTerminalIsRefusedWith255) {
  // Below 80x24, or on a terminal that cannot place the cursor, nothing
  // could be seen as drawn: one line says what is needed.
  struct Case {
    int rows, columns;
    const char* term;
    const char* says;
  } cases[] = {
      {15, 50, "TERM=xterm-256color", "at least 80x24"},
      {23, 80, "TERM=xterm-256color", "at least 80x24"},
      {25, 80, "TERM=dumb", "cannot place the cursor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    Launch launch = demo(c.rows);
    launch.columns = c.columns;
    launch.env = {c.term};
    std::string error;
    auto term = Terminal::start(launch, &error);
    ASSERT_TRUE(term) << error;
    EXPECT_EQ(term->waitForExit(), 255);
    ASSERT_TRUE(term->waitForQuiet());
    const std::string screen = term->screenText();
    std::string joined;  // the message may wrap on a narrow terminal
    for (char ch : screen)
      if (ch != '\n') joined += ch;
    EXPECT_NE(joined.find("console_demo: "), std::string::npos) << screen;
    EXPECT_NE(joined.find(c.says), std::string::npos) << screen;
    EXPECT_FALSE(term->find("Key codes"));
    EXPECT_FALSE(term->altScreen());
    EXPECT_EQ(term->modeDifferences(), "");
  }
}

TEST(ConsoleDemo, EightyByTwentyFourIsEnough) {
  auto term = startDemo(demo(24));
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForQuiet());
  expectCell(*term, kBoxTop, kBoxLeft + 1, U'\u250C', kFrame);
  expectCell(*term, 24, 1, U'\u2592', kBackground);
  expectCleanEnd(*term);
}

TEST(ConsoleDemo, ShrinkingBelowTheGridShowsANoticeAndKeysWait) {
  auto term = startDemo(demo());
  ASSERT_TRUE(term);
  term->resize(20, 70);
  ASSERT_TRUE(term->waitForText("too small: 80x25 needed"))
      << term->screenText();
  const auto notice = term->find("The terminal is too small");
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->row, 9);  // centred on the 20 rows
  EXPECT_FALSE(term->find("Key codes"));
  ASSERT_TRUE(term->sendKey(Key::f3));
  ASSERT_TRUE(term->waitForQuiet());
  EXPECT_TRUE(term->find("too small")) << term->screenText();
  term->resize(25, 80);
  // The whole screen comes back, and then the key that waited is read.
  EXPECT_TRUE(term->waitFor([&] {
    return shown(*term, kCodeRow, kCodeColumn, 3) == "189";
  })) << term->screenText();
  EXPECT_FALSE(term->find("too small"));
  expectCell(*term, kBoxTop, kBoxLeft + 1, U'\u250C', kFrame);
  expectCell(*term, 25, 1, U'\u2592', kBackground);
  // Esc is a quit key: it gets through while the notice is up.
  term->resize(24, 80);
  ASSERT_TRUE(term->waitForText("too small")) << term->screenText();
  ASSERT_TRUE(term->sendKey(Key::escape));
  EXPECT_EQ(term->waitForExit(), 0) << term->screenText();
  EXPECT_FALSE(term->altScreen());
  EXPECT_EQ(term->modeDifferences(), "");
}

TEST(ConsoleDemo, NoColorMeansNoColourAtAll) {
  Launch launch = demo();
  launch.env = {"NO_COLOR=1"};
  auto term = startDemo(launch);
  ASSERT_TRUE(term);
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column) {
      const CellInfo cell = term->cell(row, column);
      ASSERT_EQ(cell.fg, defaultColour) << row << "," << column;
      ASSERT_EQ(cell.bg, defaultColour) << row << "," << column;
    }
  const CellInfo shadow = term->cell(kBoxTop, kBoxRight);  // 0x08
  EXPECT_FALSE(shadow.bold);
  expectCleanEnd(*term);
}

TEST(ConsoleDemo, TerminalWithoutColoursUsesReverseVideo) {
  // vt100 knows no colours and no alternate screen: light backgrounds
  // become reverse video, and keys still decode.
  Launch launch = demo();
  launch.env = {"TERM=vt100"};
  auto term = startDemo(launch);
  ASSERT_TRUE(term);
  const CellInfo title = term->cell(0, 1);  // " Console demo " in 0x70
  EXPECT_EQ(title.ch, U'C');
  EXPECT_TRUE(title.reverse);
  EXPECT_EQ(title.bg, defaultColour);
  const CellInfo frame = term->cell(kBoxTop - 1, kBoxLeft);
  EXPECT_EQ(static_cast<uint32_t>(frame.ch), static_cast<uint32_t>(U'\u250C'));
  EXPECT_TRUE(frame.reverse);  // 0x1E: a background colour
  EXPECT_TRUE(frame.bold);     // and a bright foreground
  // The shadow, 0x08, is dark grey: never brighter than the light grey text
  // it shades, so not bold.
  const CellInfo shadow = term->cell(kBoxTop, kBoxRight);
  EXPECT_FALSE(shadow.reverse);
  EXPECT_FALSE(shadow.bold);
  ASSERT_TRUE(term->sendKey(Key::f3));
  EXPECT_TRUE(term->waitFor([&] {
    return shown(*term, kCodeRow, kCodeColumn, 3) == "189";
  })) << term->screenText();
  ASSERT_TRUE(term->sendKey(Key::escape));
  EXPECT_EQ(term->waitForExit(), 0);
  EXPECT_TRUE(term->waitForText("console_demo: last key 27"));
  EXPECT_TRUE(term->cursor().visible);
  EXPECT_EQ(term->modeDifferences(), "");
  // Without an alternate screen the closed box is the last thing sent.
  EXPECT_FALSE(term->find("Key codes")) << term->screenText();
}

class DemoSignal : public testing::TestWithParam<int> {};

TEST_P(DemoSignal, TerminalRestoredWhenKilled) {
  auto term = startDemo(demo());
  ASSERT_TRUE(term);
  term->sendSignal(GetParam());
  EXPECT_EQ(term->waitForExit(), 128 + GetParam());
  EXPECT_FALSE(term->altScreen());
  EXPECT_TRUE(term->cursor().visible);
  EXPECT_EQ(term->modeDifferences(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, DemoSignal, testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) {
                           return info.param == SIGTERM ? "SIGTERM" : "SIGHUP";
                         });

}  // namespace
}  // namespace e2e
