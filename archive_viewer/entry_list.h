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

// Where the list box and the full-name line go on a screen of the given
// size. At 80 columns and 24 or 25 rows that is the box of the start-up
// geometry in state; a larger screen adds its extra rows to the box's
// (the margins of the 25-row screen kept) and its extra columns to the
// name field. In host mode the box keeps its panel's columns and takes the
// terminal's rows.
struct ListGeometry {
  int top = 0, left = 0, width = 0, rows = 0, height = 0;
  int shift = 0;  // columnShift: 2, or 1 in host mode
  int extra = 0;  // columns the name field has beyond its 12
  // The full-name line: outside host mode the row below the box's shadow
  // (the screen's last but one from 25 rows, its last at 24), over the
  // columns of the box's frame; in host mode the bottom row of the other panel's half,
  // which the host's own panel takes on its screen and aky never draws.
  int nameRow = 0, nameLeft = 0, nameWidth = 0;
  // Cells between the box's left frame and its right frame, from L+2.
  int rowCells() const { return width - 3; }
};
ListGeometry listGeometryOf(const AkyState& state, int screenRows,
                            int screenColumns);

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
// spelled): updates prefix (folded characters, at most 12) and moves h to
// the first entry at or after it whose name field starts with the prefix
// without regard to case, wrapping to the top. Without a match the prefix
// is emptied and false returned (the caller beeps).
bool spellOut(const EntryTable& table, std::u32string& prefix, char32_t key,
              Highlight& h);

// The list screen: opens the list box, runs the list until a key ends it
// (state.lastKey) and does what that key asks for.
void showEntryList(AkyState& state);

// Runs the list until a key ends it; current is moved with the highlight.
void runEntryListLoop(AkyState& state, int& current);
void showHelpScreen();
