// The archivers' profiles and the kind of an archive by its name or, where
// the name tells nothing, by its first bytes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "archive_viewer/aky_state.h"

// The profile table of the five archivers, [1..5] by ArchiveKind.
std::array<ArchiverProfile, kindTotal + 1> builtInProfiles();

// Up to three characters after the last "." of the file name; empty without
// one.
std::string extensionOf(std::string_view path);

// The kind of the archive at path: the kind whose profile has the path's
// extension (".exe" is a self-extracting ZIP); else the fifth kind for a
// known extension of the formats it reads (".tar.gz", ".7z", ...); else
// what the file's first bytes show (so a .jar or .docx is a ZIP). Anything
// else is fatal. Sets state.currentExtension.
ArchiveKind kindOf(AkyState& state, std::string_view path);

// The extension of a kind with its dot (".zip"), as the profile holds it;
// for the fifth kind, that of the open archive's format (".tar.gz").
std::string kindExtension(const AkyState& state, ArchiveKind kind);
// The same for the four kinds when no profile is at hand (they never
// change).
std::string_view builtInExtension(ArchiveKind kind);

// One format the fifth kind reads, as the viewer tells it from a name or the
// first bytes: the extension it goes by, the name the list's title shows,
// and whether the bridge writes it back faithfully (delete and update).
struct MultiFormat {
  std::string extension;  // ".tar.gz"
  std::string label;      // "TAR.GZ"
  bool writable = true;
};
// The fifth kind's format of the archive at path, by a known extension or
// else its contents; nothing when it is none of them.
std::optional<MultiFormat> multiFormatOf(std::string_view path);
// Whether a member's name is that of an archive of the fifth kind (so that
// choosing it opens it at the second level).
bool isMultiArchiveName(std::string_view name);

// The format the title of the list shows ("ZIP", "TAR.GZ").
std::string formatLabel(const AkyState& state);
// Whether F8 may change the open archive: its format is written back, and
// at the second level the outer one's is too (the inner copy goes back into
// it on the way out, which must not fail after the change was made).
bool changesAllowed(const AkyState& state);
// What F8 says when changesAllowed refuses it.
std::string readOnlyMessage(const AkyState& state);
