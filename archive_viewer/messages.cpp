#include "archive_viewer/messages.h"

#include <cstdio>

#include "archive_viewer/aky_colours.h"
#include "archive_viewer/temp_dir.h"
#include "console/boxes.h"
#include "console/screen.h"
#include "console/strings.h"

const char subdirectoryMessage[] =
    "Unable to operate on stored subdirectory names -info only";

std::string fatalMessage(const AkyState& state, FatalError error) {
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
  if (consoleActive())
    showMessage(state, fatalMessage(state, error));
  else
    std::fprintf(stderr, "%s\n", fatalMessage(state, error).c_str());
  finish(state, 255);
}

void finish(AkyState& state, int exitCode) {
  removeTempDir(state);
  exitProgram(exitCode);
}
