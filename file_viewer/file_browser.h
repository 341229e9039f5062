// The file browser: the viewer's window over the page cache (page_cache.h),
// the view's state and what a line is.
//
// The other pieces of the viewer are free functions over a FileBrowser:
// drawing (render.h), moving the view (navigation.h), search (search.h),
// blocks, markers and printing (blocks.h) and the command loop (viewer.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "file_viewer/commands.h"
#include "file_viewer/page_cache.h"
#include "console/line_scan.h"
#include "console/unicode.h"
#include "file_viewer/window_kit.h"

// Option flags of FileBrowser::options.
constexpr uint16_t optHex = 1;
constexpr uint16_t optExpandTabs = 2;
constexpr uint16_t optStripHigh = 4;

// FileBrowser::workingState: whether "Working..." is on the status line.
constexpr uint8_t workingIdle = 0;
constexpr uint8_t workingArmed = 1;
constexpr uint8_t workingShown = 0xFF;

// A file offset with the number of the line that starts there.
struct PositionMark {
  int64_t offset = 0;
  int64_t line = 0;
};

// Screen columns of one character of the UTF-8 view (ch from
// charAtCursor): a byte outside valid UTF-8 takes one, a character its
// width, except that a zero-width one with no character before it on its
// line (at the line's start or after a tab) stands on a blank of its own.
inline int viewColumns(const Utf8Char& ch, bool afterCharacter) {
  if (ch.length <= 1) return 1;
  const int columns = charColumns(ch.code);
  return columns == 0 && !afterCharacter ? 1 : columns;
}

class FileBrowser : public CommandWindow, public PageCache {
 public:
  // The window covers columns x1..x2 and rows y1..y2. The cache takes as
  // many pages as budget bytes pay for, within the largest free block (at
  // most 500); with room for fewer than two pages initStatus is
  // errInsufficientMemory.
  FileBrowser(int x1, int y1, int x2, int y2, CommandProcessor& processor,
              int64_t budget);
  ~FileBrowser() override;

  // Hooks installed by the program. promptForSearch(helpNumber, prompt,
  // maxLength, text, utf8) edits text and returns true when it was accepted;
  // drawStatusLine redraws the status line (it shows "Working..." while
  // workingState is not idle).
  std::function<bool(int, std::string_view, int, std::string&, bool)>
      promptForSearch;
  std::function<void()> drawStatusLine;

  // A page read arms "Working..."; a failed one is reported as "Error
  // reading file".
  void pagesRequested() override;
  void pageReadFailed(int code) override;
  // Drawing, in render.cpp: every row of the window from topPos (records
  // bottomPos), and one row at screen row `row` from the cursor.
  void drawContents() override;
  virtual void drawLine(int row);
  uint8_t clearAttribute() const override;

  // While the file still arrives: the line counts are void once it grows.
  void fileGrew() override;
  // Waits for more input while the window is not full, drawing what
  // arrives; a waiting key ends the wait.
  void followArrivals();
  // Takes in the whole input, showing "Working..."; false when a waiting
  // key stopped it first (the key is left to be read).
  bool takeAllArrivals();

  // Opens the file read-only and starts browsing it at the top. Errors go
  // through reportError: "Unable to open file" with the system's error
  // code, "File is empty" with codeFileEmpty. Returns true on success.
  bool openFile(const std::string& name);

  // The cursor.
  void resetCursor();     // on topPos (hex mode: its row start)
  void cursorToBottom();  // on bottomPos, the same way
  // Lines (hex rows in hex mode). The cursor stands at a line start.
  void nextLine();
  void prevLine();
  // Display width of the line at the cursor; 40 or 75 in hex mode.
  int64_t lineWidth();
  // Display column reached after the first n bytes of the top line.
  int64_t displayColumn(int64_t n);
  // The masked bytes of [from, to), at most capacity of them; returns how
  // many were stored.
  std::size_t copyRange(int64_t from, int64_t to, uint8_t* buffer,
                        std::size_t capacity);

  // The character at the cursor in the UTF-8 view, read across a page
  // boundary when it must be: a valid sequence (length 1-4), or length 0
  // for a byte that is not part of one and shows as its code page glyph.
  // The cursor stays where it was (fetched).
  Utf8Char charAtCursor();

  bool hexMode() const { return (options & optHex) != 0; }
  bool narrowHex() const { return viewWidth <= 50 && lastPos < 524280; }
  int hexRowSize() const { return narrowHex() ? 8 : 16; }
  int64_t hexRowStart(int64_t p) const { return p - p % hexRowSize(); }
  int64_t hexRowNumber(int64_t p) const { return p / hexRowSize() + 1; }

  // Arms "Working..." or, when armed already or now is true, shows it.
  void armWorking(bool now);
  // Recomputes byteMask from options.
  void updateByteMask() { byteMask = (options & optStripHigh) ? 0x7F : 0xFF; }
  // All markers unset, both block ends (0, 0), no search hit, byteMask
  // from options.
  void resetMarks();

  // True for a masked byte that ends a line (CR, or LF under LineEnds::any).
  bool isLineEndByte(uint8_t masked) const {
    return masked == 13 || (masked == 10 && lineEnds == LineEnds::any);
  }

  // --- what the cache shows ---
  uint16_t options = optExpandTabs;
  uint8_t workingState = workingIdle;
  // The line rule (line_scan.h); with optStripHigh, 0x8D and 0x8A act as
  // CR and LF under both rules.
  LineEnds lineEnds = LineEnds::any;

  // The text view: each valid UTF-8 sequence one character on the screen
  // (true), or every byte its code page 437 glyph (false). Hex mode shows
  // code page glyphs either way.
  bool utf8View = false;

  // --- the view (navigation.h) ---
  int viewWidth = 0;
  int colOffset = 0;
  int maxColOffset = 999;
  int64_t topPos = 0;
  int64_t topLine = 0;
  int64_t bottomPos = 0;
  int64_t totalLines = 0;       // 0 = not yet counted
  int64_t otherTotalLines = 0;  // the count of the other mode

  // --- search (search.h) ---
  int64_t matchPos = -1;
  std::string searchString;

  // --- blocks and markers (blocks.h) ---
  std::array<PositionMark, 10> markers;  // offset -1 = unset
  PositionMark blockBegin;
  PositionMark blockEnd;
  bool blockShown = false;
  uint8_t printerNumber = 1;

 private:
  int64_t utf8LineWidth();
  void reportArrivalError();
  bool arrivalErrorShown_ = false;
};
