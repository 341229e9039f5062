/*
 * Reads a listing back the way the archive viewer does, for tests. The header ruler is the first
 * line whose text before any TAB, cut to 78 characters, carries the style's marker at its column,
 * and the line before it is the title. Every later line up to the next marker line is a member,
 * read at fixed columns. ZIP lines are corrected for sizes wider than their columns.
 */
#include "listing_reader_check.h"

#include <sstream>

namespace {

struct Profile {
  std::string marker;
  std::size_t column;
};

Profile profileOf(ListingStyle style) {
  switch (style) {
    case ListingStyle::Zip:
      return {" ------", 1};
    case ListingStyle::Lzh:
      return {"--------------", 1};
    case ListingStyle::Arj:
      return {"------------", 1};
    case ListingStyle::Pak:
      return {"====", 9};
  }
  return {};
}

// C(a, n): n characters from 1-based column a, blanks past the line's end.
std::string columns(const std::string& line, std::size_t a, std::size_t n) {
  // Padding keeps the result n characters long even when the line ends first.
  std::string padded = line;
  if (padded.size() < a - 1 + n) padded.resize(a - 1 + n, ' ');
  return padded.substr(a - 1, n);
}

bool isMarkerLine(const std::string& line, const Profile& p) {
  return columns(line, p.column, p.marker.size()) == p.marker;
}

}  // namespace

ReadListing readListingFields(ListingStyle style, const std::string& text) {
  ReadListing r;
  Profile p = profileOf(style);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::size_t i = 0;
  std::string previous;
  for (; i < lines.size(); ++i) {
    std::string shown = lines[i].substr(0, lines[i].find('\t')).substr(0, 78);
    if (isMarkerLine(shown, p)) break;
    previous = shown;
  }
  // A ruler on the last line also counts as not found, since no member or trailer can follow it.
  if (i + 1 >= lines.size()) return r;  // no header ruler, or nothing after it
  r.headerFound = true;
  r.titleLine = previous;
  std::size_t nameColumn = 1;
  if (style == ListingStyle::Zip)
    nameColumn = columns(previous, 48, 4) == "Name" ? 48 : 63;
  if (style == ListingStyle::Lzh) nameColumn = 3;
  for (++i; i < lines.size(); ++i) {
    std::size_t tab = lines[i].find('\t');
    std::string line = lines[i].substr(0, tab).substr(0, 78);
    if (isMarkerLine(line, p)) {
      r.trailerFound = true;
      break;
    }
    ReadFields f;
    if (tab != std::string::npos) f.storedName = lines[i].substr(tab + 1);
    std::size_t shiftA = 0, shiftB = 0;
    if (style == ListingStyle::Zip) {
      // shiftA counts size digits that spill into columns 8 and 9. shiftB counts blanks at columns
      // 31 and 32, where the date starts when nothing is pushed, so it measures how far the date,
      // time and name moved right.
      for (std::size_t c : {8, 9}) shiftA += columns(line, c, 1) != " ";
      for (std::size_t c : {31, 32}) shiftB += columns(line, c, 1) == " ";
    }
    f.name = columns(line, nameColumn + shiftB, 12);
    switch (style) {
      case ListingStyle::Zip:
        // 12345678 gives shiftA 1, so the result is the cut mark ESC plus columns 2 to 8, 2345678.
        f.size =
            std::string(shiftA ? "\x1B" : " ") + columns(line, 1 + shiftA, 7);
        f.date = columns(line, 31 + shiftB, 8);
        f.time = columns(line, 41 + shiftB, 5);
        break;
      case ListingStyle::Lzh:
        f.size = columns(line, 17, 8);
        // A date written YY-MM-DD from column 43 is rebuilt as MM-DD-YY.
        f.date = columns(line, 46, 3) + columns(line, 49, 2) + "-" +
                 columns(line, 43, 2);
        f.time = columns(line, 52, 5);
        break;
      case ListingStyle::Arj:
        f.size = columns(line, 16, 8);
        f.date = columns(line, 45, 3) + columns(line, 48, 2) + "-" +
                 columns(line, 42, 2);
        f.time = columns(line, 51, 5);
        break;
      case ListingStyle::Pak:
        f.size = columns(line, 15, 8);
        f.date = columns(line, 25, 2) + "-" + columns(line, 28, 2) + "-" +
                 columns(line, 31, 2);
        f.time = columns(line, 35, 5);
        break;
    }
    r.entries.push_back(f);
  }
  return r;
}
