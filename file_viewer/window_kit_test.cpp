/*
 * Tests the window layer on an in-memory 25 by 80 console started in SetUp: sequence lookup and
 * reading, window drawing, restoring and scrolling, the error-state rules, the one-line editor,
 * and attribute choice across colour modes. TearDown lifts any memory budget before shutting the
 * console down, so a capped test leaves none behind.
 */
#include "file_viewer/window_kit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/memory_backend.h"
#include "console/screen.h"

namespace {

struct KitTest : testing::Test {
  MemoryBackend backend{25, 80};
  void SetUp() override { initConsole(backend); }
  void TearDown() override {
    setMemoryBudget(SIZE_MAX);
    shutdownConsole();
  }
};

// A key without a character as 0 followed by its scan code.
std::string scan(uint8_t code) {
  return std::string{'\0', static_cast<char>(code)};
}

TEST_F(KitTest, SequencesOfOneAndTwoKeys) {
  CommandProcessor p;
  p.addCommand("\x05", 12);      // Ctrl-E
  p.addScanCommand(0x48, 12);    // Up
  p.addCommand("\x0B\x02", 81);  // Ctrl-K Ctrl-B
  p.addCommand(
      "\x0B"
      "0",
      60);  // Ctrl-K 0
  p.addCommand(
      "\x11"
      "f",
      103);                  // Ctrl-Q F, given as a letter
  p.addCommand(scan(0), 4);  // Ctrl-Break
  struct Case {
    std::vector<KeyEvent> keys;
    int code;
  } cases[] = {
      {{{5, 0}}, 12},
      {{{0, 0x48}}, 12},
      {{{0x0B, 0}, {'b', 0}}, 81},
      {{{0x0B, 0}, {'B', 0}}, 81},
      {{{0x0B, 0}, {0x02, 0}}, 81},
      {{{0x0B, 0}, {'0', 0}}, 60},
      {{{0x0B, 0}, {0x10, 0}}, CmdNone},  // Ctrl-P is not the digit 0
      {{{0x11, 0}, {0x06, 0}}, 103},
      {{{0x11, 0}, {'F', 0}}, 103},
      {{{0, 0}}, 4},
      {{{'q', 0}}, CmdNone},
      {{{0x0B, 0}, {'z', 0}}, CmdNone},  // the whole unknown sequence is read
      {{{0, 0x3B}}, CmdNone},
  };
  // Each case queues its keys and expects readCommand to consume all of them, including the second
  // key of an unknown two-key sequence.
  for (const Case& c : cases) {
    for (KeyEvent k : c.keys) backend.keys.push_back(k);
    EXPECT_EQ(p.readCommand(), c.code)
        << int(c.keys[0].ch) << "/" << int(c.keys[0].scan);
    EXPECT_TRUE(backend.keys.empty());
  }
  // An added sequence replaces the code of an existing one.
  p.addCommand(
      "\x0B"
      "b",
      99);
  // Ctrl-K b normalises to Ctrl-K Ctrl-B, so it replaced the entry that held 81.
  EXPECT_EQ(p.codeOf("\x0B\x02"), 99);
  p.addScanCommand(0x48, 13);
  EXPECT_EQ(p.codeOf(scan(0x48)), 13);
}

struct TestWindow : CommandWindow {
  using CommandWindow::CommandWindow;
  int drawn = 0;
  // Counts its calls and writes "inside" at the window's top-left cell.
  void drawContents() override {
    ++drawn;
    writeAt("inside", y1, x1, 0x1B);
  }
};

TEST_F(KitTest, WindowClearsDrawsAndRestores) {
  // Row r holds the letter 'a' + r % 26: row 1 'b', row 2 'c', row 24 'y', so a restore can be
  // checked letter by letter.
  for (int r = 1; r <= 25; ++r)
    writeAt(std::string(80, 'a' + r % 26), r, 1, 0x07);
  CommandProcessor p;
  TestWindow w(1, 2, 80, 24, p);
  ASSERT_TRUE(w.draw());
  EXPECT_EQ(w.drawn, 1);
  EXPECT_TRUE(w.isOnScreen());
  EXPECT_EQ(readAt(8, 2, 1), "inside  ");
  EXPECT_EQ(readAt(80, 24, 1), std::string(80, ' '));
  // Cleared with 0x1B, the colour value of the default clearAttribute.
  EXPECT_EQ(cellAt(24, 80).attr, 0x1B);
  EXPECT_EQ(readAt(3, 1, 1), std::string(3, 'b'));  // outside untouched
  writeAt("junk", 10, 1, 0x07);
  // A second draw refills the rectangle without saving the screen again.
  ASSERT_TRUE(w.draw());  // again: cleared again
  EXPECT_EQ(readAt(4, 10, 1), "    ");
  w.erase();
  EXPECT_FALSE(w.isOnScreen());
  // Erase brings back the rows from before the first draw.
  EXPECT_EQ(readAt(80, 2, 1), std::string(80, 'c'));
  EXPECT_EQ(readAt(80, 24, 1), std::string(80, 'y'));
}

TEST_F(KitTest, WindowWithoutMemoryRecordsErrorEight) {
  CommandProcessor p;
  TestWindow w(1, 2, 80, 24, p);
  std::vector<std::string> shown;
  w.errorHook = [&](int, std::string_view m) { shown.emplace_back(m); };
  // 100 bytes cannot hold the saved rectangle, so draw fails before drawContents is called.
  setMemoryBudget(100);
  EXPECT_FALSE(w.draw());
  EXPECT_EQ(w.drawn, 0);
  EXPECT_FALSE(w.isOnScreen());
  EXPECT_EQ(w.takeError(), errInsufficientMemory);
  EXPECT_EQ(w.takeError(), 0);  // taking clears it
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Insufficient memory");
}

TEST_F(KitTest, ErrorsThatOnlyInformAreNotKept) {
  CommandProcessor p;
  TestWindow w(1, 2, 80, 24, p);
  std::vector<int> shown;
  w.errorHook = [&](int code, std::string_view) { shown.push_back(code); };
  struct Case {
    int code;
    bool shows;
    int kept;
  } cases[] = {{5, true, 5},         {1000, true, 1000}, {10005, true, 0},
               {27100, true, 0},     {17101, true, 0},   {20000, false, 0},
               {40005, true, 40005}, {0, false, 0}};
  // Codes whose remainder by 10000 is not zero are shown; multiples of 10000 and 10000 to 39999
  // are not kept, so 40005 stays but 17101 goes.
  for (const Case& c : cases) {
    shown.clear();
    w.reportError(c.code, "message");
    EXPECT_EQ(shown.size(), c.shows ? 1u : 0u) << c.code;
    EXPECT_EQ(w.takeError(), c.kept) << c.code;
  }
}

TEST_F(KitTest, ScrollingMovesTheWindowRows) {
  CommandProcessor p;
  TestWindow w(1, 2, 80, 5, p);
  // Rows 1 to 6 filled with the digits '1' to '6'; the window covers rows 2 to 5.
  for (int r = 1; r <= 6; ++r) writeAt(std::string(80, '0' + r), r, 1, 0x07);
  // After scrollUp rows 2, 3 and 4 hold 3, 4 and 5, and row 5 keeps its 5.
  w.scrollUp();
  EXPECT_EQ(readAt(1, 1, 1), "1");
  EXPECT_EQ(readAt(1, 2, 1), "3");
  EXPECT_EQ(readAt(1, 4, 1), "5");
  EXPECT_EQ(readAt(1, 5, 1), "5");  // the bottom row keeps its old cells
  EXPECT_EQ(readAt(1, 6, 1), "6");
  // scrollDown copies row 4 into 5, 3 into 4 and 2 into 3, so rows 2 and 3 both show 3.
  w.scrollDown();
  EXPECT_EQ(readAt(1, 2, 1), "3");
  EXPECT_EQ(readAt(1, 3, 1), "3");
  EXPECT_EQ(readAt(1, 5, 1), "5");
  EXPECT_EQ(readAt(1, 1, 1), "1");
}

TEST_F(KitTest, EditorKeys) {
  struct Case {
    const char* name;
    std::string start;
    std::vector<KeyEvent> keys;
    int result;
    std::string text;
  } cases[] = {
      {"type", "", {{'a', 0}, {'b', 0}, {13, 0}}, CmdAccept, "ab"},
      {"append", "xy", {{'z', 0}, {13, 0}}, CmdAccept, "xyz"},
      {"home insert", "bc", {{0, 0x47}, {'a', 0}, {13, 0}}, CmdAccept, "abc"},
      {"left backspace", "abc", {{0, 0x4B}, {8, 0}, {13, 0}}, CmdAccept, "ac"},
      {"home del", "abc", {{0, 0x47}, {0, 0x53}, {13, 0}}, CmdAccept, "bc"},
      {"end right",
       "ab",
       {{0, 0x47}, {0, 0x4D}, {'X', 0}, {0, 0x4F}, {'Y', 0}, {13, 0}},
       CmdAccept,
       "aXbY"},
      {"max length", "abcd", {{'e', 0}, {'f', 0}, {13, 0}}, CmdAccept, "abcde"},
      {"high byte", "", {{0x84, 0}, {13, 0}}, CmdAccept, "\x84"},
      {"escape", "old", {{'n', 0}, {8, 0}, {27, 0}}, CmdQuit, "old"},
      {"backspace at start", "a", {{0, 0x47}, {8, 0}, {13, 0}}, CmdAccept, "a"},
      {"ctrl-y clears", "abcde", {{25, 0}, {13, 0}}, CmdAccept, ""},
      {"ctrl-y then type",
       "abcde",
       {{0, 0x47}, {25, 0}, {'n', 0}, {13, 0}},
       CmdAccept,
       "n"},
      {"ctrl-y undone by escape", "old", {{25, 0}, {27, 0}}, CmdQuit, "old"},
  };
  for (const Case& c : cases) {
    for (KeyEvent k : c.keys) backend.keys.push_back(k);
    std::string text = c.start;
    // Every case edits a 30-wide field at row 12, column 24, with maxLength 5: "abcd" plus e and f
    // gives "abcde".
    EXPECT_EQ(editLine(text, 12, 24, 30, 5, 0x7F), c.result) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_TRUE(backend.keys.empty()) << c.name;
  }
  // The field shows the text padded to its width.
  backend.pushText("hi\r");
  std::string text;
  editLine(text, 12, 24, 30, 30, 0x7F);
  // A field 30 wide from column 24 ends at column 53.
  EXPECT_EQ(readAt(30, 12, 24), "hi" + std::string(28, ' '));
  EXPECT_EQ(cellAt(12, 24).attr, 0x7F);
  EXPECT_EQ(cellAt(12, 53).attr, 0x7F);
}

TEST_F(KitTest, AttributeChoiceAndUpperCase) {
  // The fixture's backend is a colour one, so the colour value is chosen.
  EXPECT_EQ(chooseAttribute(0x1B, 0x07), 0x1B);
  EXPECT_EQ(nationalUpper('a'), 'A');
  EXPECT_EQ(nationalUpper('Z'), 'Z');
  EXPECT_EQ(nationalUpper(0x84), 0x8E);  // ä
  EXPECT_EQ(nationalUpper(0x82), 'E');   // é
  EXPECT_EQ(nationalUpper(0xA4), 0xA5);  // ñ
  EXPECT_EQ(nationalUpper(0x87), 0x80);  // ç
  EXPECT_EQ(nationalUpper(0xA6), 0xA6);  // beyond the table
  EXPECT_EQ(nationalUpper('1'), '1');
  shutdownConsole();
  // Mono and black-and-white backends take the monochrome value.
  for (ColourSupport c : {ColourSupport::mono, ColourSupport::blackAndWhite}) {
    MemoryBackend other(25, 80, c);
    initConsole(other);
    EXPECT_EQ(chooseAttribute(0x1B, 0x07), 0x07);
    shutdownConsole();
  }
  MemoryBackend tall(50, 80, ColourSupport::mono);  // mode 7 with the 8x8 font
  initConsole(tall);
  EXPECT_EQ(chooseAttribute(0x1B, 0x07), 0x07);
  shutdownConsole();
  // Restarts the fixture console so that TearDown has one to shut down.
  initConsole(backend);
}

}  // namespace
