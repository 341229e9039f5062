// The screen as a grid of PC text cells, the palette, coded writing, cursor
// shapes and key codes. All drawing goes into the grid; the backend shows it
// whenever the program waits for a key (or calls updateScreen).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/keys.h"

constexpr uint16_t font8x8Flag = 0x100;

struct ScreenState {
  uint16_t videoMode = 3;
  uint8_t videoPage = 0;
  uint16_t screenColumns = 80;
  uint16_t screenRows = 25;
  uint16_t videoSegment = 0xB800;
  uint8_t displayType = 4;  // 0 mono, 1 CGA, 2 MCGA, 3 EGA, 4 VGA, 5 PGA
  bool checkSnow = false;
};

using ColourPalette = std::array<uint8_t, 23>;
using HighlightSet = std::array<uint8_t, 4>;

enum class PaletteVariant { colour, mono, blackAndWhite };
const ColourPalette& builtInPalette(PaletteVariant variant);

// Starts the console on a backend (the terminal, or the in-memory console in
// tests) and fills ScreenState from it. The console keeps the backend until
// shutdownConsole or exitProgram.
void initConsole(ConsoleBackend& backend);
// Gives the terminal back (normal mode, visible cursor) without ending.
void shutdownConsole();
// Restores the terminal and ends the program with code.
[[noreturn]] void exitProgram(int code);
bool consoleActive();
ConsoleBackend& consoleBackend();

const ScreenState& screenState();
inline int screenRows() { return screenState().screenRows; }
inline int screenColumns() { return screenState().screenColumns; }

ColourPalette& colourPalette();
const HighlightSet& highlightSet();
void useStandardHighlights();
void useKeyBarHighlights();
void useChoiceHighlights();
void usePanelHighlights();

// Cell writers. Row and column count from 1; text that runs past a row's
// end continues on the next row; anything outside the grid is dropped.
void writeAt(std::string_view text, int row, int column, uint8_t attribute);
void writeCoded(std::string_view text, int row, int column,
                const HighlightSet& set);
inline void writeCoded(std::string_view text, int row, int column) {
  writeCoded(text, row, column, highlightSet());
}
std::string readAt(int count, int row, int column);
Cell cellAt(int row, int column);  // a blank in attribute 0 outside the grid
void putCell(int row, int column, Cell cell);

// Copies count cells between the grid and ordinary memory; the grid side is
// given by row and column and runs on across rows. Cells outside the grid
// are skipped on writes and read as blanks in attribute 0.
void cellsToMemory(int row, int column, Cell* destination, int count);
void cellsFromMemory(const Cell* source, int row, int column, int count);
// Copies count cells from one place of the grid to another, correctly when
// the two runs overlap.
void moveCells(int fromRow, int fromColumn, int toRow, int toColumn, int count);

// Unicode cells. A cell may hold any character instead of a code page
// byte; a wide character (East Asian wide, emoji) takes two cells, the
// second marked wideRightHalf, and zero-width characters (combining marks)
// join the character before them. A wide character is only ever shown
// whole: where a write has replaced one of its halves, the other half shows
// as a blank (the grid keeps it, so that restoring the cells under a box
// brings the character back).

// A cell holding code, with the code page byte of the same glyph in ch.
Cell unicodeCell(char32_t code, uint8_t attribute);
// Joins a zero-width character to the cell's character (a code page cell
// becomes the Unicode cell of its glyph). Beyond maxCellMarks marks are
// dropped; then the result is false.
bool joinMark(Cell& cell, char32_t mark);
inline bool isRightHalf(const Cell& cell) { return cell.code == wideRightHalf; }
// What a cell shows, as UTF-8: its glyph or character and marks; empty for
// the right half of a wide character.
std::string cellText(const Cell& cell);
// What count cells from (row, column) show, as UTF-8 (a lone half of a
// wide character as a blank).
std::string screenText(int count, int row, int column);

// Text laid out into cells the way writeUtf8 writes it, for callers that
// build a row in memory first.
struct CellRun {
  explicit CellRun(uint8_t attribute) : attribute(attribute) {}
  // One byte as its code page glyph.
  void addByte(uint8_t byte);
  // One character by its width: two cells, one, or joined to the character
  // before (a blank stands in for a missing one).
  void addChar(char32_t code);
  // Valid UTF-8 sequences as characters, every other byte as its glyph.
  void addUtf8(std::string_view text);
  std::vector<Cell> cells;
  uint8_t attribute;
};

// Writes UTF-8 text: each valid sequence is one character, every other
// byte its code page glyph in one cell. Returns the cells taken. Runs on
// across rows as writeAt does; a wide character that would be cut at a
// row's end leaves a blank there and starts the next row.
int writeUtf8(std::string_view text, int row, int column, uint8_t attribute);
// The cells writeUtf8 takes for the text on one row.
int utf8Columns(std::string_view text);

void setCursorShape(uint8_t start, uint8_t end);
uint16_t cursorShape();
void normalCursor();
void hideCursor();
void placeCursor(int row, int column);

// Shows the grid on the backend now.
void updateScreen();

// Waits for a key and returns its one-byte key code; the screen is brought
// up to date first.
KeyCode readKeyCode();
// The same key as the keyboard delivers it (0 and the scan code for a key
// without a character).
KeyEvent readKeyEvent();
bool keyWaiting();
// While on, readKeyEvent also delivers text-only keys (isTextOnlyKey): a
// character typed that code page 437 lacks. For a text editor; off again
// when it is done.
void setTextKeys(bool on);
// While on, readKeyEvent also delivers resizeKey when the terminal has
// taken a new size; followTerminalSize then gives the grid that size.
void setResizeKeys(bool on);
// Gives the grid the backend's size (at least the minimum), keeping what
// the cells in both sizes hold; true when the size changed. Only the rows
// and columns of ScreenState follow; the video mode stays as at the start.
bool followTerminalSize();
// Puts one key back: the next readKeyEvent returns it, and keyWaiting is
// true until then. For a loop that looks for one key (Esc) among others
// typed ahead.
void unreadKey(KeyEvent key);

// The heap budget that stands for DOS's largest free block; boxes and page
// caches size themselves by it. Unlimited unless a test sets it.
std::size_t largestFreeBlock();
void setMemoryBudget(std::size_t bytes);
