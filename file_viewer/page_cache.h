// The file viewer's page cache, free of any screen: the file opened
// read-only behind a FileSource, a pool of 4096-byte page buffers with
// least-recently-used replacement, and one byte cursor that walks the file
// forwards and backwards. FileBrowser (file_browser.h) is the window built
// on it.
#pragma once

#include <setjmp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "file_viewer/bus_catch.h"
#include "file_viewer/file_source.h"

constexpr int pageSize = 4096;
constexpr int maxPageCount = 500;
// What one cached page costs against the memory budget: its buffer and its
// table entry.
constexpr int pageCost = pageSize + 10;

constexpr int codeFileEmpty = 1000;
// Code of a page read that delivered fewer bytes than the file had when it
// was opened (the file shrank).
constexpr int codeShortRead = 100;

// initStatus when the budget pays for fewer than two pages.
constexpr int cacheNoRoom = 8;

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

class PageCache {
 public:
  // Takes as many pages as budget bytes pay for (at most 500); with room
  // for fewer than two pages initStatus is cacheNoRoom.
  explicit PageCache(int64_t budget);
  virtual ~PageCache();
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  int initStatus = 0;

  // Called when pages are about to be read, after each page read and when
  // a read failed (the error code, or codeShortRead); do nothing here.
  virtual void pagesRequested() {}
  virtual void pageLoaded(const uint8_t* buffer, int count);
  virtual void pageReadFailed(int code);

  // Opens the file through source and empties the cache; the cursor at 0.
  // Returns 0, the source's error code, or codeFileEmpty for a file
  // without bytes (then closed again, lastPos -1). An input whose bytes
  // have not begun to arrive opens with none (lastPos -1).
  int openPages(const std::string& name);
  void closeFile();
  bool fileIsOpen() const { return open_; }

  // A file still arriving (standard input) grows while it is viewed.
  bool stillArriving() const { return open_ && source->arriving(); }
  // Takes in what has arrived, up to `wanted` bytes in all (with wait,
  // after waiting for something to arrive, see FileSource::takeArrivals),
  // and extends the file to it. True when the file grew; then fileGrew
  // has been called.
  bool takeArrivals(int64_t wanted, bool wait);
  virtual void fileGrew() {}

  // The cursor.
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
  // bytesAhead for a long forward scan (a search): the pages from the
  // cursor on that the cache does not hold, up to scanBlockPages of them,
  // read with one system call into a block buffer of the cache's own
  // instead of page by page through the slots, so that a scan neither
  // pays a call per page nor flushes the pages the window shows. Pages
  // the cache holds come from it. A failed or short read is reported and
  // thrown exactly as a page read at the cursor would be; the bytes stay
  // valid until the cursor moves past them or is set.
  // With mayMap, the pages of a regular file may come straight from a
  // mapping of it instead (mapScans), with no copy at all; the caller must
  // then read the run inside scanRun.
  const uint8_t* scanAhead(std::size_t& count, bool mayMap = false);
  // Runs scan(), which reads the run scanAhead(count, true) last handed
  // out. A mapped page that cannot be read (an I/O error, a file cut short
  // under the scan) raises SIGBUS instead of failing a read: scanRun
  // catches it for the scan's duration, and also notices a file whose size
  // changed (its old last page reads as zeros, not as a fault). Then it
  // returns false with the scan cut off where it was, the run dropped and
  // mapping off until the file is opened again: the caller puts its state
  // back as it was before the run and asks scanAhead again, which reads
  // the bytes the ordinary way and reports the failure as a read does.
  // True when the scan ran through; the mapped run is dropped all the same,
  // so that nothing reads it later outside a scanRun.
  template <class Scan>
  bool scanRun(Scan&& scan);
  // Holes of a sparse file read as zeros and hold no line end, so long
  // scans step over them instead of reading them. When the cursor lies in
  // a hole, skipHoleAhead moves it to the next written byte (or past the
  // end) and skipHoleBack to the last written byte before the hole (or -1);
  // both return false and leave the cursor alone otherwise. Meant to be
  // called after a run of zero bytes.
  bool skipHoleAhead();
  bool skipHoleBack();

