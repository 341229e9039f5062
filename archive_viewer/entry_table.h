// What the entry table's lines say: the name a display line shows, stored
// directories, the name an archiver needs, and tags.
#pragma once

#include <string>
#include <string_view>

#include "archive_viewer/aky_state.h"

// The name read back from a display line: "read    me" gives "read.me".
std::string nameOfLine(std::string_view line);

// A stored directory ("docs/" shows as "<sub>"): information only.
bool isSubdirectoryLine(std::string_view line);

// The name to give an archiver for this entry: the stored name, or the name
// read back from the display line when the listing had none.
std::string memberNameOf(const ArchiveEntry& entry);

bool anyTagged(const EntryTable& table);
