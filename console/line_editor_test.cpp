/*
 * Checks LineText's editing and typing against a table of cases, and drawLineField's scrolling,
 * clipping and cursor placement on an in-memory 25 by 80 console. The table test hands each key to
 * edit with the WordStar keys on, and types it only when edit refuses it. The field tests set up
 * the console with a MemoryBackend before each test and shut it down after. They then read cells
 * back from row 3 and push a frame to learn the shown cursor column.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "console/memory_backend.h"
#include "console/screen.h"

namespace {

// Key builders: an ordinary key carries its byte with scan code 0, an extended key byte 0 and its
// scan code, and a text-only key neither of them but a character.
KeyEvent chr(uint8_t ch) { return KeyEvent{ch, 0}; }
KeyEvent scan(uint8_t code) { return KeyEvent{0, code}; }
KeyEvent textOnly(char32_t c) { return KeyEvent{0, 0, c}; }

// One case: the starting text, its mode and limit, the keys pressed in order, and the text and
// cursor expected after them.
struct EditCase {
  const char* name;
  std::string text;
  bool utf8;
  std::size_t maxLength;
  std::vector<KeyEvent> keys;
  std::string result;
  std::size_t cursor;
};

// Every key goes to the editing keys first and is typed when it is none of
// them, as the programs do.
TEST(LineText, EditingAndTypedKeys) {
  // ctrlY is byte 25, the control code Ctrl-Y sends; Backspace is an ordinary key and the others
  // are extended keys.
  const KeyEvent left = scan(Scan::Left), right = scan(Scan::Right),
                 home = scan(Scan::Home), end = scan(Scan::End),
                 del = scan(Scan::Del), bs = chr(Key::Backspace),
                 cutRest = scan(Scan::CtrlEnd), ctrlY = chr(25);
  // Take "UTF-8 edits by characters": Home and Right put the cursor after h, Del removes the
  // two-byte é, Backspace removes h, and j goes in at 0, leaving "jllo" with the cursor at 1. In
  // "UTF-8 length counts characters", the two é are four bytes but two characters, so a limit of 3
  // takes 'a' and refuses 'b'.
  const std::vector<EditCase> cases = {
      {"typing inserts at the cursor",
       "ac",
       false,
       10,
       {left, chr('b')},
       "abc",
       2},
      {"a full text takes no more", "abc", false, 3, {chr('d')}, "abc", 3},
      {"a longer text is cut", "abcdef", false, 4, {}, "abcd", 4},
      {"left and backspace stop at the start",
       "ab",
       false,
       10,
       {home, left, bs, chr('x')},
       "xab",
       1},
      {"right stops at the end",
       "ab",
       false,
       10,
       {home, right, right, right},
       "ab",
       2},
      {"end goes after the last",
       "abc",
       false,
       10,
       {home, end, chr('d')},
       "abcd",
       4},
      {"del at the end does nothing", "ab", false, 10, {del}, "ab", 2},
      {"del under the cursor", "abc", false, 10, {home, del}, "bc", 0},
      {"ctrl-end cuts the rest",
       "abcdef",
       false,
       10,
       {home, right, right, cutRest},
       "ab",
       2},
      {"ctrl-y empties", "abc", false, 10, {left, ctrlY, chr('z')}, "z", 1},
      {"a code page 437 byte is typed as it is",
       "",
       false,
       10,
       {chr(0x82), chr(0xCB)},
       "\x82\xCB",
       2},
      {"DEL and control characters are not typed",
       "",
       false,
       10,
       {chr(127), chr(1), chr(Key::Tab)},
       "",
       0},
      {"a text-only key types nothing in bytes",
       "a",
       false,
       10,
       {textOnly(U'\u20AC')},
       "a",
       1},
      {"UTF-8 edits by characters",
       "h\xC3\xA9llo",
       true,
       10,
       {home, right, del, bs, chr('j')},
       "jllo",
       1},
      {"UTF-8 takes a text-only key",
       "",
       true,
       10,
       {textOnly(U'\u20AC'), textOnly(U'\u4E2D')},
       "\xE2\x82\xAC\xE4\xB8\xAD",
       2},
      {"UTF-8 types a byte as its glyph",
       "",
       true,
       10,
       {chr(0x82)},
       "\xC3\xA9",
       1},
      {"UTF-8 length counts characters",
       "\xC3\xA9\xC3\xA9",
       true,
       3,
       {chr('a'), chr('b')},
       "\xC3\xA9\xC3\xA9"
       "a",
       3},
      {"a broken byte is one character",
       "a\xFF"
       "b",
       true,
       10,
       {left, bs},
       "ab",
       1},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new LineText, so no cursor or text carries over from the case
    // before.
    LineText line(c.text, c.utf8, c.maxLength);
    for (const KeyEvent& key : c.keys)
      if (!line.edit(key, true)) line.type(key);
    EXPECT_EQ(line.text(), c.result);
    EXPECT_EQ(line.cursor(), c.cursor);
  }
}

// Ctrl-Y is an editing key only with wordStar. F1 and Enter are left to the program, and type
// refuses F1 since it has no byte. None of the refused keys may touch the text.
TEST(LineText, CtrlYOnlyWithTheWordStarKeysAndOtherKeysAreLeft) {
  LineText line("abc", false, 10);
  EXPECT_FALSE(line.edit(chr(25), false));
  EXPECT_FALSE(line.edit(scan(Scan::F1), true));
  EXPECT_FALSE(line.edit(chr(Key::Enter), true));
  EXPECT_FALSE(line.type(scan(Scan::F1)));
  EXPECT_EQ(line.text(), "abc");
  EXPECT_TRUE(line.edit(chr(25), true));
  EXPECT_EQ(line.text(), "");
}

struct LineFieldTest : testing::Test {
  void SetUp() override { initConsole(backend); }
  void TearDown() override { shutdownConsole(); }
  // row reads count cells of row 3 from the given column; cursorColumn pushes a frame first, since
  // the backend learns the cursor only from show.
  std::string row(int column, int count) { return readAt(count, 3, column); }
  int cursorColumn() {
    updateScreen();
    return backend.cursorColumn;
  }
  MemoryBackend backend{25, 80};
};

// A field at row 3, column 10, five columns wide. With the cursor at 8, after h, it must stay in
// sight, so first becomes 4: "efgh" fills columns 10 to 13 and the blank at 14 takes the blank
// attribute and the cursor. Moving the cursor to 1, before first, pulls first back to 1.
TEST_F(LineFieldTest, AScrollingFieldKeepsTheCursorInSight) {
  LineText line("abcdefgh", false, 20);
  const LineField field{3, 10, 5, 0x1F, 0x17, true};
  std::size_t first = 0;
  drawLineField(line, field, first);  // the cursor after "h"
  EXPECT_EQ(first, 4u);
  EXPECT_EQ(row(10, 5), "efgh ");
  EXPECT_EQ(cellAt(3, 13).attr, 0x1F);
  EXPECT_EQ(cellAt(3, 14).attr, 0x17);
  EXPECT_EQ(cursorColumn(), 14);

  line.setCursor(1);
  drawLineField(line, field, first);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(row(10, 5), "bcdef");
  EXPECT_EQ(cursorColumn(), 10);
}

// Without scrolling, first goes back to 0 whatever it held. The cursor at 5 lands on column 15,
// one past the field's last column 14, and that sixth cell read stays a space.
TEST_F(LineFieldTest, AFixedFieldShowsTheStartAndTheCursorMayStandAfterIt) {
  LineText line("abcdefgh", false, 20);
  const LineField field{3, 10, 5, 0x1F, 0x17, false};
  std::size_t first = 3;
  line.setCursor(5);
  drawLineField(line, field, first);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(row(10, 6), "abcde ");
  EXPECT_EQ(cursorColumn(), 15);
}

// With the cursor at the end (4), first = 2 would need columns 10 to 13 and leave the cursor at
// 14, outside the field, so first is 3: 文 at 10 and 11, cursor at 12. From first 0, "ab" and 中
// fill columns 10 to 13; 文 would need 14 and 15, so it is not drawn even in part.
TEST_F(LineFieldTest, AWideCharacterIsShownWholeOrNotAtAll) {
  // Four columns of field; "ab" and two wide characters take six.
  LineText line("ab\xE4\xB8\xAD\xE6\x96\x87", true, 20);
  const LineField field{3, 10, 4, 0x1F, 0x17, true};
  std::size_t first = 0;
  drawLineField(line, field, first);  // the cursor at the end
  EXPECT_EQ(first, 3u);
  EXPECT_EQ(cursorColumn(), 12);
  line.setCursor(0);
  drawLineField(line, field, first);
  EXPECT_EQ(first, 0u);
  // "ab", the first wide character; the second does not fit.
  EXPECT_EQ(cursorColumn(), 10);
  EXPECT_EQ(cellAt(3, 14).ch, static_cast<uint8_t>(' '));
}

}  // namespace
