// The status box, the message box, the fatal errors and finish, the one way
// out of the program.
#pragma once

#include <string>
#include <string_view>

#include "archive_viewer/aky_state.h"

// The errors that end the program, each with its message.
enum class FatalError {
  archiveNotFound = 1,
  archiverNotRun = 2,
  cannotDecompress = 3,
  noMemoryForScreen = 4,
  notConfigured = 5,
  noMemoryForTable = 6,
  listingNotUnderstood = 7,
  tempDirNotMade = 8,
  unknownExtension = 9,
};

std::string fatalMessage(const AkyState& state, FatalError error);

// text in at most width characters: a longer one keeps its own words and
// loses the middle of the path in it ("Unable to find /home/.../x.zip"),
// or else the middle of the whole text, marked by "...".
std::string shortenInMiddle(std::string_view text, int width);

// Shows text in a box in the middle of the screen until the next call; an
// empty text only removes the box.
void showStatus(AkyState& state, std::string_view text);
// Shows text with a warning tone until a key is pressed.
void showMessage(AkyState& state, std::string_view text);

// Shows the error's message in a box until a key is pressed (when the
// console is running), writes it to standard error once the terminal is
// restored, and finishes with 255.
[[noreturn]] void fatalError(AkyState& state, FatalError error);

// Removes the temporary directory, gives the terminal back (normal mode,
// visible cursor, the shell's screen and cursor position) and ends.
[[noreturn]] void finish(AkyState& state, int exitCode);

// What a stored directory answers every operation.
extern const char subdirectoryMessage[];
