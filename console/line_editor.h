// The one-line editor of the programs' input fields: the text with its
// cursor and the editing keys, and the drawing of a field on the screen.
// The programs keep only their own rules: which keys end a field, what a
// first key does, what may be typed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"

// The text of a field, in bytes (code page 437) or in UTF-8 characters,
// and the cursor before one of its characters or after the last.
class LineText {
 public:
  // The text cut to maxLength characters, the cursor after it. In UTF-8 a
  // byte that is not part of a valid sequence counts as one character.
  LineText(std::string_view text, bool utf8, std::size_t maxLength);

  std::string text() const;
  bool utf8() const { return utf8_; }
  std::size_t length() const { return chars_.size(); }
  std::size_t cursor() const { return cursor_; }
  void setCursor(std::size_t cursor);
  void clear();

  // The editing keys both programs' fields take: Left, Right, Home, End,
  // Backspace, Del and Ctrl-End (deletes from the cursor to the end); with
  // wordStar also Ctrl-Y (empties the field). False for any other key.
  bool edit(KeyEvent key, bool wordStar);
  // A typed character: any byte from the space up except DEL, and in UTF-8
  // also a text-only key (a character code page 437 lacks); the byte of a
  // key without text stands for its glyph. Inserted at the cursor unless
  // the text is full. False for a key that is no typed character.
  bool type(KeyEvent key);
  // Inserts one character (its bytes) at the cursor unless the text is
  // full.
  void insert(std::string_view character);

  // The screen columns characters [from, to) take: one each as bytes, as
  // the screen lays UTF-8 out otherwise (a wide character takes two).
  int columns(std::size_t from, std::size_t to) const;
  std::string slice(std::size_t from, std::size_t to) const;

 private:
  std::vector<std::string> chars_;
  bool utf8_;
  std::size_t maxLength_;
  std::size_t cursor_;
};

// Where a field stands and how it looks.
struct LineField {
  int row = 1, column = 1, width = 1;
  uint8_t textAttribute = 0x07;
  uint8_t blankAttribute = 0x07;  // the cells after the text
  // Scrolling keeps the cursor and the character under it inside the
  // field; without, the field shows the text's start and the cursor may
  // stand just after the field.
  bool scrolls = true;
};

// Draws the field from character first on (moved to keep the cursor in
// sight when the field scrolls) and puts the screen cursor on the text's
// cursor.
void drawLineField(const LineText& text, const LineField& field,
                   std::size_t& first);
