// The built-in archiver profiles and the pieces of the archiver commands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive_viewer/aky_state.h"

// The profile table of the four archivers, [1..4] by ArchiveKind.
std::array<ArchiverProfile, kindCount + 1> builtInProfiles();

// The path of the copy of a member in the temporary directory: the last
// component of its stored name.
std::string tempCopyPath(const AkyState& state, std::string_view member);

// The name the temporary directory stands for on screen, from its drive.
std::string tempDirLabel(char drive);
