/*
 * Turns archive entries into text for the screen and for archivers: names read back from a display
 * line's 12-column name window, tests for stored directories, tags and UTF-8 names, and ShownText,
 * a sequence of code page bytes or Unicode characters that each carry a column count. shownText
 * builds a ShownText from raw bytes. headLength, tailStart and padded measure and fill it by
 * columns. cutInMiddle and dirStyleField shorten it or lay it out. nameFieldOf and promptNameOf
 * choose which name an entry shows and pass it through those layouts, and utf8Of or cp437Of turn
 * the result back into bytes.
 */
#include "archive_viewer/entry_table.h"

#include <algorithm>
#include <cstring>

#include "console/cp437.h"
#include "console/strings.h"
#include "console/unicode.h"

// Only the first 12 characters are the name window. After trimming, the first blank ends the stem
// and the remaining non-blanks form the extension, so "  x  y z    " trims to "x  y z" and gives
// "x.yz".
std::string nameOfLine(std::string_view line) {
  std::string name = trim(line.substr(0, 12));
  const size_t blank = name.find(' ');
  if (blank == std::string::npos) return name;
  std::string result = name.substr(0, blank) + ".";
  for (size_t i = blank + 1; i < name.size(); ++i)
    if (name[i] != ' ') result += name[i];
  return result;
}

bool isSubdirectoryLine(std::string_view line) {
  return line.find('/') != std::string_view::npos ||
         line.find("<sub>") != std::string_view::npos;
}

std::string memberNameOf(const ArchiveEntry& entry) {
  return entry.storedName.empty() ? nameOfLine(entry.line) : entry.storedName;
}

bool anyTagged(const EntryTable& table) {
  // Only the first entryCount entries are checked; a tagged entry past that count is ignored.
  for (int i = 0; i < table.entryCount; ++i)
    if (table.entries[static_cast<std::size_t>(i)].tagged) return true;
  return false;
}

