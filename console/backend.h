// The narrow interface between the console toolkit and whatever shows the
// cells and delivers the keys: a real terminal or the in-memory console
// used by tests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// The code of the right half of a wide character: the cell before holds
// the character itself.
constexpr char32_t wideRightHalf = 0xFFFFFFFF;
// Combining marks one cell can carry after its character.
constexpr int maxCellMarks = 3;

// One screen cell. A code page 437 cell (code 0) shows the glyph of ch. A
// Unicode cell (code set) shows that character with the marks joined to
// it; its ch is the code page byte with the same glyph, else '?', for
// readers of plain cells. A wide character takes its cell and the next one,
// whose code is wideRightHalf.
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  char32_t code = 0;
  std::array<char32_t, maxCellMarks> marks{};
  bool operator==(const Cell&) const = default;
};

// A key as the PC keyboard delivers it: an ordinary key has its character
// code in ch and scan 0; a key without a character has ch 0 and its scan
// code in scan. text is the Unicode character the key typed, 0 for keys
// that type none (control keys, Alt with a key, cursor and function keys).
// A typed character that code page 437 lacks has ch 0 and scan 0: only a
// reader that edits text asks for such keys (see isTextOnlyKey).
struct KeyEvent {
  uint8_t ch = 0;
  uint8_t scan = 0;
  char32_t text = 0;
  bool operator==(const KeyEvent&) const = default;
};

// The smallest terminal the full-screen programs run on; every layout is
// computed from the screen's rows, and at 24 rows it still fits.
constexpr int minimumColumns = 80, minimumRows = 24;

// How the terminal can show attributes.
enum class ColourSupport { colour, blackAndWhite, mono };

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;

  virtual int rows() const = 0;
  virtual int columns() const = 0;
  virtual ColourSupport colourSupport() const = 0;

  // Shows the grid (rows x columns cells, row-major). The backend sends only
  // what changed since the last call. cursorVisible false hides the cursor.
  virtual void show(const Cell* grid, int rows, int columns, int cursorRow,
                    int cursorColumn, bool cursorVisible) = 0;

  // True when a key can be read without waiting.
  virtual bool keyWaiting() = 0;
  // Waits for the next key.
  virtual KeyEvent readKey() = 0;
  // Whether text-only keys (isTextOnlyKey) are delivered; while off, the
  // backend drops them as they arrive, so that readers of key codes never
  // wait on one. Off at the start.
  virtual void setTextKeys(bool on) { (void)on; }
  // While on, a terminal that takes a new size of at least minimumColumns x
  // minimumRows changes rows() and columns() to it and delivers resizeKey
  // (also at once, when the size has changed while off). Off at the start:
  // the grid keeps its size and a smaller terminal shows a notice.
  virtual void setResizeKeys(bool on) { (void)on; }

  virtual void tone(int frequency, int milliseconds) = 0;

  // Hands the terminal back in its normal mode (a child program runs, or the
  // program ends) and takes it again.
  virtual void suspend() = 0;
  virtual void resume() = 0;
};

// True when fd is a terminal.
bool isTerminal(int fd);

// The real terminal on standard input and output. Returns null and fills
// error (one line) when there is no usable terminal: none at all, one that
// cannot place the cursor, or one smaller than minimumColumns x minimumRows.
std::unique_ptr<ConsoleBackend> makeTerminalBackend(std::string* error);
