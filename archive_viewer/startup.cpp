// The archive viewer's start-up and its level loop: the list of the open
// archive, and of an inner archive opened from it, until the user leaves.
#include "archive_viewer/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "archive_viewer/commands.h"
#include "archive_viewer/entry_list.h"
#include "archive_viewer/listing_reader.h"
#include "archive_viewer/messages.h"
#include "archive_viewer/profiles.h"
#include "archive_viewer/settings.h"
#include "archive_viewer/setup_screen.h"
#include "archive_viewer/temp_dir.h"
#include "console/runner.h"
#include "console/screen.h"
#include "console/strings.h"

namespace {

void runLevelLoop(AkyState& state);
void readInnerListing(AkyState& state);
void leaveLevelTwo(AkyState& state);
std::string normalisedPath(std::string_view path);
std::string currentDirectory();
std::string executablePath();

}  // namespace

void runArchiveViewer(AkyState& state, const std::vector<std::string>& args) {
  initState(state);
  const std::string first = args.empty() ? std::string() : args[0];

  state.hostMode = false;
  state.listTop = 3;
  state.listLeft = 19;
  state.listRows = 18;
  if (args.size() >= 2) applyHostSwitch(state, args[1]);

  if (upperCase(first) == "/S") {
    reloadSettings(state);
    if (!setupAndReload(state)) fatalError(state, FatalError::notConfigured);
    finish(state, 0);
  }

  state.listWidth = state.hostMode ? 39 : 41;
  state.listHeight = state.listRows + 1;
  // The cursor needs no saving: the program draws on the terminal's
  // alternate screen, and leaving it gives the shell its own cursor back.

  if (!fileExists(state.settingsPath) && !setupAndReload(state))
    fatalError(state, FatalError::notConfigured);

  state.context.archivePath = archivePathOf(first, state.startDir);
  state.context.kind = kindOf(state, state.context.archivePath);
  if (!fileExists(state.context.archivePath))
    fatalError(state, FatalError::archiveNotFound);

  if (!reloadSettings(state) && !setupAndReload(state))
    fatalError(state, FatalError::notConfigured);

  state.table.capacity = capacityFor(largestFreeBlock());
  if (state.table.capacity < 1) fatalError(state, FatalError::noMemoryForTable);

  if (!ensureTempDir(state)) fatalError(state, FatalError::tempDirNotMade);
  readListing(state);
  if (!ensureTempDir(state)) fatalError(state, FatalError::tempDirNotMade);

  for (std::string& choice : state.choiceTable) choice.clear();
  state.quitRequested = false;
  runLevelLoop(state);
  state.table.entries.clear();
  finish(state, 0);
}

void initState(AkyState& state) {
  state.profiles = builtInProfiles();
  state.context = ArchiveContext{};
  state.context.level = 1;
  state.setupMode = false;
  state.statusSave.reset();
  state.choiceTable[0].clear();
  state.choiceTable[1].clear();
  if (consoleActive()) useStandardHighlights();
  state.startDir = currentDirectory();
  applyDefaultSettings(state);
  if (state.programName.empty()) setProgramPaths(state, executablePath());
}

