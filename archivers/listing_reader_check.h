// The archive viewer's way of reading a listing, for tests: it finds the
// header ruler by the profile's marker and column, takes every line up to
// the trailer ruler, and reads the name, size, date and time of each member
// line at the columns of its field table (with the ZIP shifts for sizes
// wider than seven digits).
#pragma once

#include <string>
#include <vector>

#include "listing_layout.h"

struct ReadFields {
  std::string name;        // the 12-character name window, before any reshaping
  std::string size;        // 8 characters; for ZIP the first is the cut mark
  std::string date;        // MM-DD-YY
  std::string time;        // HH:MM
  std::string storedName;  // the text after the TAB
};

struct ReadListing {
  bool headerFound = false;
  bool trailerFound = false;
  std::string titleLine;
  std::vector<ReadFields> entries;
};

ReadListing readListingFields(ListingStyle style, const std::string& text);
