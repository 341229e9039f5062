// The archivers' profiles and the kind of an archive by its name.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "archive_viewer/aky_state.h"

// The profile table of the four archivers, [1..4] by ArchiveKind.
std::array<ArchiverProfile, kindCount + 1> builtInProfiles();

// Up to three characters after the last "." of the file name; empty without
// one.
std::string extensionOf(std::string_view path);

// The kind whose profile has the path's extension; ".exe" is a
// self-extracting ZIP. Any other extension is fatal. Sets
// state.currentExtension.
ArchiveKind kindOf(AkyState& state, std::string_view path);

// The extension of a kind with its dot (".zip"), as the profile holds it.
std::string kindExtension(const AkyState& state, ArchiveKind kind);
// The same for the four kinds when no profile is at hand (they never
// change).
std::string_view builtInExtension(ArchiveKind kind);
