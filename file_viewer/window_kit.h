// The viewer's small window layer: a command window over a screen
// rectangle, the command processor that turns key sequences into command
// codes, the error state, a one-line editor, window scrolling, attribute
// choice and the national upper-case table.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "console/boxes.h"
#include "file_viewer/commands.h"

// Error code recorded when a window cannot be shown for lack of memory.
constexpr int errInsufficientMemory = 8;

// True on the black-and-white and monochrome text modes (0, 2 and 7), where
// the monochrome attribute of each pair is used. Looked at on every call.
bool monoAttributes();
// The colour or the monochrome attribute, by monoAttributes().
uint8_t chooseAttribute(uint8_t colour, uint8_t mono);

// Upper case as the country information gives it for code page 437: a-z to
// A-Z, the accented letters 128-165 to their capitals (some to plain
// capitals, as DOS does: é to E), every other byte unchanged. The table is
// the toolkit's countryUpperCase (console/cp437.h).
const std::array<uint8_t, 256>& upperCaseTable();
inline uint8_t nationalUpper(uint8_t c) { return upperCaseTable()[c]; }

// Maps key sequences of one or two keys to command codes. A sequence is a
// byte string: an ordinary key is its character, a key without a character
// is 0 followed by its scan code (Ctrl-Break is 0, 0). When the first key of
// a two-key sequence is typed, the second key is read too; a letter there
// counts as its control code (so Ctrl-K B, Ctrl-K b and Ctrl-K Ctrl-B are the
// same) and a digit stays a digit.
class CommandProcessor {
 public:
  // Adds a sequence, or gives an existing one the new code.
  void addCommand(std::string_view keys, int code);
  // Convenience for a key without a character.
  void addScanCommand(uint8_t scan, int code) {
    addCommand(std::string{'\0', static_cast<char>(scan)}, code);
  }
  // The code of a sequence, or CmdNone.
  int codeOf(std::string_view keys) const;
  // Reads keys until they form a sequence (one key, or a prefix key and one
  // more) and returns its code; CmdNone when the table does not hold it.
  int readCommand();

 private:
  static std::string normalise(std::string_view keys);
  std::map<std::string, int, std::less<>> table_;
  std::set<std::string, std::less<>> prefixes_;
};

// A window without a frame over a screen rectangle. draw() keeps what lies
// beneath the first time, clears the rectangle and calls drawContents();
// erase() puts the covered screen back. It also holds the window's error
// state and the last command read.
class CommandWindow {
 public:
  CommandWindow(int x1, int y1, int x2, int y2, CommandProcessor& processor);
  virtual ~CommandWindow();
  CommandWindow(const CommandWindow&) = delete;
  CommandWindow& operator=(const CommandWindow&) = delete;

  // Fills the cleared window. Called by draw().
  virtual void drawContents() = 0;
  // The attribute the window is cleared with.
  virtual uint8_t clearAttribute() const { return chooseAttribute(0x1B, 0x07); }

  // Returns false (with error 8, "Insufficient memory") when the screen
  // beneath cannot be saved; nothing is drawn then.
  bool draw();
  void erase();
  bool isOnScreen() const { return saved_.has_value(); }

  // Moves the window's rows up (the top row is lost, the bottom row keeps
  // its old cells) or down by one row.
  void scrollUp();
  void scrollDown();

  // Reads the next command into lastCommand and returns it.
  int readCommand();

  // Error state. reportError records the code, has the error hook show the
  // message unless the code is a multiple of 10000, and then forgets codes
  // that only inform (multiples of 10000 and 10000..39999).
  void reportError(int code, std::string_view message);
  int peekError() const { return lastError_; }
  int takeError() {
    int e = lastError_;
    lastError_ = 0;
    return e;
  }
  void clearError() { lastError_ = 0; }

  int x1, y1, x2, y2;  // the rectangle, screen rows and columns from 1
  int height() const { return y2 - y1 + 1; }
  int width() const { return x2 - x1 + 1; }
  CommandProcessor& commands;
  int lastCommand = CmdNone;
  // Shows an error message; installed by the program (code, message).
  std::function<void(int, std::string_view)> errorHook;

 private:
  BoxSave saved_;
  int lastError_ = 0;
};

// Edits text in place on one screen row: the field is width cells from
// (row, column) in attribute; the text holds at most maxLength characters.
// Typing inserts at the cursor; Left, Right, Home, End, Backspace and Del
// work as usual, Ctrl-End deletes to the end and Ctrl-Y empties the field
// (console/line_editor.h). Enter accepts (CmdAccept); Esc gives CmdQuit and
// leaves text as it was before the edit.
// With utf8 the text is UTF-8 and edited by characters: maxLength counts
// characters, the cursor and the field count their columns (a wide
// character takes two), Backspace and Del remove a whole character, and
// typed characters that code page 437 lacks are taken too. A byte that is
// not part of a valid sequence counts as one character of one column.
int editLine(std::string& text, int row, int column, int width, int maxLength,
             uint8_t attribute, bool utf8 = false);

// Asks the keyboard whether a key waits at most every few milliseconds, so
// that loops over millions of lines or bytes can call it each time round.
// The clock is looked at every callsPerLook calls (a power of two): loops
// over a page or less leave the default, loops over large blocks look on
// every call.
class KeyPoll {
 public:
  explicit KeyPoll(unsigned callsPerLook = 64) : lookMask_(callsPerLook - 1) {}
  bool keyWaiting();

 private:
  unsigned lookMask_;
  unsigned calls_ = 0;
  std::chrono::steady_clock::time_point next_{};
};
