// The fields of an archiver's listing where the archive viewer reads them:
// the member lines between two ruler lines, and in each the name window,
// size, date and time at the columns of its kind. Only the standard
// library, so that the archivers' own tests and fuzz target read their
// listings the way the viewer does.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "archive_viewer/archive_kind.h"

// Member lines are cut and filled to this width before their fields are
// read.
constexpr int listingLineWidth = 78;

// The line that opens and closes a kind's member lines: marker from the
// 1-based column on.
struct ListingRuler {
  std::string_view marker;
  int column = 1;
};
ListingRuler listingRulerOf(ArchiveKind kind);

struct ListingFields {
  std::string name;  // the 12-column name window, before any reshaping
  std::string size;  // 8 characters; for ZIP the first is the cut mark
  std::string date;  // MM-DD-YY
  std::string time;  // HH:MM
  // The member's stored name, which our archivers put after a TAB.
  std::string storedName;
  bool hasStoredName = false;
};

// Where a kind's listing has its names, given its column-title line.
int nameColumnOf(ArchiveKind kind, std::string_view titleLine);

// The fields of one member line (the part before any TAB).
ListingFields fieldsOfLine(std::string_view memberLine, ArchiveKind kind,
                           int nameColumn);

struct ListingRead {
  // No header when the listing ends before a header ruler with anything
  // after it.
  bool headerFound = false;
  bool trailerFound = false;
  // More member lines followed the capacity-th one.
  bool truncated = false;
  std::string titleLine;  // the line above the header ruler
  std::vector<ListingFields> entries;
};

// Reads the member lines of a listing, at most capacity of them. Either
// line end is taken.
ListingRead readListingFields(
    std::istream& listing, const ListingRuler& ruler, ArchiveKind kind,
    std::size_t capacity = std::numeric_limits<std::size_t>::max());
// The same, handing each member's fields to take as it is read instead of
// keeping them in entries, so that a long listing is never held twice.
ListingRead readListingFields(
    std::istream& listing, const ListingRuler& ruler, ArchiveKind kind,
    std::size_t capacity, const std::function<void(ListingFields&&)>& take);
