// The entry list screen: the box over the archive's members, the highlight
// and its moves, tags, the spell-out search and the help screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive_viewer/aky_state.h"

// What decides the colour of an entry's row, tested in this order.
enum class EntryClass { tagged, subdirectory, innerArchive, plainFile };

EntryClass entryClassOf(const ArchiveEntry& entry);
uint8_t rowAttribute(const AkyState& state, const ArchiveEntry& entry,
                     bool highlighted);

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

// The list screen: opens the list box, runs the list until a key ends it
// (state.lastKey) and does what that key asks for.
void showEntryList(AkyState& state);

// Runs the list until a key ends it; current is moved with the highlight.
void runEntryListLoop(AkyState& state, int& current);
void showHelpScreen();