bool isUtf8Name(std::string_view name) {
  bool wide = false;
  // Most names are ASCII: eight bytes at a time up to the first byte past it.
  std::size_t start = 0;
  // Skips whole 8-byte words while none has a top bit set; memcpy reads them at any alignment. On
  // a hit, start stays at that word's first byte, so the byte loop below scans it again.
  for (uint64_t word; start + 8 <= name.size(); start += 8) {
    std::memcpy(&word, name.data() + start, 8);
    if ((word & 0x8080808080808080u) != 0) break;
  }
  // Each byte at or above 0x80 must start a sequence that decodeUtf8 accepts. A length of 0
  // rejects the whole name, while one accepted sequence is enough to make it UTF-8.
  for (std::size_t i = start; i < name.size();) {
    if (static_cast<uint8_t>(name[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Char c = decodeUtf8(name.substr(i));
    if (c.length == 0) return false;
    wide = true;
    i += static_cast<std::size_t>(c.length);
  }
  return wide;
}

ShownText shownText(std::string_view text, bool utf8) {
  ShownText out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<uint8_t>(text[i]);
    Utf8Char c;
    // Only bytes at or above 0x80 are decoded, so ASCII always becomes a code page byte with code
    // 0. A byte that decodeUtf8 rejects falls back to a single one-column byte.
    if (utf8 && byte >= 0x80) c = decodeUtf8(text.substr(i));
    if (c.length > 0) {
      out.push_back({c.code, static_cast<uint8_t>('?'), charColumns(c.code)});
      i += static_cast<std::size_t>(c.length);
    } else {
      out.push_back({0, byte, 1});
      ++i;
    }
  }
  return out;
}

int columnsOf(const ShownText& text) {
  int n = 0;
  for (const ShownChar& c : text) n += c.columns;
  return n;
}

std::string utf8Of(const ShownText& text) {
  std::string out;
  for (const ShownChar& c : text)
    if (c.code != 0)
      appendUtf8(out, c.code);
    else
      appendCp437AsUtf8(out, c.byte);
  return out;
}

std::string cp437Of(const ShownText& text) {
  std::string out;
  for (const ShownChar& c : text) {
    // Code page bytes pass through unchanged. Unicode characters map back through unicodeToCp437,
    // with a negative result becoming '?', and zero-column marks are dropped.
    if (c.code == 0) {
      out += static_cast<char>(c.byte);
    } else if (c.columns > 0) {
      const int byte = unicodeToCp437(c.code);
      out += byte >= 0 ? static_cast<char>(byte) : '?';
    }
  }
  return out;
}

namespace {

// The first characters of text that fill at most width columns, with the
// marks joined to the last of them.
std::size_t headLength(const ShownText& text, int width) {
  std::size_t i = 0;
  // Counting stops at the first character that would pass width. A zero-column mark right after
  // the last fitting character still fits, so "abcde" plus a combining acute at width 5 keeps the
  // mark.
  for (int used = 0; i < text.size(); ++i) {
    if (used + text[i].columns > width) break;
    used += text[i].columns;
  }
  return i;
}

// The last characters of text that fill at most width columns, starting on
// a character rather than on a mark.
std::size_t tailStart(const ShownText& text, int width) {
  std::size_t i = text.size();
  for (int used = 0; i > 0; --i) {
    if (used + text[i - 1].columns > width) break;
    used += text[i - 1].columns;
  }
  while (i < text.size() && text[i].columns == 0) ++i;
  return i;
}

ShownText blanks(int n) {
  return ShownText(static_cast<std::size_t>(std::max(n, 0)), ShownChar{});
}

void append(ShownText& to, const ShownText& from, std::size_t begin,
            std::size_t end) {
  to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(begin),
            from.begin() + static_cast<std::ptrdiff_t>(end));
}

// Filled with blanks to exactly width columns.
ShownText padded(ShownText text, int width) {
  const int n = columnsOf(text);
  if (n < width) append(text, blanks(width - n), 0, width - n);
  return text;
}

bool isBlank(const ShownChar& c) {
  return (c.code == 0 && c.byte == ' ') || c.code == U' ';
}

bool isDot(const ShownChar& c) {
  return (c.code == 0 && c.byte == '.') || c.code == U'.';
}

// The directory listing's name layout over width columns, as dirStyleName
// does it for 12: the name cut to width, the extension from the third
// place before the end, and a name that then runs over shown by its end
// after "..".
ShownText dirStyleField(ShownText name, int width) {
  std::size_t first = 0, last = name.size();
  while (first < last && isBlank(name[first])) ++first;
  while (last > first && isBlank(name[last - 1])) --last;
  ShownText trimmed;
  append(trimmed, name, first, last);
  ShownText cut;
  append(cut, trimmed, 0, headLength(trimmed, width));
  std::size_t dot = 0;
  while (dot < cut.size() && !isDot(cut[dot])) ++dot;
  ShownText laid;
  if (dot < cut.size()) {
    ShownText stem;
    append(stem, cut, 0, dot);
    // d is the stem's columns plus the dot, so width - 2 - d blanks start the extension three
    // places before the end. For example, "readme.txt" at 12 gives d = 7 and 3 blanks. A longer
    // stem makes spaces negative, and the extension then follows the stem directly.
    const int d = columnsOf(stem) + 1;
    laid = stem;
    int spaces = width - 2 - d;
    // A wider field holds a whole name with a longer extension too, the
    // extension then ending in the field's last place.
    const int whole = columnsOf(cut);
    // For example, "copyutils.class" at 20 has whole = 15 and d = 10, so spaces = 6 and "class"
    // ends in column 20. At 12 the name is first cut to "copyutils.cl", which lays out as
    // "copyutilscl ".
    if (width > 12 && cut.size() == trimmed.size() && whole <= width &&
        whole - d > 3)
      spaces = width - whole + 1;
    const ShownText gap = blanks(spaces);
    append(laid, gap, 0, gap.size());
    append(laid, cut, dot + 1, cut.size());
  } else {
    laid = cut;
  }
  // A short stem with a long extension can overrun: "ab.cdefghijk" at 12 lays out to 18 columns
  // and becomes ".." plus its last 10 columns, ".. cdefghijk".
  if (columnsOf(laid) <= width) return padded(laid, width);
  ShownText out = shownText("..", false);
  append(out, laid, tailStart(laid, width - 2), laid.size());
  return padded(out, width);
}

ShownText lowerCased(ShownText text) {
  for (ShownChar& c : text) {
    if (c.code != 0)
      c.code = foldCase(c.code);
    else
      c.byte = static_cast<uint8_t>(lowerChar(static_cast<char>(c.byte)));
  }
  return text;
}

}  // namespace

ShownText cutInMiddle(const ShownText& text, int width, const ShownText& mark) {
  if (columnsOf(text) <= width) return text;
  // room is what the text gets besides the mark. Below 2 there is no room for both ends, so only
  // the head is kept and the mark is left out.
  const int room = width - columnsOf(mark);
  if (room < 2) {
    ShownText out;
    append(out, text, 0, headLength(text, std::max(width, 0)));
    return out;
  }
  ShownText out;
  // The head gets the larger half of room, and the tail gets whatever the head actually used
  // leaves over. With a one-column mark at width 7, room is 6 and "abcdefghij" becomes "abc", the
  // mark, then "hij".
  append(out, text, 0, headLength(text, room - room / 2));
  const int used = columnsOf(out);
  append(out, mark, 0, mark.size());
  append(out, text, tailStart(text, room - used), text.size());
  return out;
}

ShownText nameFieldOf(const ArchiveEntry& entry, int width) {
  width = std::max(width, 12);
  const std::string_view stored = entry.storedName;
  // The stored name is used only when it can show more than the display line does: a UTF-8 name,
  // or a field wider than 12. Stored directories and entries without a stored name keep the
  // display line.
  const bool fromStored = (entry.utf8Name || width > 12) && !stored.empty() &&
                          stored.back() != '/' &&
                          !isSubdirectoryLine(entry.line.substr(0, 12));
  if (!fromStored)
    return padded(shownText(std::string_view(entry.line).substr(0, 12), false),
                  width);
  const std::size_t slash = stored.rfind('/');
  const std::string_view base =
      slash == std::string_view::npos ? stored : stored.substr(slash + 1);
  return dirStyleField(lowerCased(shownText(base, entry.utf8Name)), width);
}

std::string promptNameOf(const ArchiveEntry& entry, int width) {
  // Unlike the name field, the prompt shows the whole stored path. For example, "dir/" plus 60
  // letters at width 20 keeps 9 columns, then "...", then 8.
  const std::string name = memberNameOf(entry);
  const ShownText cut = cutInMiddle(shownText(name, entry.utf8Name), width,
                                    shownText("...", false));
  return entry.utf8Name ? utf8Of(cut) : cp437Of(cut);
}
