#include "file_viewer/page_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "console/line_scan.h"
#include "console/screen.h"

namespace {

// What the cursor reads past the end of the file.
const uint8_t zeroByte = 0;

}  // namespace

FileBrowser::FileBrowser(int x1, int y1, int x2, int y2,
                         CommandProcessor& processor, int64_t budget)
    : CommandWindow(x1, y1, x2, y2, processor) {
  viewWidth = width();
  lineEnds = lineEndsFromEnvironment();
  for (auto& m : markers) m = {-1, 0};
  updateByteMask();

  std::size_t free = largestFreeBlock();
  int64_t available =
      free > 8096 ? static_cast<int64_t>(std::min<std::size_t>(
                        free - 8096, std::numeric_limits<int64_t>::max()))
                  : 0;
  if (available < budget) budget = available;
  int64_t count = std::min<int64_t>(budget / pageCost, maxPageCount);
  if (count < 2) {
    initStatus = errInsufficientMemory;
    return;
  }
  buffers_.reset(new (std::nothrow) uint8_t[count * pageSize]);
  if (!buffers_) {
    initStatus = errInsufficientMemory;
    return;
  }
  pageCount = static_cast<int>(count);
  pageTable.resize(pageCount);
  for (int i = 0; i < pageCount; ++i)
    pageTable[i].buffer =
        buffers_.get() + static_cast<std::size_t>(i) * pageSize;
}

FileBrowser::~FileBrowser() { closeFile(); }

void FileBrowser::pageLoaded(const uint8_t*, int) {}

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
  fileName = name;
  curPos = 0;
  bufLen_ = 0;
  readFailed_ = false;
  lastMissPage_ = emptyPage;

  // Non-blocking so that a FIFO cannot hold the viewer at the open.
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    reportError(errno, "Unable to open file");
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int code = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    reportError(code, "Unable to open file");
    return false;
  }
  int64_t size = 0;
  if (S_ISREG(st.st_mode)) {
    size = st.st_size;
  } else if (S_ISBLK(st.st_mode)) {
    off_t end = ::lseek(fd, 0, SEEK_END);
    size = end > 0 ? end : 0;
  }
  // Pipes, terminals and other character devices have no size and are
  // shown as empty rather than read without end.
  lastPos = size - 1;
  if (lastPos < 0) {
    ::close(fd);
    lastPos = -1;
    reportError(codeFileEmpty, "File is empty");
    return false;
  }
  fd_ = fd;
  topLine = 1;
  for (auto& slot : pageTable) {
    slot.pageNumber = emptyPage;
    slot.bytesValid = 0;
    slot.useStamp = 0;
  }
  slotOfPage_.clear();
  return true;
}

void FileBrowser::closeFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  bufLen_ = 0;
}

void FileBrowser::resetCursor() {
  curPos = hexMode() ? hexRowStart(topPos) : topPos;
  bufLen_ = 0;
}

void FileBrowser::cursorToBottom() {
  curPos = hexMode() ? hexRowStart(bottomPos) : bottomPos;
  bufLen_ = 0;
}

void FileBrowser::seekCursor(int64_t pos) {
  curPos = pos;
  bufLen_ = 0;
}

// --- the cache ---

void FileBrowser::assignSlot(int index, uint64_t page) {
  PageSlot& slot = pageTable[index];
  if (slot.pageNumber == page) return;
  if (slot.pageNumber != emptyPage) slotOfPage_.erase(slot.pageNumber);
  slot.pageNumber = page;
  if (page != emptyPage) slotOfPage_[page] = index;
}

void FileBrowser::stampSlot(PageSlot& slot, uint64_t page) {
  ++lruCounter;
  if (lruCounter == 0xFFFF) {
    lruCounter = 0;
    for (auto& s : pageTable) s.useStamp = 0;
  }
  slot.useStamp = lruCounter;
  assignSlot(static_cast<int>(&slot - pageTable.data()), page);
}

// The slot holding page (hit), or the one to load it into: the smallest
// stamp, the lowest index among equal stamps (empty slots have stamp 0).
int FileBrowser::choosePage(uint64_t page, bool& hit) {
  auto found = slotOfPage_.find(page);
  if (found != slotOfPage_.end()) {
    hit = true;
    return found->second;
  }
  int candidate = 0;
  for (int i = 1; i < pageCount; ++i)
    if (pageTable[i].useStamp < pageTable[candidate].useStamp) candidate = i;
  hit = false;
  return candidate;
}

void FileBrowser::failRead(int code) {
  bufLen_ = 0;
  reportError(code, "Error reading file");
  if (recoveryPoint > 0) throw PageReadFailure{};
  // Without a recovery point the caller only finishes what it draws: from
  // now on the file reads as zero bytes and scans run to its end at once.
  readFailed_ = true;
}

