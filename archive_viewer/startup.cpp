// The archive viewer's start-up, its level loop, the two message boxes, the
// fatal errors and finish, the one way out.
#include "archive_viewer/startup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive_viewer/listing_reader.h"
#include "archive_viewer/profiles.h"
#include "archive_viewer/settings.h"
#include "console/boxes.h"
#include "console/runner.h"
#include "console/screen.h"
#include "console/strings.h"

namespace {

// Removes everything below the open directory dirFd and closes it, never
// following a link: links are removed as links, directories are entered by
// descriptor. Only system calls and fixed buffers, so that the signal
// handler below can use it too.
void emptyDirectory(int dirFd, int depth = 0) {
  alignas(8) char buffer[4096];
  for (bool removed = true; removed;) {
    // Removing entries while reading may skip some: read again until a pass
    // removes nothing.
    removed = false;
    if (lseek(dirFd, 0, SEEK_SET) != 0) break;
    for (;;) {
      long n = syscall(SYS_getdents64, dirFd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        auto* entry = reinterpret_cast<dirent64*>(buffer + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' &&
            (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
          continue;
        if (unlinkat(dirFd, name, 0) == 0) {
          removed = true;
          continue;
        }
        if (depth >= 32) continue;
        int sub = openat(dirFd, name,
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        emptyDirectory(sub, depth + 1);
        if (unlinkat(dirFd, name, AT_REMOVEDIR) == 0) removed = true;
      }
    }
  }
  close(dirFd);
}

void removeDirectory(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  emptyDirectory(fd);
  rmdir(path);
}

// The temporary directory as the termination handler sees it. A signal can
// end the program anywhere, so the path is kept in a fixed buffer that is
// marked unusable while it changes.
char signalTempDir[4096];
volatile sig_atomic_t signalTempDirSet = 0;
struct sigaction previousTerm, previousHangUp;

void rememberTempDir(const std::string& path) {
  signalTempDirSet = 0;
  if (path.empty() || path.size() >= sizeof signalTempDir) return;
  std::memcpy(signalTempDir, path.c_str(), path.size() + 1);
  signalTempDirSet = 1;
}

// SIGTERM and SIGHUP (a closed terminal) end the program without finish:
// the temporary directory goes first, then the handler that was there
// before (the console's, which gives the terminal back) takes over.
void onTermination(int signal) {
  if (signalTempDirSet) {
    signalTempDirSet = 0;
    removeDirectory(signalTempDir);
  }
  const struct sigaction& previous =
      signal == SIGTERM ? previousTerm : previousHangUp;
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void catchTermination() {
  struct sigaction action {};
  action.sa_handler = onTermination;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  sigaction(SIGTERM, &action, &previousTerm);
  sigaction(SIGHUP, &action, &previousHangUp);
}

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

void leaveLevelTwo(AkyState& state) {
  ArchiveContext& context = state.context;
  context.selectedMember = context.archivePath;
  context.archivePath = context.outerArchivePath;
  context.kind = context.outerKind;
  context.level = 1;
  if (context.innerModified) {
    context.innerModified = false;
    enterChildScreen(state);
    int result = runCommand(updateCommand(state, context.selectedMember));
    leaveChildScreen(state);
    if (result != 0)
      showMessage(state, "Unable to access " +
                             programPath(state, context.outerKind, false));
  }
  deleteTempFile(state, context.selectedMember);
  // The copy may have been kept in its member's folders under the
  // temporary directory; those go with it.
  for (std::string folder = context.selectedMember;;) {
    const size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) break;
    folder.resize(slash);
    if (folder.size() <= state.tempDir.size() ||
        folder.compare(0, state.tempDir.size() + 1, state.tempDir + "/") != 0)
      break;
    rmdir(folder.c_str());
  }
  readListing(state);
}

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
          readListing(state);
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
  if (path.find('.') == std::string::npos) path += ".zip";
  if (path.empty() || path.front() != '/')
    path = withBackslash(startDir) + path;
  return normalisedPath(path);
}

std::string tempRootOf(char drive) {
  const char* root = nullptr;
  if (drive == 'C') {
    root = getenv("TMPDIR");
    if (root == nullptr || *root == '\0') root = "/tmp";
  } else {
    std::string variable = "KV_DRIVE_";
    variable += drive;
    root = getenv(variable.c_str());
    if (root == nullptr || *root == '\0') return {};
  }
  return root;
}

int capacityFor(std::size_t largestFree) {
  constexpr std::size_t reserve = 4096, entrySize = 80, most = 800;
  if (largestFree < reserve) return 0;
  if (largestFree - reserve >= most * entrySize) return static_cast<int>(most);
  return static_cast<int>((largestFree - reserve) / entrySize);
}

std::string fatalMessage(const AkyState& state, int code) {
  const std::string maintainer =
      state.context.kind >= 1 && state.context.kind <= kindCount
          ? state.profiles[state.context.kind].maintainer
          : std::string();
  switch (code) {
    case 1:
      return "Unable to find " + state.context.archivePath;
    case 2:
      return "Unable to execute " + maintainer;
    case 3:
      return "Unable to decompress " + state.context.archivePath;
    case 4:
    case 6:
      return "Insufficient memory available";
    case 5:
      return state.programName + " must be configured before use";
    case 7:
      return "Unable to interpret output of " + maintainer;
    case 8: {
      if (!state.tempDir.empty()) return "Unable to make " + state.tempDir;
      std::string root = tempRootOf(state.settings.tempDrive);
      return "Unable to make " + (root.empty()
                                      ? tempDirLabel(state.settings.tempDrive)
                                      : withBackslash(root) + "AKY.XXXXXX");
    }
    case 9:
      return "Unable to handle files with " + state.currentExtension +
             " extension";
    default:
      return {};
  }
}

void showStatus(AkyState& state, std::string_view text) {
  if (state.statusSave) {
    closeBox(state.statusSave, state.statusLeft, state.statusTop,
             state.statusRight, state.statusBottom, true);
    state.statusSave.reset();
  }
  if (text.empty()) return;
  // A text wider than the screen keeps its end, where a path names its file.
  std::string shown(text);
  const int room = screenColumns() - 8;
  if (static_cast<int>(shown.size()) > room) shown = fitWidth(shown, room);
  const int length = static_cast<int>(shown.size());
  state.statusLeft = screenColumns() / 2 - length / 2 - 3;
  state.statusRight = state.statusLeft + length + 5;
  state.statusTop = screenRows() / 2 - 1;
  state.statusBottom = state.statusTop + 2;
  const ColourPalette& palette = colourPalette();
  if (!openBox(state.statusSave, state.statusLeft, state.statusTop,
               state.statusRight, state.statusBottom, "", palette[14],
               palette[5], true, true))
    return;
  writeAt(shown, state.statusTop + 1, state.statusLeft + 3, palette[7]);
}

void showMessage(AkyState& state, std::string_view text) {
  showStatus(state, text);
  warningTone();
  readKeyCode();
  showStatus(state, "");
}

void fatalError(AkyState& state, int code) {
  if (consoleActive())
    showMessage(state, fatalMessage(state, code));
  else
    std::fprintf(stderr, "%s\n", fatalMessage(state, code).c_str());
  finish(state, 255);
}

void removeTempDir(AkyState& state) {
  if (state.tempDir.empty()) return;
  rememberTempDir({});
  removeDirectory(state.tempDir.c_str());
  state.tempDir.clear();
}

void ensureTempDir(AkyState& state) {
  struct stat st;
  if (!state.tempDir.empty() && lstat(state.tempDir.c_str(), &st) == 0 &&
      S_ISDIR(st.st_mode))
    return;
  state.tempDir.clear();
  const std::string root = tempRootOf(state.settings.tempDrive);
  if (root.empty()) fatalError(state, 8);
  std::string pattern = withBackslash(root) + "AKY.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) fatalError(state, 8);
  state.tempDir = pattern;
  rememberTempDir(state.tempDir);
}

void finish(AkyState& state, int exitCode) {
  removeTempDir(state);
  // Gives the terminal back: normal mode, visible cursor, the shell's screen
  // and cursor position.
  exitProgram(exitCode);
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

void runArchiveViewer(AkyState& state, const std::vector<std::string>& args) {
  initState(state);
  catchTermination();
  const std::string first = args.empty() ? std::string() : args[0];

  state.hostMode = false;
  state.listTop = 3;
  state.listLeft = 19;
  state.listRows = 18;
  if (args.size() >= 2) applyHostSwitch(state, args[1]);

  if (upperCase(first) == "/S") {
    reloadSettings(state);
    if (!setupAndReload(state)) fatalError(state, 5);
    finish(state, 0);
  }

  state.listWidth = state.hostMode ? 39 : 41;
  state.listHeight = state.listRows + 1;
  // The cursor needs no saving: the program draws on the terminal's
  // alternate screen, and leaving it gives the shell its own cursor back.

  if (!fileExists(state.settingsPath) && !setupAndReload(state))
    fatalError(state, 5);

  state.context.archivePath = archivePathOf(first, state.startDir);
  state.context.kind = kindOf(state, state.context.archivePath);
  if (!fileExists(state.context.archivePath)) fatalError(state, 1);

  if (!reloadSettings(state) && !setupAndReload(state)) fatalError(state, 5);

  state.table.capacity = capacityFor(largestFreeBlock());
  if (state.table.capacity < 1) fatalError(state, 6);
  state.table.entries.reserve(static_cast<std::size_t>(state.table.capacity));

  ensureTempDir(state);
  readListing(state);
  ensureTempDir(state);

  for (std::string& choice : state.choiceTable) choice.clear();
  state.quitRequested = false;
  runLevelLoop(state);
  state.table.entries.clear();
  finish(state, 0);
}
