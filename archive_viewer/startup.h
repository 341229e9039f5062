// The top of the archive viewer: start-up and the level loop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive_viewer/aky_state.h"

// The built-in state before the command line is looked at.
void initState(AkyState& state);

// The whole run after the console has started; ends through finish.
[[noreturn]] void runArchiveViewer(AkyState& state,
                                   const std::vector<std::string>& args);

// The five lines of the usage screen.
std::vector<std::string> usageLines(std::string_view programName);

// programName, homeDir and settingsPath from the path of the running
// program.
void setProgramPaths(AkyState& state, std::string_view executablePath);

// The host switch "/KV" + panel + height; false when argument is not one.
bool applyHostSwitch(AkyState& state, std::string_view argument);

// The archive named on the command line as a full path: ".zip" added when
// its last component has no "." (unless only the file as named exists),
// made absolute from startDir, "." and ".." resolved.
std::string archivePathOf(std::string_view argument, std::string_view startDir);

// The entry table's size for a given free memory block; below 1 is fatal.
int capacityFor(std::size_t largestFree);
