/*
 * Keeps one line of editable text as a vector of characters, each one UTF-8 sequence or one byte,
 * with a cursor index and a cap on the character count. edit and type change the text from keys,
 * and drawLineField shows it in a screen field. The caller keeps first, the index of the first
 * shown character, between draws, so the field scrolls sideways only as far as the cursor needs.
 * Widths are display columns in UTF-8 mode and one per byte otherwise.
 */
#include "console/line_editor.h"

#include <algorithm>

#include "console/cp437.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/unicode.h"

namespace {

constexpr uint8_t ctrlY = 25;

}  // namespace

LineText::LineText(std::string_view text, bool utf8, std::size_t maxLength)
    : utf8_(utf8), maxLength_(maxLength) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    // A byte that starts no valid sequence becomes a character of its own, so no input byte is
    // lost.
    if (utf8) {
      const Utf8Char c = decodeUtf8(text.substr(i));
      if (c.length > 0) n = static_cast<std::size_t>(c.length);
    }
    chars_.emplace_back(text.substr(i, n));
    i += n;
  }
  // The cap counts characters, not bytes.
  if (chars_.size() > maxLength_) chars_.resize(maxLength_);
  cursor_ = chars_.size();
}

std::string LineText::text() const { return slice(0, chars_.size()); }

void LineText::setCursor(std::size_t cursor) {
  cursor_ = std::min(cursor, chars_.size());
}

void LineText::clear() {
  chars_.clear();
  cursor_ = 0;
}

// True means the key was an editing key, even when it changed nothing (Backspace at column 0).
// False leaves the key to the caller.
bool LineText::edit(KeyEvent key, bool wordStar) {
  const auto at = [&](std::size_t i) {
    return chars_.begin() + static_cast<std::ptrdiff_t>(i);
  };
  if (key.ch == Key::Backspace) {
    if (cursor_ > 0) chars_.erase(at(--cursor_));
    return true;
  }
  if (key.ch == ctrlY && wordStar) {
    clear();
    return true;
  }
  // Only keys with no character code and a scan code reach the movement cases.
  if (key.ch != 0 || key.scan == 0) return false;
  switch (key.scan) {
    case Scan::Left:
      if (cursor_ > 0) --cursor_;
      return true;
    case Scan::Right:
      if (cursor_ < chars_.size()) ++cursor_;
      return true;
    case Scan::Home:
      cursor_ = 0;
      return true;
    case Scan::End:
      cursor_ = chars_.size();
      return true;
    case Scan::Del:
      if (cursor_ < chars_.size()) chars_.erase(at(cursor_));
      return true;
    case Scan::CtrlEnd:
      chars_.erase(at(cursor_), chars_.end());
      return true;
    default:
      return false;
  }
}

// Control codes and 127 are refused. A printable key still returns true when a full line drops it.
bool LineText::type(KeyEvent key) {
  std::string character;
  if (utf8_ && key.text != 0) {
    appendUtf8(character, key.text);
  } else if (key.ch >= 32 && key.ch != 127) {
    if (utf8_)
      appendUtf8(character, cp437ToUnicode(key.ch));
    else
      character.assign(1, static_cast<char>(key.ch));
  } else {
    return false;
  }
  if (!character.empty()) insert(character);
  return true;
}

void LineText::insert(std::string_view character) {
  if (chars_.size() >= maxLength_) return;
  chars_.insert(chars_.begin() + static_cast<std::ptrdiff_t>(cursor_++),
                std::string(character));
}

int LineText::columns(std::size_t from, std::size_t to) const {
  if (!utf8_) return static_cast<int>(to - from);
  return utf8Columns(slice(from, to));
}

std::string LineText::slice(std::size_t from, std::size_t to) const {
  std::string out;
  for (std::size_t k = from; k < to && k < chars_.size(); ++k) out += chars_[k];
  return out;
}

void drawLineField(const LineText& text, const LineField& field,
                   std::size_t& first) {
  const std::size_t cursor = text.cursor();
  if (!field.scrolls) {
    first = 0;
  } else {
    // The cursor, and the whole character under it, stay inside the field.
    if (cursor < first) first = cursor;
    // The width of the character under the cursor, at least 1 at the end or for zero-width ones.
    // With width 10, cursor 12 and one column per character, first moves to 3.
    const int under = cursor < text.length()
                          ? std::max(1, text.columns(cursor, cursor + 1))
                          : 1;
    while (first < cursor && text.columns(first, cursor) + under > field.width)
      ++first;
  }
  std::size_t last = first;
  // A wide character that would cross the right edge is left out, and the gap is blanked below.
  while (last < text.length() && text.columns(first, last + 1) <= field.width)
    ++last;
  const std::string shown = text.slice(first, last);
  int taken = 0;
  if (text.utf8()) {
    taken = writeUtf8(shown, field.row, field.column, field.textAttribute);
  } else {
    writeAt(shown, field.row, field.column, field.textAttribute);
    taken = static_cast<int>(shown.size());
  }
  if (taken < field.width)
    writeAt(std::string(static_cast<std::size_t>(field.width - taken), ' '),
            field.row, field.column + taken, field.blankAttribute);
  placeCursor(field.row, field.column + text.columns(first, cursor));
}
