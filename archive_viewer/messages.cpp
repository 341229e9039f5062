/*
 * Builds each fatal error's text from the state, shortens texts to fit the screen, draws the
 * centred status box and the key-waiting message box, and ends the program. showStatus keeps at
 * most one box, whose saved screen area and corners live in the state, so each call first closes
 * the one before. fatalError shows its message in a box when the console is active, shuts the
 * console down, writes the same text to standard error and leaves through finish, which removes
 * the temporary directory before exiting.
 */
#include "archive_viewer/messages.h"

#include <algorithm>
#include <cstdio>

#include "archive_viewer/aky_colours.h"
#include "archive_viewer/temp_dir.h"
#include "console/boxes.h"
#include "console/screen.h"
#include "console/strings.h"

const char subdirectoryMessage[] =
    "Unable to operate on stored subdirectory names -info only";

std::string fatalMessage(const AkyState& state, FatalError error) {
  // Only a kind from 1 to kindTotal indexes the profiles; any other kind leaves the archiver's
  // name empty.
  const std::string maintainer =
      state.context.kind >= 1 && state.context.kind <= kindTotal
          ? state.profiles[state.context.kind].maintainer
          : std::string();
  switch (error) {
    case FatalError::archiveNotFound:
      return "Unable to find " + state.context.archivePath;
    case FatalError::archiverNotRun:
      return "Unable to execute " + maintainer;
    case FatalError::cannotDecompress:
      return "Unable to decompress " + state.context.archivePath;
    case FatalError::noMemoryForScreen:
    case FatalError::noMemoryForTable:
      return "Insufficient memory available";
    case FatalError::notConfigured:
      return state.programName + " must be configured before use";
    case FatalError::listingNotUnderstood:
      return "Unable to interpret output of " + maintainer;
    case FatalError::tempDirNotMade: {
      // An existing temporary directory is named as it stands; otherwise the drive's root with the
      // "AKY.XXXXXX" template, or the drive's label when it has no root (drive E gives
      // "E:\AKY.AKY" in the tests).
      if (!state.tempDir.empty()) return "Unable to make " + state.tempDir;
      std::string root = tempRootOf(state.settings.tempDrive);
      return "Unable to make " + (root.empty()
                                      ? tempDirLabel(state.settings.tempDrive)
                                      : withBackslash(root) + "AKY.XXXXXX");
    }
    case FatalError::unknownExtension:
      return "Unable to handle files with " + state.currentExtension +
             " extension";
  }
  return {};
}

std::string shortenInMiddle(std::string_view text, int width) {
  // A negative width counts as zero.
  const std::size_t room = static_cast<std::size_t>(std::max(width, 0));
  if (text.size() <= room) return std::string(text);
  const std::string_view mark = "...";
  // The path is the first word that begins with "/": the words before it
  // stay, and so do its first folder (when there is room) and as many of
  // its last components as fit.
  std::size_t path = text.find('/');
  // A '/' inside a word is skipped: the path must start the text or follow a blank.
  while (path != std::string_view::npos && path > 0 && text[path - 1] != ' ')
    path = text.find('/', path + 1);
  if (path != std::string_view::npos) {
    const std::size_t firstEnd = text.find('/', path + 1);
    // First try keeping the first folder ("/home"), then only the text up to the path's leading
    // '/'.
    for (std::size_t keep : {firstEnd, path}) {
      if (keep == std::string_view::npos) continue;
      const std::string_view head = text.substr(0, keep);
      std::size_t best = std::string_view::npos;
      // Tails grow as rfind moves left, so the loop stops at the first that no longer fits and
      // best is the longest that does. Width 40: "Unable to find /home" (20) + "/" + "..." = 24,
      // and "/sub/missing.zip" (16) makes exactly 40; at width 39 only "/missing.zip" fits.
      for (std::size_t tail = text.rfind('/');
           tail != std::string_view::npos && tail > keep &&
           head.size() + 1 + mark.size() + (text.size() - tail) <= room;
           tail = text.rfind('/', tail - 1))
        best = tail;
      if (best != std::string_view::npos)
        return std::string(head) + "/" + std::string(mark) +
               std::string(text.substr(best));
    }
  }
  // With room for the mark alone or less, the text is just cut.
  if (room <= mark.size()) return std::string(text.substr(0, room));
  // The right side gets the smaller half: width 30 leaves 27, so 13 characters on the right and 14
  // on the left.
  const std::size_t right = (room - mark.size()) / 2;
  const std::size_t left = room - mark.size() - right;
  return std::string(text.substr(0, left)) + std::string(mark) +
         std::string(text.substr(text.size() - right));
}

void showStatus(AkyState& state, std::string_view text) {
  if (state.statusSave) {
    closeBox(state.statusSave, state.statusLeft, state.statusTop,
             state.statusRight, state.statusBottom, true);
    state.statusSave.reset();
  }
  if (text.empty()) return;
  // A text wider than the screen keeps its words and the end of its path,
  // where the file is named.
  const std::string shown = shortenInMiddle(text, screenColumns() - 8);
  const int length = static_cast<int>(shown.size());
  state.statusLeft = screenColumns() / 2 - length / 2 - 3;
  state.statusRight = state.statusLeft + length + 5;
  state.statusTop = screenRows() / 2 - 1;
  state.statusBottom = state.statusTop + 2;
  if (!openBox(state.statusSave, state.statusLeft, state.statusTop,
               state.statusRight, state.statusBottom, "", boxColours.pick(),
               frameColours.pick(), true, true))
    return;
  writeAt(shown, state.statusTop + 1, state.statusLeft + 3, textColours.pick());
}

void showMessage(AkyState& state, std::string_view text) {
  showStatus(state, text);
  warningTone();
  readKeyCode();
  showStatus(state, "");
}

void fatalError(AkyState& state, FatalError error) {
  const std::string message = fatalMessage(state, error);
  // Without an active console the message goes only to standard error.
  if (consoleActive()) {
    showMessage(state, message);
    // The box goes with the alternate screen; the shell keeps the reason.
    shutdownConsole();
  }
  const std::string name =
      state.programName.empty() ? "aky" : lowerCase(state.programName);
  std::fprintf(stderr, "%s: %s\n", name.c_str(), message.c_str());
  finish(state, 255);
}

void finish(AkyState& state, int exitCode) {
  // The directory is removed before exitProgram, which does not return.
  removeTempDir(state);
  exitProgram(exitCode);
}
