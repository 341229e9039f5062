// The run's private temporary directory, AKY.xxxxxx under the root its
// drive stands for: the only code that makes or removes it. While it exists
// it is the folder a SIGTERM or SIGHUP removes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive_viewer/aky_state.h"

// The directory that a temporary drive letter stands for; empty when that
// drive does not exist.
std::string tempRootOf(char drive);

// The name the temporary directory stands for on screen, from its drive.
std::string tempDirLabel(char drive);

// Makes state.tempDir under the drive of the settings unless it is there
// (an existing directory, not a link). It is made fresh under a new private
// name, since a known name in a shared folder could have been taken by
// anyone. False, with tempDir empty, when it cannot be made.
bool ensureTempDir(AkyState& state);

// Whether the temporary directory lies under the root of the drive the
// settings name now (the setup screen may have changed it since).
bool tempDirOnCurrentDrive(const AkyState& state);

// Empties and removes the temporary directory (never following a link out
// of it) and forgets it.
void removeTempDir(AkyState& state);

// Deletes one file: name inside the temporary directory, or a full path.
void deleteTempFile(const AkyState& state, std::string_view name);

// Makes the folders tempDir/parts[0]/parts[1]/... (plain names) as far as
// they are not there, and returns the last one's path; empty when one
// cannot be made or is no folder.
std::string makeTempFolders(const AkyState& state,
                            const std::vector<std::string_view>& parts);

// Deletes a copy kept in the temporary directory, given by its full path,
// and the member's folders it was kept in (tempDir/sub/inner.zip), as far
// as they are empty.
void deleteTempCopy(const AkyState& state, const std::string& path);

// The path of the copy of a member in the temporary directory: the last
// component of its stored name.
std::string tempCopyPath(const AkyState& state, std::string_view member);
