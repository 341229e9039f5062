// The entry list screen: the box over the archive's members, the highlight
// and its moves, tags, the spell-out search and the help screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive_viewer/aky_state.h"

// What decides the colour of an entry's row, tested in this order.
enum class EntryClass { tagged, subdirectory, innerArchive, plainFile };

// A stored directory ("docs/" shows as "<sub>"): information only.
bool isSubdirectoryLine(std::string_view line);
EntryClass entryClassOf(const ArchiveEntry& entry);
uint8_t rowAttribute(const AkyState& state, const ArchiveEntry& entry,
                     bool highlighted);

// The name to give an archiver for this entry: the stored name, or the name
// read back from the display line when the listing had none.
std::string memberNameOf(const ArchiveEntry& entry);

// The extension of a kind with its dot (".zip"), as the profile holds it.
std::string kindExtension(const AkyState& state, ArchiveKind kind);

// The list window's highlight: the entry c and the window row r it sits on.
// The moves change only these two; placeWindow then keeps the window inside
// the list and returns the entry shown on window row 1.
struct Highlight {
  int entry = 1;
  int row = 1;
};
int placeWindow(Highlight& h, int visibleRows, int entryCount);
void moveUp(Highlight& h);
void moveDown(Highlight& h, int entryCount);
void pageUp(Highlight& h, int listRows);
void pageDown(Highlight& h, int listRows, int entryCount);

// One spell-out key (a printable character, or Backspace with letters
// spelled): updates prefix and moves h to the first entry at or after it
// whose line starts with the prefix, wrapping to the top. Without a match
// the prefix is emptied and false returned (the caller beeps).
bool spellOut(const EntryTable& table, std::string& prefix, KeyCode key,
              Highlight& h);

// Runs the list until a key ends it; current is moved with the highlight.
void runEntryListLoop(AkyState& state, int& current);
void showHelpScreen(AkyState& state);

extern const char subdirectoryMessage[];
