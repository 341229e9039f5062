#include "file_viewer/page_cache.h"

#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace {

// What the cursor reads past the end of the file.
const uint8_t zeroByte = 0;

}  // namespace

PageCache::PageCache(int64_t budget) {
  int64_t count = std::min<int64_t>(budget / pageCost, maxPageCount);
  if (count < 2) {
    initStatus = cacheNoRoom;
    return;
  }
  buffers_.reset(new (std::nothrow) uint8_t[count * pageSize]);
  if (!buffers_) {
    initStatus = cacheNoRoom;
    return;
  }
  pageCount = static_cast<int>(count);
  pageTable.resize(pageCount);
  for (int i = 0; i < pageCount; ++i)
    pageTable[i].buffer =
        buffers_.get() + static_cast<std::size_t>(i) * pageSize;
}

PageCache::~PageCache() { closeFile(); }

void PageCache::pageLoaded(const uint8_t*, int) {}

void PageCache::pageReadFailed(int) {}

int PageCache::openPages(const std::string& name) {
  closeFile();
  fileName = name;
  curPos = 0;
  bufLen_ = 0;
  runMapped_ = false;
  mapOff_ = false;
  readFailed_ = false;
  lastMissPage_ = emptyPage;
  int64_t size = 0;
  int error = source->open(name, size);
  // A key stopped the wait for an input's first bytes: the file opens
  // empty and grows as they come.
  if (error == EINTR && source->arriving()) {
    error = 0;
    size = 0;
  }
  if (error != 0) return error;
  lastPos = size - 1;
  if (lastPos < 0 && !source->arriving()) {
    source->close();
    lastPos = -1;
    return codeFileEmpty;
  }
  open_ = true;
  for (auto& slot : pageTable) {
    slot.pageNumber = emptyPage;
    slot.bytesValid = 0;
    slot.useStamp = 0;
  }
  slotOfPage_.clear();
  return 0;
}

void PageCache::closeFile() {
  if (open_) source->close();
  open_ = false;
  bufLen_ = 0;
}

bool PageCache::takeArrivals(int64_t wanted, bool wait) {
  if (!stillArriving()) return false;
  const int64_t before = lastPos + 1;
  const int64_t size = source->takeArrivals(wanted, wait);
  if (size <= before) return false;
  // The page that held the old end was read short; it must be read again.
  if (before % pageSize != 0) {
    auto found = slotOfPage_.find(static_cast<uint64_t>(before / pageSize));
    if (found != slotOfPage_.end()) {
      PageSlot& slot = pageTable[found->second];
      assignSlot(found->second, emptyPage);
      slot.bytesValid = 0;
      slot.useStamp = 0;
    }
  }
  lastPos = size - 1;
  bufLen_ = 0;
  lastMissPage_ = emptyPage;
  fileGrew();
  return true;
}

void PageCache::seekCursor(int64_t pos) {
  curPos = pos;
  bufLen_ = 0;
  runMapped_ = false;
}

void PageCache::dropMappedRun(bool failed) {
  bufLen_ = 0;
  runMapped_ = false;
  if (failed) mapOff_ = true;
}

// --- the cache ---

void PageCache::assignSlot(int index, uint64_t page) {
  PageSlot& slot = pageTable[index];
  if (slot.pageNumber == page) return;
  if (slot.pageNumber != emptyPage) slotOfPage_.erase(slot.pageNumber);
  slot.pageNumber = page;
  if (page != emptyPage) slotOfPage_[page] = index;
}

