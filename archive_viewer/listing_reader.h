// Reading an archiver's listing into the entry table.
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "archive_viewer/aky_state.h"

// The display lines are cut and filled to this width.
constexpr int listingLineWidth = 78;

enum class ListingOutcome { read, noHeader };

// Reads the member lines between the two ruler lines of a listing into
// table (entries, entryCount, listingTruncated, currentEntry). noHeader when
// the listing ends before a header ruler with anything after it.
ListingOutcome parseListing(std::istream& listing,
                            const ArchiverProfile& profile, ArchiveKind kind,
                            bool hostMode, EntryTable& table);

// The common display line of one member line of an archiver's listing (the
// part before any TAB), filled to 78 characters.
std::string displayLine(std::string_view memberLine, ArchiveKind kind,
                        int nameColumn, bool hostMode);

// Where a kind's listing has its names, given its column-title line.
int nameColumnOf(ArchiveKind kind, std::string_view titleLine);

// The fatal error of a listing without a header ruler: a program that is not
// a self-extracting ZIP, or output the reader cannot interpret.
int noHeaderError(std::string_view archivePath);
