// The file browser's core: the file opened read-only, a pool of 4096-byte
// page buffers with least-recently-used replacement, one byte cursor that
// walks the file forwards and backwards, and what a line is.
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
#include "console/line_scan.h"
#include "file_viewer/window_kit.h"

constexpr int pageSize = 4096;
constexpr int maxPageCount = 500;
// What one cached page costs against the memory budget: its buffer and its
// table entry.
constexpr int pageCost = pageSize + 10;

// Option flags of FileBrowser::options.
constexpr uint16_t optHex = 1;
constexpr uint16_t optExpandTabs = 2;
constexpr uint16_t optStripHigh = 4;

// FileBrowser::workingState: whether "Working..." is on the status line.
constexpr uint8_t workingIdle = 0;
constexpr uint8_t workingArmed = 1;
constexpr uint8_t workingShown = 0xFF;

constexpr int codeFileEmpty = 1000;
// Code of a page read that delivered fewer bytes than the file had when it
// was opened (the file shrank).
constexpr int codeShortRead = 100;

// A file offset with the number of the line that starts there.
struct PositionMark {
  int64_t offset = 0;
  int64_t line = 0;
};

constexpr uint64_t emptyPage = UINT64_MAX;

struct PageSlot {
  uint64_t pageNumber = emptyPage;  // file offset div pageSize
  uint16_t bytesValid = 0;
  uint16_t useStamp = 0;      // lruCounter at the last use; 0 = never used
  uint8_t* buffer = nullptr;  // pageSize bytes, unmasked file bytes
};

// Thrown by a failed page read while a RecoveryPoint is in force; the
// command in progress is abandoned where the point was set.
struct PageReadFailure {};

class FileBrowser : public CommandWindow {
 public:
  // The window covers columns x1..x2 and rows y1..y2. The cache takes as
  // many pages as budget bytes pay for (at most 500); with room for fewer
  // than two pages initStatus is errInsufficientMemory.
  FileBrowser(int x1, int y1, int x2, int y2, CommandProcessor& processor,
              int64_t budget);
  ~FileBrowser() override;

  int initStatus = 0;

  // Hooks installed by the program. promptForSearch(helpNumber, prompt,
  // maxLength, text) edits text and returns true when it was accepted;
  // drawStatusLine redraws the status line (it shows "Working..." while
  // workingState is not idle).
  std::function<bool(int, std::string_view, int, std::string&)> promptForSearch;
  std::function<void()> drawStatusLine;

  // Called after each page read; does nothing here.
  virtual void pageLoaded(const uint8_t* buffer, int count);
  // Drawing, in render.cpp: every row of the window from topPos (records
  // bottomPos), and one row at screen row `row` from the cursor.
  void drawContents() override;
  virtual void drawLine(int row);
  uint8_t clearAttribute() const override;

  // Opens the file read-only and starts browsing it at the top. Errors go
  // through reportError: "Unable to open file" with the system's error
  // code, "File is empty" with codeFileEmpty. Returns true on success.
  bool openFile(const std::string& name);
  void closeFile();
  bool fileIsOpen() const { return fd_ >= 0; }

  // The cursor.
  void resetCursor();            // on topPos (hex mode: its row start)
  void cursorToBottom();         // on bottomPos, the same way
  void seekCursor(int64_t pos);  // on pos, nothing read yet
  void fetchByte() {
    uint64_t i = static_cast<uint64_t>(curPos - bufBase_);
    if (i >= static_cast<uint64_t>(bufLen_)) loadPage();
    curByte = buf_[curPos - bufBase_] & byteMask;
  }
  // The byte at the cursor as stored in the file; valid after fetchByte.
  uint8_t rawByte() const { return buf_[curPos - bufBase_]; }
  void stepForward() { ++curPos; }
  void stepBack() { --curPos; }
  // The bytes from the cursor to the end of its page (loaded if needed),
  // unmasked; empty past the end of the file. For scans that want whole
  // runs of bytes; move on with skipForward.
  const uint8_t* bytesAhead(std::size_t& count);
  void skipForward(int64_t n) { curPos += n; }
  // Holes of a sparse file read as zeros and hold no line end, so long
  // scans step over them instead of reading them. When the cursor lies in
  // a hole, skipHoleAhead moves it to the next written byte (or past the
  // end) and skipHoleBack to the last written byte before the hole (or -1);
  // both return false and leave the cursor alone otherwise. Meant to be
  // called after a run of zero bytes.
  bool skipHoleAhead();
  bool skipHoleBack();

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

  // --- the cache ---
  std::vector<PageSlot> pageTable;
  int pageCount = 0;
  uint16_t lruCounter = 0;
  std::string fileName;  // as opened
  int64_t lastPos = -1;  // offset of the last byte: file size - 1
  uint16_t options = optExpandTabs;
  uint8_t byteMask = 0xFF;
  uint8_t workingState = workingIdle;
  // Number of recovery points in force (see RecoveryPoint); a failed page
  // read throws PageReadFailure while it is not 0.
  int recoveryPoint = 0;
  // The line rule (line_scan.h); with optStripHigh, 0x8D and 0x8A act as
  // CR and LF under both rules.
  LineEnds lineEnds = LineEnds::any;
  // Pages read ahead in one call when a scan runs forward through the
  // file; 1 turns read-ahead off. Only used with a large cache.
  int readAheadPages = 64;

  // --- the cursor ---
  int64_t curPos = 0;
  uint8_t curByte = 0;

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
  void loadPage();
  int choosePage(uint64_t page, bool& hit);
  void stampSlot(PageSlot& slot, uint64_t page);
  void assignSlot(int index, uint64_t page);
  bool readPages(int firstSlot, uint64_t page);
  void failRead(int code);
  void scanForward();
  void scanBack();

  int fd_ = -1;
  std::unique_ptr<uint8_t[]> buffers_;
  // The current buffer: buf_[0] holds the byte at offset bufBase_; bufLen_
  // bytes are valid. bufLen_ 0 means "look the page up on the next read".
  const uint8_t* buf_ = nullptr;
  int64_t bufBase_ = 0;
  int bufLen_ = 0;
  uint64_t lastMissPage_ = emptyPage;
  // Which slot holds which page, so that a hit costs no scan of the table.
  std::unordered_map<uint64_t, int> slotOfPage_;
  // Room for ordering the slots by stamp when pages are read ahead.
  std::vector<std::pair<uint16_t, int>> slotOrder_;
  bool readFailed_ = false;
  // After a run of zeros that turned out to be written bytes, the next
  // runs are not asked about (one system call per page would be too many).
  int zeroRunsToIgnore_ = 0;
};

// Sets a recovery point for its lifetime: a failed page read inside throws
// PageReadFailure, which the code that set the point catches.
class RecoveryPoint {
 public:
  explicit RecoveryPoint(FileBrowser& browser) : browser_(browser) {
    ++browser_.recoveryPoint;
  }
  ~RecoveryPoint() { --browser_.recoveryPoint; }
  RecoveryPoint(const RecoveryPoint&) = delete;
  RecoveryPoint& operator=(const RecoveryPoint&) = delete;

 private:
  FileBrowser& browser_;
};
