// The ZIP format's libzip path on its own, for comparing the bridge's own
// directory reader with it.
#pragma once

#include <string>

#include "archivers/archive_format.h"

// Visits the members as libzip lists them (with the bridge's fallbacks for
// self-extracting programs and falsely flagged names).
bool zipEachWithLibzip(const std::string& archive, const MemberVisitor& visit,
                       std::string& error);
