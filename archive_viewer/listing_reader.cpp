// Runs the listing command, reads its output back and turns every member
// line into the list screen's display line.
#include "archive_viewer/listing_reader.h"

#include <unistd.h>

#include <fstream>

#include "archive_viewer/profiles.h"
#include "console/runner.h"
#include "console/strings.h"

namespace {

constexpr char bar = '\xB3';  // "│"

// n characters from 1-based column a of a line filled to 78 characters.
std::string_view columns(std::string_view line, int a, int n) {
  return line.substr(static_cast<std::size_t>(a - 1),
                     static_cast<std::size_t>(n));
}

bool isRuler(std::string_view line, const ArchiverProfile& profile) {
  auto at = static_cast<std::size_t>(profile.markerColumn - 1);
  if (line.size() < at) return false;
  return line.substr(at, static_cast<std::size_t>(profile.markerLength)) ==
         profile.listingMarker;
}

// One physical line: its column layout (cut to 78 characters) and the stored
// name that our archivers put after a TAB.
struct ListingLine {
  std::string layout;
  std::string storedName;
  bool hasStoredName = false;
};

bool readLine(std::istream& in, ListingLine& out) {
  std::string raw;
  if (!std::getline(in, raw)) return false;
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  std::size_t tab = raw.find('\t');
  out.hasStoredName = tab != std::string::npos;
  out.storedName = out.hasStoredName ? raw.substr(tab + 1) : std::string();
  out.layout = raw.substr(0, std::min<std::size_t>(tab, listingLineWidth));
  return true;
}

bool atEnd(std::istream& in) {
  return in.peek() == std::char_traits<char>::eof();
}

}  // namespace

std::string dirStyleName(std::string_view text) {
  std::string name = trim(text);
  std::size_t dot = name.find('.');
  if (dot != std::string::npos) {
    int d = static_cast<int>(dot) + 1;
    name = name.substr(0, dot) + spaces(10 - d) + name.substr(dot + 1);
  }
  return padRight(name, 12);
}

int nameColumnOf(ArchiveKind kind, std::string_view titleLine) {
  switch (kind) {
    case kindZip:
      return titleLine.size() >= 51 && titleLine.substr(47, 4) == "Name" ? 48
                                                                         : 63;
    case kindLzh:
      return 3;
    default:
      return 1;
  }
}

std::string displayLine(std::string_view memberLine, ArchiveKind kind,
                        int nameColumn, bool hostMode) {
  const std::string line =
      padRight(memberLine.substr(0, listingLineWidth), listingLineWidth);
  int shiftA = 0, shiftB = 0;
  if (kind == kindZip) {
    for (int c : {8, 9}) shiftA += line[c - 1] != ' ' ? 1 : 0;
    for (int c : {31, 32}) shiftB += line[c - 1] == ' ' ? 1 : 0;
  }

  std::string name(columns(line, nameColumn + shiftB, 12));
  for (std::size_t slash; (slash = name.find('/')) != std::string::npos;)
    name.erase(0, slash + 1);
  if (trim(name).empty()) name = "<sub>";
  std::string out = fitWidth(dirStyleName(lowerCase(name.substr(0, 12))), 12);
  out += bar;

  std::string size, date, time;
  auto c = [&](int a, int n) { return std::string(columns(line, a, n)); };
  switch (kind) {
    case kindZip:
      size = (shiftA != 0 ? "\x1B" : " ") + c(1 + shiftA, 7);
      date = c(31 + shiftB, 8);
      time = c(41 + shiftB, 5);
      break;
    case kindLzh:
      size = c(17, 8);
      date = c(46, 3) + c(49, 2) + "-" + c(43, 2);
      time = c(52, 5);
      break;
    case kindArj:
      size = c(16, 8);
      date = c(45, 3) + c(48, 2) + "-" + c(42, 2);
      time = c(51, 5);
      break;
    default:
      size = c(15, 8);
      date = c(25, 2) + "-" + c(28, 2) + "-" + c(31, 2);
      time = c(35, 5);
      break;
  }
  out += size + bar + date + bar + time;
  if (!hostMode) out += ' ';
  return out;
}

ListingOutcome parseListing(std::istream& listing,
                            const ArchiverProfile& profile, ArchiveKind kind,
                            bool hostMode, EntryTable& table) {
  table.entries.clear();
  table.entryCount = 0;
  table.listingTruncated = false;
  table.currentEntry = 1;

  ListingLine previous, current;
  for (;;) {
    previous = std::move(current);
    if (!readLine(listing, current)) return ListingOutcome::noHeader;
    if (isRuler(current.layout, profile)) break;
  }
  if (atEnd(listing)) return ListingOutcome::noHeader;
  const int nameColumn = nameColumnOf(kind, previous.layout);

  ListingLine line;
  while (readLine(listing, line)) {
    if (isRuler(line.layout, profile)) break;
    if (static_cast<int>(table.entries.size()) >= table.capacity) {
      table.listingTruncated = true;
      break;
    }
    ArchiveEntry entry;
    entry.line = displayLine(line.layout, kind, nameColumn, hostMode);
    entry.storedName =
        line.hasStoredName ? line.storedName : nameOfLine(entry.line);
    table.entries.push_back(std::move(entry));
  }
  table.entryCount = static_cast<int>(table.entries.size());
  return ListingOutcome::read;
}

int noHeaderError(std::string_view archivePath) {
  return lowerCase(extensionOf(archivePath)) == "exe" ? 3 : 7;
}

void readListing(AkyState& state) {
  ArchiveContext& context = state.context;
  showStatus(state, "Reading " + context.archivePath);
  const std::vector<std::string> command = listCommand(state);
  if (!fileExists(command.front())) fatalError(state, 2);
  // The listing file needs the temporary directory, which the setup screen
  // removes and which may have been removed behind our back.
  ensureTempDir(state);
  const std::string listingPath = state.tempDir + "/AKY.TMP";
  int result = runCommand(command, listingPath);
  showStatus(state, "");
  if (result != 0) fatalError(state, 2);

  ListingOutcome outcome;
  {
    std::ifstream listing(listingPath, std::ios::binary);
    if (!listing.is_open()) fatalError(state, 1);
    outcome = parseListing(listing, state.profiles[context.kind], context.kind,
                           state.hostMode, state.table);
  }
  if (outcome == ListingOutcome::noHeader) {
    deleteTempFile(state, "AKY.TMP");
    fatalError(state,
               lowerCase(extensionOf(context.archivePath)) == "exe" ? 3 : 7);
  }
  deleteTempFile(state, "AKY.TMP");
  state.table.currentEntry = 1;
}

void deleteTempFile(AkyState& state, std::string_view name) {
  if (name.empty()) return;
  if (name.front() == '/') {
    unlink(std::string(name).c_str());
    return;
  }
  if (state.tempDir.empty()) return;
  unlink((state.tempDir + "/" + std::string(name)).c_str());
}

bool anyTagged(const AkyState& state) {
  for (int i = 0; i < state.table.entryCount; ++i)
    if (state.table.entries[static_cast<std::size_t>(i)].tagged) return true;
  return false;
}