// Reads page into slot firstSlot and, while a scan runs through the file
// (forwards or backwards), the pages next to it in the same direction into
// more slots with the same system call.
bool FileBrowser::readPages(int firstSlot, uint64_t page) {
  armWorking(false);
  constexpr int maxBatch = 64;
  int before = 0, after = 0;  // pages read ahead before and after `page`
  const uint64_t lastPage = static_cast<uint64_t>(lastPos) / pageSize;
  if (readAheadPages > 1 && pageCount >= 64 && lastMissPage_ != emptyPage) {
    const int want = std::min({readAheadPages, pageCount / 4, maxBatch}) - 1;
    if (page == lastMissPage_ + 1) {
      while (after < want && page + after + 1 <= lastPage &&
             slotOfPage_.count(page + after + 1) == 0)
        ++after;
    } else if (page + 1 == lastMissPage_) {
      while (before < want && page >= static_cast<uint64_t>(before) + 1 &&
             slotOfPage_.count(page - before - 1) == 0)
        ++before;
    }
  }
  const int count = 1 + before + after;
  const uint64_t first = page - before;
  int slots[maxBatch];
  slots[before] = firstSlot;
  if (count > 1) {
    // The slots that one choice after another would take: the smallest
    // stamps, lower indexes first among equals.
    auto& order = slotOrder_;
    order.clear();
    for (int i = 0; i < pageCount; ++i)
      if (i != firstSlot) order.emplace_back(pageTable[i].useStamp, i);
    const auto taken = order.begin() + (count - 1);
    std::nth_element(order.begin(), taken, order.end());
    std::sort(order.begin(), taken);
    for (int j = 0, k = 0; j < count; ++j)
      if (j != before) slots[j] = order[k++].second;
  }
  iovec iov[maxBatch];
  for (int j = 0; j < count; ++j) {
    PageSlot& s = pageTable[slots[j]];
    assignSlot(slots[j], emptyPage);  // its bytes are about to change
    s.bytesValid = 0;
    iov[j] = {s.buffer, static_cast<std::size_t>(pageSize)};
  }
  const int64_t offset = static_cast<int64_t>(first) * pageSize;
  ssize_t got;
  do {
    got = ::preadv(fd_, iov, count, offset);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    failRead(errno);
    return false;
  }
  // A page must deliver every byte the file had when it was opened; a
  // shorter read means the file shrank under us.
  int valid = 0;
  for (; valid < count; ++valid) {
    int64_t start = offset + static_cast<int64_t>(valid) * pageSize;
    int64_t expected = std::min<int64_t>(pageSize, lastPos + 1 - start);
    if (got - static_cast<int64_t>(valid) * pageSize < expected) break;
    pageTable[slots[valid]].bytesValid = static_cast<uint16_t>(expected);
  }
  if (valid <= before) {
    failRead(codeShortRead);
    return false;
  }
  for (int j = 0; j < valid; ++j)
    if (j != before) stampSlot(pageTable[slots[j]], first + j);
  lastMissPage_ = before > 0 ? first : first + valid - 1;
  assignSlot(firstSlot, page);
  pageLoaded(pageTable[firstSlot].buffer, pageTable[firstSlot].bytesValid);
  return true;
}

void FileBrowser::loadPage() {
  if (curPos > lastPos || curPos < 0 || readFailed_ || fd_ < 0) {
    buf_ = &zeroByte;
    bufBase_ = curPos;
    bufLen_ = 1;
    return;
  }
  const uint64_t page = static_cast<uint64_t>(curPos) / pageSize;
  bool hit = false;
  int index = choosePage(page, hit);
  if (!hit && !readPages(index, page)) {
    buf_ = &zeroByte;
    bufBase_ = curPos;
    bufLen_ = 1;
    return;
  }
  PageSlot& slot = pageTable[index];
  stampSlot(slot, page);
  buf_ = slot.buffer;
  bufBase_ = static_cast<int64_t>(page) * pageSize;
  bufLen_ = slot.bytesValid;
}

const uint8_t* FileBrowser::bytesAhead(std::size_t& count) {
  if (curPos < 0 || curPos > lastPos) {
    count = 0;
    return nullptr;
  }
  uint64_t i = static_cast<uint64_t>(curPos - bufBase_);
  if (i >= static_cast<uint64_t>(bufLen_)) loadPage();
  if (readFailed_) {
    count = 0;
    return nullptr;
  }
  int64_t at = curPos - bufBase_;
  count = static_cast<std::size_t>(bufLen_ - at);
  return buf_ + at;
}

// --- holes of sparse files ---

bool FileBrowser::skipHoleAhead() {
  if (fd_ < 0 || curPos < 0 || curPos > lastPos) return false;
  if (zeroRunsToIgnore_ > 0) {
    --zeroRunsToIgnore_;
    return false;
  }
  off_t data = ::lseek(fd_, curPos, SEEK_DATA);
  int64_t next = data >= 0 ? data : (errno == ENXIO ? lastPos + 1 : curPos);
  if (next <= curPos) {
    zeroRunsToIgnore_ = 256;
    return false;
  }
  seekCursor(std::min(next, lastPos + 1));
  return true;
}

bool FileBrowser::skipHoleBack() {
  if (fd_ < 0 || curPos < 0 || curPos > lastPos) return false;
  if (zeroRunsToIgnore_ > 0) {
    --zeroRunsToIgnore_;
    return false;
  }
  off_t data = ::lseek(fd_, curPos, SEEK_DATA);
  if ((data >= 0 && data <= curPos) || (data < 0 && errno != ENXIO)) {
    zeroRunsToIgnore_ = 256;
    return false;
  }
  // The file system can only look forwards: walk the written extents from
  // the start to the last one that ends before the cursor.
  int64_t holeStart = 0;
  for (off_t pos = 0;;) {
    off_t start = ::lseek(fd_, pos, SEEK_DATA);
    if (start < 0 || start >= curPos) break;
    off_t end = ::lseek(fd_, start, SEEK_HOLE);
    if (end < 0 || end > curPos) return false;
    holeStart = end;
    pos = end;
  }
  seekCursor(holeStart - 1);
  return true;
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

int64_t FileBrowser::lineWidth() {
  if (hexMode()) return narrowHex() ? 40 : 75;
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
  if (hexMode() || (options & optExpandTabs) == 0) return n;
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