void PageCache::stampSlot(PageSlot& slot, uint64_t page) {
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
int PageCache::choosePage(uint64_t page, bool& hit) {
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

void PageCache::failRead(int code) {
  bufLen_ = 0;
  pageReadFailed(code);
  if (recoveryPoint > 0) throw PageReadFailure{};
  // Without a recovery point the caller only finishes what it draws: from
  // now on the file reads as zero bytes and scans run to its end at once.
  readFailed_ = true;
}

// Reads page into slot firstSlot and, while a scan runs through the file
// (forwards or backwards), the pages next to it in the same direction into
// more slots with the same system call.
bool PageCache::readPages(int firstSlot, uint64_t page) {
  pagesRequested();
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
  const int64_t got = source->read(iov, count, offset);
  if (got < 0) {
    failRead(static_cast<int>(-got));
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

void PageCache::loadPage() {
  runMapped_ = false;
  if (curPos > lastPos || curPos < 0 || readFailed_ || !open_) {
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

const uint8_t* PageCache::bytesAhead(std::size_t& count) {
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

const uint8_t* PageCache::scanAhead(std::size_t& count, bool mayMap) {
  if (curPos < 0 || curPos > lastPos || readFailed_ || !open_)
    return bytesAhead(count);
  if (runMapped_ && !mayMap) seekCursor(curPos);
  const uint64_t i = static_cast<uint64_t>(curPos - bufBase_);
  if (i < static_cast<uint64_t>(bufLen_)) {
    count = static_cast<std::size_t>(bufLen_) - i;
    return buf_ + i;
  }
  const uint64_t page = static_cast<uint64_t>(curPos) / pageSize;
  const uint64_t lastPage = static_cast<uint64_t>(lastPos) / pageSize;
  if (scanBlockPages <= 1 || slotOfPage_.count(page) != 0)
    return bytesAhead(count);
  if (scanBlockSize_ != scanBlockPages) {
    scanBlock_.reset(static_cast<uint8_t*>(std::aligned_alloc(
        pageSize, static_cast<std::size_t>(scanBlockPages) * pageSize)));
    scanBlockSize_ = scanBlock_ ? scanBlockPages : 0;
    if (!scanBlock_) return bytesAhead(count);
  }
  int pages = 1;
  while (pages < scanBlockSize_ && page + pages <= lastPage &&
         slotOfPage_.count(page + pages) == 0)
    ++pages;

  pagesRequested();
  const int64_t offset = static_cast<int64_t>(page) * pageSize;
  if (mayMap && mapScans && !mapOff_) {
    const int64_t length = std::min<int64_t>(
        static_cast<int64_t>(pages) * pageSize, lastPos + 1 - offset);
    if (const uint8_t* mapped = source->mapBlock(offset, length)) {
      lastMissPage_ = emptyPage;
      buf_ = mapped;
      bufBase_ = offset;
      bufLen_ = static_cast<int>(length);
      runMapped_ = true;
      count = static_cast<std::size_t>(bufLen_ - (curPos - bufBase_));
      return buf_ + (curPos - bufBase_);
    }
  }
  const iovec iov{scanBlock_.get(), static_cast<std::size_t>(pages) * pageSize};
  const int64_t got = source->read(&iov, 1, offset);
  if (got < 0) {
    failRead(static_cast<int>(-got));
    count = 0;
    return nullptr;
  }
  // As with pages read ahead: the pages that came whole count, and a block
  // whose first page came short is a page read that came short.
  const int64_t wanted = std::min<int64_t>(
      static_cast<int64_t>(pages) * pageSize, lastPos + 1 - offset);
  int64_t valid = got >= wanted ? wanted : got - got % pageSize;
  if (valid == 0) {
    failRead(codeShortRead);
    count = 0;
    return nullptr;
  }
  // The next page read looks nothing up ahead: the scan may stop here.
  lastMissPage_ = emptyPage;
  buf_ = scanBlock_.get();
  runMapped_ = false;
  bufBase_ = offset;
  bufLen_ = static_cast<int>(valid);
  count = static_cast<std::size_t>(bufLen_ - (curPos - bufBase_));
  return buf_ + (curPos - bufBase_);
}

// --- holes of sparse files ---

bool PageCache::skipHoleAhead() {
  if (!open_ || curPos < 0 || curPos > lastPos) return false;
  if (zeroRunsToIgnore_ > 0) {
    --zeroRunsToIgnore_;
    return false;
  }
  const int64_t data = source->dataFrom(curPos);
  int64_t next = data >= 0                    ? data
                 : data == FileSource::noData ? lastPos + 1
                                              : curPos;
  if (next <= curPos) {
    zeroRunsToIgnore_ = 256;
    return false;
  }
  seekCursor(std::min(next, lastPos + 1));
  return true;
}

bool PageCache::skipHoleBack() {
  if (!open_ || curPos < 0 || curPos > lastPos) return false;
  if (zeroRunsToIgnore_ > 0) {
    --zeroRunsToIgnore_;
    return false;
  }
  const int64_t data = source->dataFrom(curPos);
  if ((data >= 0 && data <= curPos) ||
      (data < 0 && data != FileSource::noData)) {
    zeroRunsToIgnore_ = 256;
    return false;
  }
  // The file system can only look forwards: walk the written extents from
  // the start to the last one that ends before the cursor.
  int64_t holeStart = 0;
  for (int64_t pos = 0;;) {
    const int64_t start = source->dataFrom(pos);
    if (start < 0 || start >= curPos) break;
    const int64_t end = source->holeFrom(start);
    if (end < 0 || end > curPos) return false;
    holeStart = end;
    pos = end;
  }
  seekCursor(holeStart - 1);
  return true;
}