  // Where the file's bytes come from: the disk unless a test puts its own
  // source here before the file is opened.
  std::unique_ptr<FileSource> source = std::make_unique<DiskFile>();

  // --- the cache ---
  std::vector<PageSlot> pageTable;
  int pageCount = 0;
  uint16_t lruCounter = 0;
  std::string fileName;  // as opened
  int64_t lastPos = -1;  // offset of the last byte: file size - 1
  uint8_t byteMask = 0xFF;
  // Number of recovery points in force (see RecoveryPoint); a failed page
  // read throws PageReadFailure while it is not 0.
  int recoveryPoint = 0;
  // Pages read ahead in one call when a scan runs forward through the
  // file; 1 turns read-ahead off. Only used with a large cache.
  int readAheadPages = 64;
  // The most pages scanAhead reads in one call; 1 makes it bytesAhead.
  int scanBlockPages = 64;
  // Whether scanAhead(count, true) serves a regular file from a mapping.
  bool mapScans = true;

  // --- the cursor ---
  int64_t curPos = 0;
  uint8_t curByte = 0;

 protected:
  // The current buffer: buf_[0] holds the byte at offset bufBase_; bufLen_
  // bytes are valid. bufLen_ 0 means "look the page up on the next read".
  const uint8_t* buf_ = nullptr;
  int64_t bufBase_ = 0;
  int bufLen_ = 0;
  bool readFailed_ = false;
  bool runMapped_ = false;  // buf_ points into the source's mapping
  bool mapOff_ = false;     // a mapped run failed: read until reopened

 private:
  void dropMappedRun(bool failed);

  void loadPage();
  int choosePage(uint64_t page, bool& hit);
  void stampSlot(PageSlot& slot, uint64_t page);
  void assignSlot(int index, uint64_t page);
  bool readPages(int firstSlot, uint64_t page);
  void failRead(int code);

  bool open_ = false;
  std::unique_ptr<uint8_t[]> buffers_;
  // scanAhead's block, made on its first use: scanBlockPages pages, on a
  // page boundary (the system copies into an aligned buffer faster).
  struct FreeBlock {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], FreeBlock> scanBlock_;
  int scanBlockSize_ = 0;  // pages it holds
  uint64_t lastMissPage_ = emptyPage;
  // Which slot holds which page, so that a hit costs no scan of the table.
  std::unordered_map<uint64_t, int> slotOfPage_;
  // Room for ordering the slots by stamp when pages are read ahead.
  std::vector<std::pair<uint16_t, int>> slotOrder_;
  // After a run of zeros that turned out to be written bytes, the next
  // runs are not asked about (one system call per page would be too many).
  int zeroRunsToIgnore_ = 0;
};

template <class Scan>
bool PageCache::scanRun(Scan&& scan) {
  if (!runMapped_) {
    scan();
    return true;
  }
  bool whole = false;
  {
    sigjmp_buf jump;
    BusCatch busCatch(buf_, static_cast<std::size_t>(bufLen_), &jump);
    if (sigsetjmp(jump, 1) == 0) {
      scan();
      whole = source->sizeUnchanged();
    }
  }
  dropMappedRun(!whole);
  return whole;
}

// Sets a recovery point for its lifetime: a failed page read inside throws
// PageReadFailure, which the code that set the point catches.
class RecoveryPoint {
 public:
  explicit RecoveryPoint(PageCache& cache) : cache_(cache) {
    ++cache_.recoveryPoint;
  }
  ~RecoveryPoint() { --cache_.recoveryPoint; }
  RecoveryPoint(const RecoveryPoint&) = delete;
  RecoveryPoint& operator=(const RecoveryPoint&) = delete;

 private:
  PageCache& cache_;
};
