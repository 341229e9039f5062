#include "file_viewer/file_browser.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "console/line_scan.h"
#include "console/screen.h"

namespace {

// The budget the cache may spend: what was asked for, within the largest
// free block less a reserve.
int64_t cacheBudget(int64_t budget) {
  std::size_t free = largestFreeBlock();
  int64_t available =
      free > 8096 ? static_cast<int64_t>(std::min<std::size_t>(
                        free - 8096, std::numeric_limits<int64_t>::max()))
                  : 0;
  return std::min(budget, available);
}

}  // namespace

FileBrowser::FileBrowser(int x1, int y1, int x2, int y2,
                         CommandProcessor& processor, int64_t budget)
    : CommandWindow(x1, y1, x2, y2, processor), PageCache(cacheBudget(budget)) {
  viewWidth = width();
  lineEnds = lineEndsFromEnvironment();
  for (auto& m : markers) m = {-1, 0};
  updateByteMask();
}

// The cache's answer to too small a budget is the window kit's.
static_assert(cacheNoRoom == errInsufficientMemory);

FileBrowser::~FileBrowser() = default;

void FileBrowser::pagesRequested() { armWorking(false); }

void FileBrowser::pageReadFailed(int code) {
  reportError(code, "Error reading file");
}

void FileBrowser::resetMarks() {
  for (auto& m : markers) m = {-1, 0};
  blockBegin = {0, 0};
  blockEnd = {0, 0};
  matchPos = -1;
  updateByteMask();
}

bool FileBrowser::openFile(const std::string& name) {
  closeFile();
  lastPos = 0;
  topPos = bottomPos = matchPos = 0;
  topLine = totalLines = otherTotalLines = 0;
  colOffset = 0;
  for (auto& m : markers) m = {0, 0};
  blockBegin = blockEnd = {0, 0};
  lruCounter = 0;
  workingState = workingIdle;
  blockShown = false;
  resetMarks();
  arrivalErrorShown_ = false;

  switch (const int code = openPages(name)) {
    case 0:
      break;
    case codeFileEmpty:
      reportError(code, "File is empty");
      return false;
    default:
      reportError(code, "Unable to open file");
      return false;
  }
  topLine = 1;
  return true;
}

// --- a file that still arrives ---

void FileBrowser::fileGrew() {
  totalLines = 0;
  otherTotalLines = 0;
}

void FileBrowser::reportArrivalError() {
  const int code = source->arrivalError();
  if (code == 0 || arrivalErrorShown_) return;
  arrivalErrorShown_ = true;
  // Informs only: what did arrive stays viewable.
  reportError(10000 + code, "Error reading file");
}

void FileBrowser::followArrivals() {
  // What is there shows before the wait.
  if (stillArriving() && isOnScreen()) updateScreen();
  // A page beyond the start of the bottom row keeps that row and the next
  // page-down step supplied, without reading an endless input for ever;
  // nor does an endless line without a line end take more than a bounded
  // run beyond the top.
  constexpr int64_t lineRun = 64 * pageSize;
  while (stillArriving() &&
         lastPos < std::min(bottomPos, topPos + lineRun) + pageSize &&
         !keyWaiting()) {
    if (takeArrivals(bottomPos + 16 * pageSize, true) && isOnScreen()) {
      drawContents();
      // Its page reads may have shown "Working..."; the wait is over.
      workingState = workingIdle;
      if (drawStatusLine) drawStatusLine();
      updateScreen();
    }
  }
  reportArrivalError();
}

bool FileBrowser::takeAllArrivals() {
  if (!stillArriving()) return true;
  armWorking(true);
  while (stillArriving()) {
    if (!takeArrivals(std::numeric_limits<int64_t>::max(), true) &&
        stillArriving())
      break;
    if (keyWaiting()) break;
  }
  reportArrivalError();
  return !stillArriving();
}

void FileBrowser::resetCursor() {
  curPos = hexMode() ? hexRowStart(topPos) : topPos;
  bufLen_ = 0;
}

void FileBrowser::cursorToBottom() {
  curPos = hexMode() ? hexRowStart(bottomPos) : bottomPos;
  bufLen_ = 0;
}

