// What the entry list's keys lead to: the confirmation and choice box,
// extracting, deleting, viewing a member and opening an inner archive.
#pragma once

#include <string>
#include <string_view>

#include "archive_viewer/aky_state.h"

// The file name under which an archiver extracts a member into a folder:
// the last component of its stored name ("/" and "\" both separate).
std::string copyNameOf(std::string_view member);
