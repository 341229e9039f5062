// What the entry table's lines say: the name a display line shows, stored
// directories, the name an archiver needs, and tags; and member names as the
// screen shows them (code page 437 glyphs or UTF-8 characters, by columns).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive_viewer/aky_state.h"

// The name read back from a display line: "read    me" gives "read.me".
std::string nameOfLine(std::string_view line);

// A stored directory ("docs/" shows as "<sub>"): information only.
bool isSubdirectoryLine(std::string_view line);

// The name to give an archiver for this entry: the stored name, or the name
// read back from the display line when the listing had none.
std::string memberNameOf(const ArchiveEntry& entry);

bool anyTagged(const EntryTable& table);

// True when the name is valid UTF-8 with at least one character past
// ASCII: such a name shows as its characters, any other as code page 437
// glyphs (for plain ASCII both are the same).
bool isUtf8Name(std::string_view name);

// One character of a shown name: a code page byte (code 0) or a Unicode
// character, and the columns it takes (0 for a mark joined to the one
// before).
struct ShownChar {
  char32_t code = 0;
  uint8_t byte = ' ';
  int columns = 1;
};
using ShownText = std::vector<ShownChar>;

ShownText shownText(std::string_view text, bool utf8);
int columnsOf(const ShownText& text);
// UTF-8 of what the text shows (code page bytes as their glyphs).
std::string utf8Of(const ShownText& text);
// The code page 437 form, for texts that only take bytes: a character the
// code page lacks becomes "?".
std::string cp437Of(const ShownText& text);

// The text in at most width columns: whole when it fits, else its start and
// its end around mark, cut on character boundaries (a wide character that
// would straddle the cut goes).
ShownText cutInMiddle(const ShownText& text, int width, const ShownText& mark);

// The name field of an entry's row, exactly width columns (at least 12): the
// display line's own 12 positions where that is all there is to show,
// otherwise the stored name's last component laid out the same way over
// the wider field (name part from the left, extension in the last three
// places), lower case; UTF-8 names by their characters.
ShownText nameFieldOf(const ArchiveEntry& entry, int width);

// The member's name for a prompt: its stored name, shortened in the middle
// to at most width columns; a UTF-8 name (utf8Name) in UTF-8, any other in
// code page 437 bytes.
std::string promptNameOf(const ArchiveEntry& entry, int width);
