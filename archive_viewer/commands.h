// The archiver and viewer runs: their argument vectors, element by element,
// and the blank screen they run on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive_viewer/aky_state.h"
#include "console/runner.h"

// "&" at the start of a setting stands for the program's home directory.
std::string expandHome(const AkyState& state, std::string_view text);

// The maintainer (lists, deletes, updates) or the extractor of a kind, in
// the directory the settings give it.
std::string programPath(const AkyState& state, ArchiveKind kind,
                        bool extractor);

std::vector<std::string> listCommand(const AkyState& state);
std::vector<std::string> extractCommand(const AkyState& state,
                                        std::string_view targetDir,
                                        std::string_view member);
std::vector<std::string> viewCommand(const AkyState& state,
                                     std::string_view member);
std::vector<std::string> deleteCommand(const AkyState& state,
                                       std::string_view member);
std::vector<std::string> updateCommand(const AkyState& state,
                                       std::string_view innerCopyPath);

// Runs an archiver command with no terminal, its output kept in the
// temporary directory. Empty when it ran and ended well; otherwise what the
// user is told: "Unable to access " and the program when it could not be
// started, else the archiver's own reason (its last line of output), or
// how it ended when it gave none.
std::string runArchiver(AkyState& state,
                        const std::vector<std::string>& command);
// That reason for an archiver that was started.
std::string archiverFailure(std::string_view program, const ChildExit& exit);

// A blank screen with the cursor at the top for a child program, and the
// screen put back afterwards. No memory to keep the screen is fatal.
void enterChildScreen(AkyState& state);
void leaveChildScreen(AkyState& state);
