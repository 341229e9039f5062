/*
 * Reads an archiver's listing text into per-member fields. readListingFields scans lines with
 * readLine, finds the kind's header ruler and takes the line above it as the column titles, from
 * which nameColumnOf picks the name column. Each following line, up to the closing ruler or the
 * capacity, goes through fieldsOfLine, which slices the name window, size, date and time out of a
 * 78-character copy. kindMulti is read with ZIP's layout throughout.
 */
#include "archive_viewer/listing_fields.h"

#include <algorithm>

namespace {

// n characters from 1-based column a of a line filled to 78 characters.
std::string columns(std::string_view line, int a, int n) {
  return std::string(line.substr(static_cast<std::size_t>(a - 1),
                                 static_cast<std::size_t>(n)));
}

bool isRuler(std::string_view line, const ListingRuler& ruler) {
  // A line shorter than the ruler's column never matches. substr stops at the line's end, so a
  // shorter tail fails the comparison, while an empty marker matches any line that reaches the
  // column.
  auto at = static_cast<std::size_t>(ruler.column - 1);
  if (line.size() < at) return false;
  return line.substr(at, ruler.marker.size()) == ruler.marker;
}

// One physical line: its column layout (cut to 78 characters) and the stored
// name after a TAB. raw is the line as read; it and layout keep their
// buffers from line to line, as a listing of many members would otherwise
// allocate several times for every line.
struct ListingLine {
  std::string raw;
  std::string layout;
  std::string storedName;
  bool hasStoredName = false;
};

bool readLine(std::istream& in, ListingLine& out) {
  std::string& raw = out.raw;
  if (!std::getline(in, raw)) return false;
  // Stripping a trailing CR makes CRLF lines read like LF ones.
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  std::size_t tab = raw.find('\t');
  out.hasStoredName = tab != std::string::npos;
  if (out.hasStoredName)
    out.storedName.assign(raw, tab + 1);
  else
    out.storedName.clear();
  // Without a TAB, tab is npos and the layout is the first 78 characters; assign also stops at the
  // line's end.
  out.layout.assign(raw, 0, std::min<std::size_t>(tab, listingLineWidth));
  return true;
}

bool atEnd(std::istream& in) {
  return in.peek() == std::char_traits<char>::eof();
}

// The fifth kind's listings have ZIP's columns.
ArchiveKind layoutOf(ArchiveKind kind) {
  return kind == kindMulti ? kindZip : kind;
}

}  // namespace

ListingRuler listingRulerOf(ArchiveKind kind) {
  switch (layoutOf(kind)) {
    case kindZip:
      return {" ------", 1};
    case kindLzh:
      return {"--------------", 1};
    case kindArj:
      return {"------------", 1};
    case kindPak:
      return {"====", 9};
    default:
      return {};
  }
}

int nameColumnOf(ArchiveKind kind, std::string_view titleLine) {
  switch (layoutOf(kind)) {
    case kindZip:
      // A title with "Name" at columns 48 to 51 puts names at 48. Any other title gives 63,
      // including an empty one when the ruler is the listing's first line.
      return titleLine.size() >= 51 && titleLine.substr(47, 4) == "Name" ? 48
                                                                         : 63;
    case kindLzh:
      return 3;
    default:
      return 1;
  }
}

ListingFields fieldsOfLine(std::string_view memberLine, ArchiveKind kind,
                           int nameColumn) {
  kind = layoutOf(kind);
  char filled[listingLineWidth];
  const std::string_view cut = memberLine.substr(0, listingLineWidth);
  // Filling a space-padded buffer keeps every column read below inside it, however short the line
  // is.
  std::copy(cut.begin(), cut.end(), filled);
  std::fill(filled + cut.size(), filled + listingLineWidth, ' ');
  const std::string_view line(filled, listingLineWidth);
  // A ZIP size wider than seven digits pushes the size right (shiftA, shown
  // with a cut mark) and everything after it (shiftB).
  int shiftA = 0, shiftB = 0;
  if (kind == kindZip) {
    // shiftA counts non-blanks in columns 8 and 9, and shiftB counts blanks in columns 31 and 32.
    // Each value ranges from 0 to 2.
    for (int c : {8, 9}) shiftA += line[c - 1] != ' ' ? 1 : 0;
    for (int c : {31, 32}) shiftB += line[c - 1] == ' ' ? 1 : 0;
  }
  auto c = [&](int a, int n) { return columns(line, a, n); };
  ListingFields f;
  f.name = c(nameColumn + shiftB, 12);
  switch (kind) {
    case kindZip:
      // The size keeps 7 characters starting shiftA places in, preceded by an ESC byte when
      // shifted or by a blank otherwise.
      f.size.assign(1, shiftA != 0 ? '\x1B' : ' ');
      f.size += line.substr(static_cast<std::size_t>(shiftA), 7);
      f.date = c(31 + shiftB, 8);
      f.time = c(41 + shiftB, 5);
      break;
    case kindLzh:
      f.size = c(17, 8);
      f.date = c(46, 3) + c(49, 2) + "-" + c(43, 2);
      f.time = c(52, 5);
      break;
    case kindArj:
      f.size = c(16, 8);
      f.date = c(45, 3) + c(48, 2) + "-" + c(42, 2);
      f.time = c(51, 5);
      break;
    default:
      f.size = c(15, 8);
      f.date = c(25, 2) + "-" + c(28, 2) + "-" + c(31, 2);
      f.time = c(35, 5);
      break;
  }
  return f;
}

ListingRead readListingFields(std::istream& listing, const ListingRuler& ruler,
                              ArchiveKind kind, std::size_t capacity) {
  std::vector<ListingFields> entries;
  ListingRead read = readListingFields(
      listing, ruler, kind, capacity,
      [&](ListingFields&& f) { entries.push_back(std::move(f)); });
  read.entries = std::move(entries);
  return read;
}

ListingRead readListingFields(
    std::istream& listing, const ListingRuler& ruler, ArchiveKind kind,
    std::size_t capacity, const std::function<void(ListingFields&&)>& take) {
  ListingRead read;
  std::size_t count = 0;
  ListingLine previous, current;
  for (;;) {
    // previous holds the line read before current, so once the ruler is found it is the title
    // line.
    previous = std::move(current);
    if (!readLine(listing, current)) return read;
    if (isRuler(current.layout, ruler)) break;
  }
  if (atEnd(listing)) return read;
  read.headerFound = true;
  read.titleLine = previous.layout;
  const int nameColumn = nameColumnOf(kind, previous.layout);

  ListingLine line;
  while (readLine(listing, line)) {
    if (isRuler(line.layout, ruler)) {
      read.trailerFound = true;
      break;
    }
    // The capacity is checked after the ruler, so exactly capacity members followed by the closing
    // ruler are not truncated. With capacity 2, it takes a third member line to set truncated.
    if (count >= capacity) {
      read.truncated = true;
      break;
    }
    ListingFields fields = fieldsOfLine(line.layout, kind, nameColumn);
    fields.storedName = std::move(line.storedName);
    fields.hasStoredName = line.hasStoredName;
    take(std::move(fields));
    ++count;
  }
  // A listing that ends without a closing ruler returns with trailerFound and truncated both
  // false.
  return read;
}