namespace {

void runLevelLoop(AkyState& state) {
  ArchiveContext& context = state.context;
  while (!state.quitRequested) {
    showEntryList(state);
    switch (state.lastKey) {
      case Key::F8:
        readListing(state);
        break;
      case Key::Enter:
      case Key::F3:
        if (context.nestedOpened) {
          context.nestedOpened = false;
          state.quitRequested = false;
          readInnerListing(state);
        }
        break;
      case Key::Esc:
      case Key::F10:
        if (context.level == 1) {
          state.quitRequested = true;
        } else {
          state.quitRequested = false;
          leaveLevelTwo(state);
        }
        break;
      default:
        break;
    }
  }
}

// Every occurrence of from in text replaced by to.
std::string replaced(std::string text, const std::string& from,
                     const std::string& to) {
  if (from.empty()) return text;
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos;
       at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// Lists the inner archive just opened. A member that cannot be listed (no
// archive at all, a damaged one, a program that is no self-extracting
// archive) is no dead end: why is shown, the copy goes and level 1 comes
// back with its list as it was.
void readInnerListing(AkyState& state) {
  ArchiveContext& context = state.context;
  EntryTable table;
  table.capacity = state.table.capacity;
  const ListingRun run = runListing(state, table);
  if (run.read && !run.exit.failed()) {
    state.table = std::move(table);
    return;
  }
  // The user knows the member, not the path of its copy.
  const std::string copy = context.archivePath;
  std::string why = archiverFailure(listCommand(state).front(), run.exit);
  if (why.empty()) {
    context.archivePath = context.innerMember;
    why = fatalMessage(state, run.error);
  }
  why = replaced(why, copy, context.innerMember);
  context.archivePath = context.outerArchivePath;
  context.kind = context.outerKind;
  context.level = 1;
  context.innerModified = false;
  context.innerMember.clear();
  deleteTempCopy(state, copy);
  showMessage(state, why);
}

void leaveLevelTwo(AkyState& state) {
  ArchiveContext& context = state.context;
  context.selectedMember = context.archivePath;
  context.archivePath = context.outerArchivePath;
  context.kind = context.outerKind;
  context.level = 1;
  if (context.innerModified) {
    context.innerModified = false;
    const std::string failure =
        runArchiver(state, updateCommand(state, context.selectedMember));
    if (!failure.empty()) showMessage(state, failure);
  }
  deleteTempCopy(state, context.selectedMember);
  // A drive changed on the setup screen at level 2 takes effect now that
  // the inner copy is gone; the listing makes the new directory.
  if (!tempDirOnCurrentDrive(state)) removeTempDir(state);
  readListing(state);
}

}  // namespace

std::vector<std::string> usageLines(std::string_view programName) {
  const std::string name(programName);
  return {"Arkly 2.2",
          " PURPOSE \xDA External compressed file viewer for use with Korvane",
          "  SYNTAX \xDA " + name + " [PATH]FILE_NAME[.EXT]",
          "   SETUP \xDA To setup Arkly, type " + name + " /S",
          "    NOTE \xDA The default extension and compression type is .ZIP"};
}

void setProgramPaths(AkyState& state, std::string_view executable) {
  std::string file = pathPart(2, executable);
  state.programName = upperCase(file.substr(0, file.find('.')));
  std::string dir = pathPart(1, executable);
  state.homeDir = dir.empty() ? currentDirectory() : withBackslash(dir);
  state.settingsPath = settingsPathFor(state.homeDir, state.programName);
}

bool applyHostSwitch(AkyState& state, std::string_view argument) {
  if (upperCase(argument.substr(0, 3)) != "/KV") return false;
  state.hostMode = true;
  state.listTop = 1;
  state.listLeft = argument.size() > 3 && argument[3] == '2' ? 41 : 1;
  // A height that is missing or no number the screen can hold is taken as
  // the whole screen, so the list box always fits.
  int height = screenRows();
  std::string digits(
      argument.substr(std::min<std::size_t>(4, argument.size()), 2));
  bool number = digits.size() == 2 && digits[0] >= '0' && digits[0] <= '9' &&
                digits[1] >= '0' && digits[1] <= '9';
  if (number) {
    int given = toNumber(digits);
    if (given >= 3 && given <= screenRows()) height = given;
  }
  state.listRows = height - 2;
  return true;
}

std::string archivePathOf(std::string_view argument,
                          std::string_view startDir) {
  std::string path(argument);
  // The extension rule looks at the last component only.
  const bool noExtension = pathPart(2, path).find('.') == std::string::npos;
  if (path.empty() || path.front() != '/')
    path = withBackslash(startDir) + path;
  if (noExtension) {
    // A file named without any extension is the ZIP with ".zip" added; only
    // when there is none does the file as named stand, for its contents to
    // tell its kind.
    const std::string zip = normalisedPath(path + ".zip");
    struct stat st;
    if (stat(zip.c_str(), &st) == 0 ||
        stat(normalisedPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return zip;
  }
  return normalisedPath(path);
}

int capacityFor(std::size_t largestFree) {
  constexpr std::size_t reserve = 4096, entrySize = 80, most = mostEntries;
  if (largestFree < reserve) return 0;
  if (largestFree - reserve >= most * entrySize) return static_cast<int>(most);
  return static_cast<int>((largestFree - reserve) / entrySize);
}

namespace {

// "." and ".." resolved in an absolute path, without touching the disk.
std::string normalisedPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string part(path.substr(i, slash - i));
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = slash + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

std::string currentDirectory() {
  std::string buffer(4096, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return withBackslash(buffer.c_str());
}

std::string executablePath() {
  std::string buffer(4096, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace
