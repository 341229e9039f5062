/*
 * Turns an archiver's listing into the viewer's entry table. runListing runs the list command into
 * AKY.TMP in the temporary directory. parseListing then reads that file through readListingFields,
 * giving each entry a display line from displayLineOf, a stored name and a UTF-8 flag. runListing
 * deletes the file and maps failures to FatalError values, and readListing passes any failure to
 * fatalError.
 */
#include "archive_viewer/listing_reader.h"

#include <algorithm>
#include <fstream>

#include "archive_viewer/commands.h"
#include "archive_viewer/entry_table.h"
#include "archive_viewer/profiles.h"
#include "archive_viewer/temp_dir.h"
#include "console/runner.h"
#include "console/strings.h"

namespace {

constexpr char bar = '\xB3';  // "│"

}  // namespace

namespace {

// Appends the directory listing form of a name (see dirStyleName).
void appendDirStyle(std::string& out, std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const std::size_t start = out.size();
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) {
    out += text;
  } else {
    // The extension starts in the tenth place, or right after a longer name.
    out += text.substr(0, dot);
    // For example, "read.me" gives "read", five blanks, "me", then one filling blank, 12 in all. A
    // stem of 9 or more is followed directly by its extension.
    if (dot < 9) out.append(9 - dot, ' ');
    out += text.substr(dot + 1);
  }
  if (out.size() - start < 12) out.append(12 - (out.size() - start), ' ');
}

}  // namespace

std::string dirStyleName(std::string_view text) {
  std::string name;
  appendDirStyle(name, text);
  return name;
}

std::string displayLineOf(const ListingFields& fields, bool hostMode) {
  std::string_view name = fields.name;
  const std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // A window that is all blank, or empty after its last '/' as with "docs/", becomes "<sub>".
  if (name.find_first_not_of(' ') == std::string_view::npos) name = "<sub>";
  char lowered[12];
  const std::size_t length = std::min<std::size_t>(name.size(), 12);
  for (std::size_t i = 0; i < length; ++i) lowered[i] = lowerChar(name[i]);
  // Built in one allocation: a listing makes one of these for every member.
  std::string out;
  out.reserve(12 + fields.size.size() + fields.date.size() +
              fields.time.size() + 4);
  appendDirStyle(out, std::string_view(lowered, length));
  // A name part longer than the field keeps its end.
  if (out.size() > 12) out = fitWidth(out, 12);
  // The name part fills the first 12 characters, which nameOfLine and isSubdirectoryLine read
  // back.
  out += bar;
  out += fields.size;
  out += bar;
  out += fields.date;
  out += bar;
  out += fields.time;
  if (!hostMode) out += ' ';
  return out;
}

std::string displayLine(std::string_view memberLine, ArchiveKind kind,
                        int nameColumn, bool hostMode) {
  return displayLineOf(fieldsOfLine(memberLine, kind, nameColumn), hostMode);
}

ListingOutcome parseListing(std::istream& listing,
                            const ArchiverProfile& profile, ArchiveKind kind,
                            bool hostMode, EntryTable& table) {
  // The table is reset first, so a read that finds no header leaves it empty.
  table.entries.clear();
  table.entryCount = 0;
  table.listingTruncated = false;
  table.currentEntry = 1;

  const ListingRuler ruler{profile.listingMarker, profile.markerColumn};
  ListingRead read = readListingFields(
      listing, ruler, kind,
      static_cast<std::size_t>(std::max(table.capacity, 0)),
      [&](ListingFields&& fields) {
        // Entries are built straight into the table as they arrive, so the listing is never also
        // held as ListingFields.
        ArchiveEntry& entry = table.entries.emplace_back();
        entry.line = displayLineOf(fields, hostMode);
        // Without a TAB, the name is read back from the display line, so "read     me " gives
        // "read.me".
        entry.storedName = fields.hasStoredName ? std::move(fields.storedName)
                                                : nameOfLine(entry.line);
        entry.utf8Name = isUtf8Name(entry.storedName);
      });
  if (!read.headerFound) {
    table.entries.clear();
    return ListingOutcome::noHeader;
  }
  table.listingTruncated = read.truncated;
  table.entryCount = static_cast<int>(table.entries.size());
  return ListingOutcome::read;
}

FatalError noHeaderError(std::string_view archivePath) {
  // An archive whose extension is "exe" in any letter case is reported as cannotDecompress; any
  // other as listingNotUnderstood.
  return lowerCase(extensionOf(archivePath)) == "exe"
             ? FatalError::cannotDecompress
             : FatalError::listingNotUnderstood;
}

ListingRun runListing(AkyState& state, EntryTable& table) {
  ArchiveContext& context = state.context;
  ListingRun run;
  showStatus(state, "Reading " + context.archivePath);
  const std::vector<std::string> command = listCommand(state);
  // The command's first word is the archiver program. If that file is missing, nothing is run.
  if (!fileExists(command.front())) {
    showStatus(state, "");
    run.error = FatalError::archiverNotRun;
    return run;
  }
  // The listing file needs the temporary directory, which the setup screen
  // removes and which may have been removed behind our back.
  if (!ensureTempDir(state)) fatalError(state, FatalError::tempDirNotMade);
  const std::string listingPath = state.tempDir + "/AKY.TMP";
  int result = runCommand(command, listingPath, &run.exit);
  showStatus(state, "");
  if (result != 0) {
    run.error = FatalError::archiverNotRun;
    return run;
  }

  ListingOutcome outcome;
  {
    // The stream is opened in binary so CR bytes reach readLine, which strips them. The block
    // closes the stream before deleteTempFile runs.
    std::ifstream listing(listingPath, std::ios::binary);
    if (!listing.is_open()) {
      run.error = FatalError::archiveNotFound;
      return run;
    }
    outcome = parseListing(listing, state.profiles[context.kind], context.kind,
                           state.hostMode, table);
  }
  deleteTempFile(state, "AKY.TMP");
  if (outcome == ListingOutcome::noHeader) {
    run.error = noHeaderError(context.archivePath);
    return run;
  }
  table.currentEntry = 1;
  run.read = true;
  return run;
}

void readListing(AkyState& state) {
  const ListingRun run = runListing(state, state.table);
  if (!run.read) fatalError(state, run.error);
}