namespace {

bool allZero(const uint8_t* p, std::size_t n) {
  return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

}  // namespace

// --- lines ---

void FileBrowser::nextLine() {
  if (hexMode()) {
    curPos += hexRowSize();
    if (curPos > lastPos) curPos = lastPos + 1;
    fetchByte();
    return;
  }
  const LineEndSet set{byteMask, lineEnds == LineEnds::any};
  while (curPos <= lastPos) {
    std::size_t n = 0;
    const uint8_t* p = bytesAhead(n);
    if (p == nullptr) {  // a failed read without a recovery point
      curPos = lastPos + 1;
      break;
    }
    std::size_t e = findLineEnd(p, n, set);
    curPos += static_cast<int64_t>(e);
    if (e < n) {
      uint8_t end = p[e] & byteMask;
      stepForward();
      if (end == 13) {
        fetchByte();
        if (curByte == 10) stepForward();
      }
      return;
    }
    if (allZero(p, n)) skipHoleAhead();
  }
  curPos = lastPos + 1;
}

void FileBrowser::prevLine() {
  if (hexMode()) {
    curPos = std::max<int64_t>(0, curPos - hexRowSize());
    fetchByte();
    return;
  }
  if (curPos <= 0) return;
  stepBack();
  fetchByte();
  bool loneLineFeed = false;
  if (curByte == 10) {
    if (lineEnds == LineEnds::any && curPos > 0) {
      // A lone LF ends a line by itself: only a CR before it belongs to
      // the same line end.
      stepBack();
      fetchByte();
      if (curByte != 13) loneLineFeed = true;
      stepForward();
      fetchByte();
    }
    stepBack();
    fetchByte();
  }
  if (!loneLineFeed) {
    if (curPos <= 0) {
      curPos = 0;
      return;
    }
    if (curByte == 13) {
      stepBack();
      fetchByte();
    }
  }
  const LineEndSet set{byteMask, lineEnds == LineEnds::any};
  // Scan back from the cursor, one page buffer at a time.
  for (;;) {
    if (curPos < 0) break;
    fetchByte();
    if (readFailed_) {
      curPos = -1;
      break;
    }
    int64_t at = curPos - bufBase_;  // the cursor's index in the buffer
    std::ptrdiff_t q =
        findLineEndBack(buf_, static_cast<std::size_t>(at + 1), set);
    if (q >= 0) {
      curPos = bufBase_ + q;
      uint8_t end = buf_[q] & byteMask;
      stepForward();
      if (end == 13) {
        fetchByte();
        if (curByte == 10) stepForward();
      }
      return;
    }
    const bool zeros = allZero(buf_, static_cast<std::size_t>(at + 1));
    curPos = bufBase_ - 1;
    if (zeros && curPos >= 0) skipHoleBack();
  }
  curPos = 0;
}

Utf8Char FileBrowser::charAtCursor() {
  fetchByte();
  // With bit 7 stripped every byte is below 0x80 and ends here; past it
  // the masked and the raw bytes are the same.
  if (curByte < 0x80) return Utf8Char{curByte, 1, false};
  const int64_t at = curPos - bufBase_;
  if (at + 4 <= bufLen_) return decodeUtf8(buf_ + at, 4);
  // Near the end of the page (or of the file): gather the bytes one by one.
  uint8_t bytes[4];
  std::size_t count = 0;
  const int64_t start = curPos;
  while (count < 4 && curPos <= lastPos) {
    fetchByte();
    bytes[count++] = curByte;
    stepForward();
  }
  curPos = start;
  fetchByte();
  return decodeUtf8(bytes, count);
}

int64_t FileBrowser::utf8LineWidth() {
  const LineEndSet set{byteMask, lineEnds == LineEnds::any};
  const bool tabs = (options & optExpandTabs) != 0;
  int64_t count = 0;
  bool after = false;  // a character stands before on the line
  while (curPos <= lastPos) {
    std::size_t n = 0;
    const uint8_t* p = bytesAhead(n);
    if (p == nullptr) break;
    const std::size_t e = findLineEnd(p, n, set);
    std::size_t i = 0;
    bool acrossPages = false;
    while (i < e) {
      const uint8_t byte = p[i] & byteMask;
      if (byte < 0x80) {
        if (byte == 9 && tabs) {
          count = (count + 8) & ~int64_t{7};
          after = false;
        } else {
          ++count;
          after = true;
        }
        ++i;
        continue;
      }
      Utf8Char ch = decodeUtf8(p + i, n - i);
      if (ch.truncated) {
        // The sequence goes on in the next page.
        curPos += static_cast<int64_t>(i);
        ch = charAtCursor();
        count += viewColumns(ch, after);
        after = true;
        curPos += std::max(ch.length, 1);
        acrossPages = true;
        break;
      }
      count += viewColumns(ch, after);
      after = true;
      i += static_cast<std::size_t>(std::max(ch.length, 1));
    }
    if (acrossPages) continue;
    curPos += static_cast<int64_t>(e);
    if (e < n) break;
    if (allZero(p, n)) {
      const int64_t from = curPos;
      if (skipHoleAhead()) count += curPos - from;
    }
  }
  if (curPos <= lastPos) fetchByte();
  return count;
}

int64_t FileBrowser::lineWidth() {
  if (hexMode()) return narrowHex() ? 40 : 75;
  if (utf8View) return utf8LineWidth();
  const LineEndSet set{byteMask, lineEnds == LineEnds::any};
  const bool tabs = (options & optExpandTabs) != 0;
  int64_t count = 0;
  while (curPos <= lastPos) {
    std::size_t n = 0;
    const uint8_t* p = bytesAhead(n);
    if (p == nullptr) break;
    std::size_t e = findLineEnd(p, n, set);
    if (!tabs) {
      count += static_cast<int64_t>(e);
    } else {
      // Runs without a TAB count one column a byte.
      for (std::size_t i = 0; i < e;) {
        std::size_t tab = i;
        if (byteMask == 0xFF) {
          const void* t = std::memchr(p + i, 9, e - i);
          tab = t ? static_cast<std::size_t>(static_cast<const uint8_t*>(t) - p)
                  : e;
        } else {  // 0x89 is a TAB too while bit 7 is stripped
          while (tab < e && (p[tab] & byteMask) != 9) ++tab;
        }
        count += static_cast<int64_t>(tab - i);
        if (tab < e) count = (count + 8) & ~int64_t{7};
        i = tab + 1;
      }
    }
    curPos += static_cast<int64_t>(e);
    if (e < n) break;
    if (allZero(p, n)) {
      const int64_t from = curPos;
      if (skipHoleAhead()) count += curPos - from;
    }
  }
  if (curPos <= lastPos) fetchByte();
  return count;
}

int64_t FileBrowser::displayColumn(int64_t n) {
  if (hexMode()) return n;
  if (utf8View) {
    // Whole characters: a sequence that the n bytes reach into counts.
    const bool tabs = (options & optExpandTabs) != 0;
    resetCursor();
    int64_t count = 0;
    bool after = false;
    for (int64_t end = curPos + n; curPos < end && curPos <= lastPos;) {
      const Utf8Char ch = charAtCursor();
      if (ch.length == 1 && ch.code == 9 && tabs) {
        count = (count + 8) & ~int64_t{7};
        after = false;
      } else {
        count += viewColumns(ch, after);
        after = true;
      }
      curPos += std::max(ch.length, 1);
    }
    resetCursor();
    return count;
  }
  if ((options & optExpandTabs) == 0) return n;
  resetCursor();
  int64_t count = 0;
  for (int64_t i = 0; i < n; ++i) {
    fetchByte();
    if (curByte == 9)
      count = (count + 8) & ~int64_t{7};
    else
      ++count;
    stepForward();
  }
  resetCursor();
  return count;
}

std::size_t FileBrowser::copyRange(int64_t from, int64_t to, uint8_t* buffer,
                                   std::size_t capacity) {
  seekCursor(from);
  std::size_t stored = 0;
  while (curPos <= lastPos && curPos < to && stored < capacity) {
    std::size_t n = 0;
    const uint8_t* p = bytesAhead(n);
    if (p == nullptr) break;
    n = std::min<std::size_t>(
        {n, static_cast<std::size_t>(to - curPos), capacity - stored});
    for (std::size_t i = 0; i < n; ++i) buffer[stored + i] = p[i] & byteMask;
    stored += n;
    curPos += static_cast<int64_t>(n);
  }
  return stored;
}

void FileBrowser::armWorking(bool now) {
  if (workingState == workingShown) return;
  if (workingState == workingArmed || now) {
    workingState = workingShown;
    if (drawStatusLine) drawStatusLine();
    if (consoleActive()) updateScreen();
  } else {
    workingState = workingArmed;
  }
}
