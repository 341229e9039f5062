// Runs the listing command, reads its output back and turns every member
// line into the list screen's display line.
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "archive_viewer/aky_state.h"
#include "archive_viewer/listing_fields.h"
#include "archive_viewer/messages.h"
#include "console/runner.h"

// Lists the open archive into the entry table, with "Reading" on screen.
// An archiver that cannot run or a listing that cannot be read is fatal.
void readListing(AkyState& state);

// How one run of the listing went.
struct ListingRun {
  bool read = false;  // a listing with its header was read into the table
  FatalError error = FatalError::archiveNotFound;  // when not read
  ChildExit exit;  // how the archiver ended, when it was started
};

// The same into table, with nothing fatal but a temporary directory that
// cannot be made: what readListing does for an archive that must be shown,
// for one that may turn out not to be an archive at all.
ListingRun runListing(AkyState& state, EntryTable& table);

enum class ListingOutcome { read, noHeader };

// Reads the member lines between the two ruler lines of a listing into
// table (entries, entryCount, listingTruncated, currentEntry). noHeader when
// the listing ends before a header ruler with anything after it.
ListingOutcome parseListing(std::istream& listing,
                            const ArchiverProfile& profile, ArchiveKind kind,
                            bool hostMode, EntryTable& table);

// The display line of one member's fields: name, size, date and time
// between bars, 78 characters less the host mode's trailing blank.
std::string displayLineOf(const ListingFields& fields, bool hostMode);
// The same for one member line of an archiver's listing (the part before
// any TAB).
std::string displayLine(std::string_view memberLine, ArchiveKind kind,
                        int nameColumn, bool hostMode);

// A name as a directory listing shows it: "read.me" as "read    me",
// filled to 12 characters.
std::string dirStyleName(std::string_view text);

// The fatal error of a listing without a header ruler: a program that is not
// a self-extracting ZIP, or output the reader cannot interpret.
FatalError noHeaderError(std::string_view archivePath);
