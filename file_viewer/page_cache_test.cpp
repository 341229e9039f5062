#include "file_viewer/file_browser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/uio.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "file_viewer/browser_testing.h"
#include "file_viewer/page_cache.h"
#include "file_viewer/search.h"

namespace {

using PageCacheTest = ConsoleTest;

int slotOf(const FileBrowser& b, uint64_t page) {
  for (int i = 0; i < b.pageCount; ++i)
    if (b.pageTable[i].pageNumber == page) return i;
  return -1;
}

void touch(FileBrowser& b, int64_t pos) {
  b.seekCursor(pos);
  b.fetchByte();
}

TEST_F(PageCacheTest, BudgetDecidesThePageCount) {
  struct Case {
    int64_t budget;
    int pages;  // 0: construction fails
  } cases[] = {{pageCost, 0},
               {2 * pageCost - 1, 0},
               {2 * pageCost, 2},
               {7 * pageCost + 100, 7},
               {1000 * pageCost, 500}};
  for (const Case& c : cases) {
    FileBrowser b(1, 2, 80, 24, commands, c.budget);
    if (c.pages == 0) {
      EXPECT_EQ(b.initStatus, errInsufficientMemory) << c.budget;
    } else {
      EXPECT_EQ(b.initStatus, 0) << c.budget;
      EXPECT_EQ(b.pageCount, c.pages) << c.budget;
    }
  }
  // The largest free block, less a reserve, caps the budget.
  setMemoryBudget(8096 + 3 * pageCost);
  FileBrowser capped(1, 2, 80, 24, commands, 100 * pageCost);
  EXPECT_EQ(capped.pageCount, 3);
  setMemoryBudget(8096 + pageCost);
  FileBrowser tooSmall(1, 2, 80, 24, commands, 100 * pageCost);
  EXPECT_EQ(tooSmall.initStatus, errInsufficientMemory);
  setMemoryBudget(SIZE_MAX);
}

TEST_F(PageCacheTest, OpenStartsAtTheTopWithEmptySlots) {
  TempFile f("hello\r\nworld");
  auto b = open(f);
  EXPECT_EQ(b->lastPos, 11);
  EXPECT_EQ(b->topLine, 1);
  EXPECT_EQ(b->topPos, 0);
  EXPECT_EQ(b->matchPos, -1);
  EXPECT_EQ(b->lruCounter, 0);
  for (const auto& m : b->markers) EXPECT_EQ(m.offset, -1);
  for (const auto& s : b->pageTable) EXPECT_EQ(s.pageNumber, emptyPage);
}

TEST_F(PageCacheTest, OpenFailuresReportTheirCodes) {
  std::vector<std::pair<int, std::string>> shown;
  FileBrowser b(1, 2, 80, 24, commands, 10 * pageCost);
  b.errorHook = [&](int code, std::string_view m) {
    shown.emplace_back(code, std::string(m));
  };

  EXPECT_FALSE(b.openFile("/nonexistent/lvx/file"));
  EXPECT_EQ(b.takeError(), ENOENT);

  TempFile empty("");
  EXPECT_FALSE(b.openFile(empty.path));
  EXPECT_EQ(b.takeError(), codeFileEmpty);

  EXPECT_FALSE(b.openFile("/tmp"));
  EXPECT_EQ(b.takeError(), EISDIR);

  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].second, "Unable to open file");
  EXPECT_EQ(shown[1].second, "File is empty");
  EXPECT_EQ(shown[2].second, "Unable to open file");
  EXPECT_FALSE(b.fileIsOpen());
}

TEST_F(PageCacheTest, ReadingPastTheEndGivesZeroWithoutARead) {
  std::string data(4096, 'x');
  TempFile f(data);
  auto b = open(f);
  EXPECT_EQ(b->lastPos, 4095);
  touch(*b, 4095);
  EXPECT_EQ(b->curByte, 'x');
  const uint16_t counter = b->lruCounter;
  touch(*b, 4096);
  EXPECT_EQ(b->curByte, 0);
  EXPECT_EQ(b->lruCounter, counter);  // no page was looked up
  EXPECT_EQ(slotOf(*b, 1), -1);
}

TEST_F(PageCacheTest, OldestStampIsReplacedAndEqualStampsGoByIndex) {
  std::string data(5 * 4096, 'a');
  TempFile f(data);
  auto b = open(f, LineEnds::any, 3);
  ASSERT_EQ(b->pageCount, 3);
  touch(*b, 0);         // slot 0, stamp 1
  touch(*b, 4096);      // slot 1, stamp 2
  touch(*b, 2 * 4096);  // slot 2, stamp 3
  EXPECT_EQ(slotOf(*b, 0), 0);
  EXPECT_EQ(slotOf(*b, 1), 1);
  EXPECT_EQ(slotOf(*b, 2), 2);
  touch(*b, 10);        // hit on page 0: stamp 4
  touch(*b, 3 * 4096);  // replaces page 1, the oldest
  EXPECT_EQ(slotOf(*b, 3), 1);
  EXPECT_EQ(slotOf(*b, 1), -1);
  EXPECT_EQ(b->pageTable[1].useStamp, 5);

  // All stamps equal: the lowest index goes first.
  for (auto& s : b->pageTable) s.useStamp = 7;
  touch(*b, 4 * 4096);
  EXPECT_EQ(slotOf(*b, 4), 0);
}

TEST_F(PageCacheTest, CounterRestartsAtZeroBeforeStamping) {
  std::string data(3 * 4096, 'a');
  TempFile f(data);
  auto b = open(f, LineEnds::any, 3);
  touch(*b, 0);
  touch(*b, 4096);
  b->lruCounter = 0xFFFD;
  touch(*b, 0);  // 0xFFFE
  EXPECT_EQ(b->pageTable[0].useStamp, 0xFFFE);
  touch(*b, 4096);  // would be 0xFFFF: every stamp drops to 0
  EXPECT_EQ(b->lruCounter, 0);
  EXPECT_EQ(b->pageTable[0].useStamp, 0);
  EXPECT_EQ(b->pageTable[1].useStamp, 0);
  touch(*b, 2 * 4096);  // every stamp is 0 now: slot 0 goes first
  EXPECT_EQ(slotOf(*b, 2), 0);
  EXPECT_EQ(b->pageTable[0].useStamp, 1);
}

// Line starts found by nextLine from the top, ending with lastPos + 1.
std::vector<int64_t> lineStarts(FileBrowser& b) {
  std::vector<int64_t> starts{0};
  b.seekCursor(0);
  while (b.curPos <= b.lastPos) {
    b.nextLine();
    starts.push_back(b.curPos);
  }
  return starts;
}

struct LineCase {
  const char* name;
  std::string bytes;
  bool strip;
  std::vector<int64_t> crStarts;   // under LineEnds::cr
  std::vector<int64_t> anyStarts;  // under LineEnds::any
};

TEST_F(PageCacheTest, LinesUnderBothRules) {
  const LineCase cases[] = {
      {"crlf", "AB\r\nCD", false, {0, 4, 6}, {0, 4, 6}},
      {"lf", "AB\nCD", false, {0, 5}, {0, 3, 5}},
      {"crcr", "A\r\rB", false, {0, 2, 3, 4}, {0, 2, 3, 4}},
      {"leading lf", "\nAB\r\nC", false, {0, 5, 6}, {0, 1, 5, 6}},
      {"lf cr", "a\n\rb", false, {0, 3, 4}, {0, 2, 3, 4}},
      {"crlf lf", "\r\n\nx", false, {0, 2, 4}, {0, 2, 3, 4}},
      {"two leading lf", "\n\nb", false, {0, 3}, {0, 1, 2, 3}},
      {"lf run", "a\n\n\nb", false, {0, 5}, {0, 2, 3, 4, 5}},
      {"stripped lf run",
       "\x8A\x8A"
       "b",
       true,
       {0, 3},
       {0, 1, 2, 3}},
      {"no end", "abcdef", false, {0, 6}, {0, 6}},
      {"ends in cr", "ab\r", false, {0, 3}, {0, 3}},
      {"strip",
       "A\x8D\x8A"
       "B\x8A"
       "C",
       true,
       {0, 3, 6},
       {0, 3, 5, 6}},
      {"no strip",
       "A\x8D\x8A"
       "B\x8A"
       "C",
       false,
       {0, 6},
       {0, 6}},
  };
  for (const LineCase& c : cases) {
    TempFile f(c.bytes);
    for (LineEnds ends : {LineEnds::cr, LineEnds::any}) {
      SCOPED_TRACE(std::string(c.name) +
                   (ends == LineEnds::cr ? " cr" : " any"));
      auto b = open(f, ends);
      if (c.strip) {
        b->options |= optStripHigh;
        b->updateByteMask();
      }
      const auto& want = ends == LineEnds::cr ? c.crStarts : c.anyStarts;
      EXPECT_EQ(lineStarts(*b), want);
      // prevLine from each start (but the end) finds the one before.
      for (std::size_t i = 1; i + 1 < want.size(); ++i) {
        b->seekCursor(want[i]);
        b->prevLine();
        EXPECT_EQ(b->curPos, want[i - 1]) << "from " << want[i];
      }
    }
  }
}

TEST_F(PageCacheTest, TwoPagesScanBackAndForthAcrossPages) {
  // A 9000-byte line spans three pages; only two fit in the cache.
  std::string data = "first\r\n" + std::string(9000, 'x') + "\r\nlast";
  TempFile f(data);
  auto b = open(f, LineEnds::cr, 2);
  ASSERT_EQ(b->pageCount, 2);
  b->seekCursor(0);
  b->nextLine();
  EXPECT_EQ(b->curPos, 7);
  b->nextLine();
  EXPECT_EQ(b->curPos, 9009);
  b->prevLine();
  EXPECT_EQ(b->curPos, 7);
  b->prevLine();
  EXPECT_EQ(b->curPos, 0);
  b->prevLine();
  EXPECT_EQ(b->curPos, 0);
}

TEST_F(PageCacheTest, LineWidthExpandsTabs) {
  struct Case {
    std::string line;
    bool tabs;
    int64_t width;
  } cases[] = {{"\tA\r\n", true, 9},
               {"\tA\r\n", false, 2},
               {"AB\tC", true, 9},
               {"12345678\tx\n", true, 17},
               {"", true, 0},
               {"abc", false, 3},
               {std::string(4095, 'a') + "\tb", true, 4097},
               {std::string(4100, 'a') + "\t", true, 4104}};
  for (const Case& c : cases) {
    TempFile f(c.line + "\r\nnext");
    auto b = open(f);
    if (!c.tabs) b->options &= ~optExpandTabs;
    b->resetCursor();
    EXPECT_EQ(b->lineWidth(), c.width) << c.line;
  }
  TempFile stripped(
      "\x89"
      "A\r\n");
  auto s = open(stripped);
  EXPECT_EQ(s->lineWidth(), 2);
  s->options |= optStripHigh;
  s->updateByteMask();
  s->resetCursor();
  EXPECT_EQ(s->lineWidth(), 9);

  TempFile f("0123456789");
  auto b = open(f);
  b->options |= optHex;
  EXPECT_EQ(b->lineWidth(), 75);
  b->viewWidth = 50;
  EXPECT_EQ(b->lineWidth(), 40);
}

TEST_F(PageCacheTest, DisplayColumnFollowsTabStops) {
  TempFile f("a\tbc\tdefg");
  auto b = open(f);
  EXPECT_EQ(b->displayColumn(2), 8);
  EXPECT_EQ(b->displayColumn(4), 10);
  EXPECT_EQ(b->displayColumn(5), 16);
  EXPECT_EQ(b->curPos, 0);  // put back on the top line
  b->options &= ~optExpandTabs;
  EXPECT_EQ(b->displayColumn(5), 5);
}

TEST_F(PageCacheTest, CopyRangeMasksAndStopsAtCapacity) {
  std::string data(9000, 'q');
  data[4095] = '\xE1';
  data[4096] = 'z';
  TempFile f(data);
  auto b = open(f, LineEnds::any, 2);
  uint8_t buffer[16];
  EXPECT_EQ(b->copyRange(4094, 4098, buffer, 16), 4u);
  EXPECT_EQ(buffer[1], 0xE1);
  b->options |= optStripHigh;
  b->updateByteMask();
  EXPECT_EQ(b->copyRange(4094, 4098, buffer, 16), 4u);
  EXPECT_EQ(buffer[1], 0x61);
  EXPECT_EQ(buffer[2], 'z');
  EXPECT_EQ(b->copyRange(0, 9000, buffer, 16), 16u);
  EXPECT_EQ(b->copyRange(8995, 20000, buffer, 16), 5u);
}

TEST_F(PageCacheTest, HexGeometry) {
  TempFile f(std::string(1000, 'h'));
  auto b = open(f);
  b->viewWidth = 80;
  EXPECT_FALSE(b->narrowHex());
  EXPECT_EQ(b->hexRowStart(4999), 4992);
  EXPECT_EQ(b->hexRowNumber(4992), 313);
  b->viewWidth = 50;
  EXPECT_TRUE(b->narrowHex());
  EXPECT_EQ(b->hexRowStart(21), 16);
  EXPECT_EQ(b->hexRowNumber(16), 3);
  b->lastPos = 524280;  // rows would pass 65535
  EXPECT_FALSE(b->narrowHex());
}

TEST_F(PageCacheTest, HexRowsStepAndStopAtTheEnds) {
  TempFile f(std::string(40, 'h'));
  auto b = open(f);
  b->options |= optHex;
  b->seekCursor(0);
  b->nextLine();
  EXPECT_EQ(b->curPos, 16);
  b->nextLine();
  b->nextLine();
  EXPECT_EQ(b->curPos, 40);  // lastPos + 1
  b->seekCursor(8);
  b->prevLine();
  EXPECT_EQ(b->curPos, 0);
}

TEST_F(PageCacheTest, WorkingIsArmedFirstAndShownSecond) {
  TempFile f("x");
  auto b = open(f);
  int redraws = 0;
  b->drawStatusLine = [&] { ++redraws; };
  b->armWorking(false);
  EXPECT_EQ(b->workingState, workingArmed);
  EXPECT_EQ(redraws, 0);
  b->armWorking(false);
  EXPECT_EQ(b->workingState, workingShown);
  EXPECT_EQ(redraws, 1);
  b->armWorking(true);
  EXPECT_EQ(redraws, 1);
  b->workingState = workingIdle;
  b->armWorking(true);
  EXPECT_EQ(b->workingState, workingShown);
  EXPECT_EQ(redraws, 2);
}

TEST_F(PageCacheTest, FileThatShrinksGivesTheReadErrorAtTheRecoveryPoint) {
  TempFile f(std::string(3 * 4096, 'a'));
  auto b = open(f, LineEnds::any, 3);
  std::vector<std::string> messages;
  b->errorHook = [&](int, std::string_view m) { messages.emplace_back(m); };
  touch(*b, 0);
  ASSERT_EQ(::truncate(f.path.c_str(), 100), 0);
  {
    RecoveryPoint point(*b);
    EXPECT_THROW(touch(*b, 5000), PageReadFailure);
  }
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Error reading file");
  EXPECT_EQ(b->takeError(), codeShortRead);
  // Without a recovery point the scan ends at once and nothing throws.
  b->seekCursor(0);
  b->nextLine();
  EXPECT_EQ(b->curPos, b->lastPos + 1);
  EXPECT_EQ(b->takeError(), codeShortRead);
}

TEST_F(PageCacheTest, FileThatGrowsOrDisappearsKeepsItsOpenedSize) {
  TempFile f("one\r\ntwo");
  auto b = open(f);
  {
    std::ofstream(f.path, std::ios::binary | std::ios::app) << "\r\nthree\r\n";
  }
  EXPECT_EQ(lineStarts(*b), (std::vector<int64_t>{0, 5, 8}));
  ASSERT_EQ(::unlink(f.path.c_str()), 0);
  b->seekCursor(5);
  b->prevLine();
  EXPECT_EQ(b->curPos, 0);
  b->seekCursor(8);
  b->fetchByte();
  EXPECT_EQ(b->curByte, 0);
  EXPECT_EQ(b->takeError(), 0);
}

TEST_F(PageCacheTest, ReadAheadDeliversTheSameBytes) {
  std::string data;
  for (int i = 0; i < 300000; ++i)
    data += static_cast<char>('A' + (i * 7 + i / 4096) % 26);
  TempFile f(data);
  auto b = open(f);
  ASSERT_EQ(b->pageCount, 500);
  // Forward in order (read ahead), then scattered (cached or single reads).
  for (int64_t pos = 0; pos <= b->lastPos; pos += 97) {
    touch(*b, pos);
    ASSERT_EQ(b->curByte, static_cast<uint8_t>(data[pos])) << pos;
  }
  for (int64_t pos = b->lastPos; pos >= 0; pos -= 4099) {
    touch(*b, pos);
    ASSERT_EQ(b->curByte, static_cast<uint8_t>(data[pos])) << pos;
  }
  std::size_t n = 0;
  b->seekCursor(4090);
  const uint8_t* p = b->bytesAhead(n);
  ASSERT_EQ(n, 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), n),
            data.substr(4090, 6));
}

TEST_F(PageCacheTest, HolesOfSparseFilesAreSteppedOver) {
  // "head", an 8 MiB hole, "tail", then "end" without a line end.
  TempFile f("");
  {
    int fd = ::open(f.path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "head\r\n", 6, 0), 6);
    ASSERT_EQ(::pwrite(fd, "tail\r\nend", 9, 8 << 20), 9);
    ::close(fd);
  }
  const int fd = ::open(f.path.c_str(), O_RDONLY);
  const off_t data = ::lseek(fd, 8192, SEEK_DATA);
  ::close(fd);
  if (data <= 8192) GTEST_SKIP() << "this file system keeps no holes";

  const int64_t tailEnd = (8 << 20) + 6;
  for (LineEnds ends : {LineEnds::cr, LineEnds::any}) {
    auto b = open(f, ends);
    EXPECT_EQ(lineStarts(*b),
              (std::vector<int64_t>{0, 6, tailEnd, tailEnd + 3}));
    b->seekCursor(tailEnd);
    b->prevLine();
    EXPECT_EQ(b->curPos, 6);
    b->seekCursor(6);
    EXPECT_EQ(b->lineWidth(), (8 << 20) - 6 + 4);
    // Only the written pages were read.
    EXPECT_LT(b->lruCounter, 100);
  }
}

TEST_F(PageCacheTest, WrittenZerosAreReadLikeAnyBytes) {
  std::string data(300000, '\0');
  data[299990] = '\r';
  TempFile f(data);
  auto b = open(f);
  EXPECT_EQ(lineStarts(*b), (std::vector<int64_t>{0, 299991, 300000}));
  b->seekCursor(299991);
  b->prevLine();
  EXPECT_EQ(b->curPos, 0);
}

// ---- the cache alone, on a file that a test makes up ----

// A file held in memory that can be told to read short, to fail, or to
// report holes.
class FakeSource : public FileSource {
 public:
  explicit FakeSource(std::string bytes) : bytes_(std::move(bytes)) {}
  int open(const std::string& name, int64_t& size) override {
    opened = name;
    size = static_cast<int64_t>(bytes_.size());
    return openError;
  }
  void close() override {}
  int64_t read(const iovec* buffers, int count, int64_t offset) override {
    ++reads;
    if (afterRead) afterRead();
    if (readError != 0 && offset >= errorFrom) return -readError;
    int64_t end = static_cast<int64_t>(bytes_.size());
    if (readLimit >= 0) end = std::min(end, readLimit);
    if (readError != 0) end = std::min(end, errorFrom);  // read up to the fault
    int64_t done = 0;
    for (int i = 0; i < count && offset + done < end; ++i) {
      const int64_t n = std::min<int64_t>(
          static_cast<int64_t>(buffers[i].iov_len), end - offset - done);
      std::memcpy(buffers[i].iov_base, bytes_.data() + offset + done,
                  static_cast<std::size_t>(n));
      done += n;
    }
    return done;
  }
  // One written extent [dataBegin, dataEnd); holes elsewhere.
  int64_t dataFrom(int64_t offset) override {
    if (offset < dataBegin) return dataBegin;
    return offset < dataEnd ? offset : noData;
  }
  int64_t holeFrom(int64_t offset) override {
    return offset < dataEnd ? std::max(offset, dataEnd)
                            : static_cast<int64_t>(bytes_.size());
  }

  std::string opened;
  int openError = 0;
  int readError = 0;
  int64_t errorFrom = 0;  // reads from here on fail with readError
  int64_t readLimit = -1;  // bytes beyond are not delivered (a short read)
  int64_t dataBegin = 0, dataEnd = INT64_MAX;
  int reads = 0;
  // Called after each read (a test's clock or keyboard).
  std::function<void()> afterRead;

 private:
  std::string bytes_;
};

// A cache over a FakeSource that keeps the read errors it is told of.
struct FakeCache : PageCache {
  explicit FakeCache(std::string bytes, int pages = 4)
      : PageCache(int64_t{pages} * pageCost) {
    auto owned = std::make_unique<FakeSource>(std::move(bytes));
    fake = owned.get();
    source = std::move(owned);
  }
  void pageReadFailed(int code) override { failures.push_back(code); }
  uint8_t byteAt(int64_t pos) {
    seekCursor(pos);
    fetchByte();
    return curByte;
  }
  FakeSource* fake;
  std::vector<int> failures;
};

TEST(PageCacheAlone, ReadsPagesWithoutAConsole) {
  std::string bytes(3 * pageSize, 'a');
  bytes[pageSize + 7] = 'b';
  FakeCache cache(bytes, 2);
  ASSERT_EQ(cache.initStatus, 0);
  ASSERT_EQ(cache.openPages("made up"), 0);
  EXPECT_EQ(cache.fake->opened, "made up");
  EXPECT_EQ(cache.lastPos, 3 * pageSize - 1);
  EXPECT_EQ(cache.byteAt(pageSize + 7), 'b');
  EXPECT_EQ(cache.byteAt(0), 'a');
  EXPECT_EQ(cache.byteAt(2 * pageSize), 'a');  // replaces the oldest page
  EXPECT_EQ(cache.fake->reads, 3);
  EXPECT_TRUE(cache.failures.empty());
}

TEST(PageCacheAlone, OpenErrorsAndEmptyFilesAreReturned) {
  FakeCache missing("abc");
  missing.fake->openError = ENOENT;
  EXPECT_EQ(missing.openPages("x"), ENOENT);
  EXPECT_FALSE(missing.fileIsOpen());
  FakeCache empty("");
  EXPECT_EQ(empty.openPages("x"), codeFileEmpty);
  EXPECT_EQ(empty.lastPos, -1);
  EXPECT_FALSE(empty.fileIsOpen());
}

TEST(PageCacheAlone, ShortReadFailsAtTheRecoveryPointElseReadsZeros) {
  FakeCache cache(std::string(2 * pageSize, 'a'));
  ASSERT_EQ(cache.openPages("x"), 0);
  cache.fake->readLimit = pageSize + 10;  // the file shrank
  EXPECT_EQ(cache.byteAt(5), 'a');
  {
    RecoveryPoint point(cache);
    EXPECT_THROW(cache.byteAt(pageSize + 20), PageReadFailure);
  }
  EXPECT_EQ(cache.failures, std::vector<int>{codeShortRead});
  // Without a recovery point the failed page reads as zeros, and so does
  // everything after it.
  EXPECT_EQ(cache.byteAt(pageSize + 20), 0);
  EXPECT_EQ(cache.failures, (std::vector<int>{codeShortRead, codeShortRead}));
  std::size_t n = 1;
  cache.seekCursor(0);
  EXPECT_EQ(cache.bytesAhead(n), nullptr);
  EXPECT_EQ(n, 0u);
}

TEST(PageCacheAlone, ReadErrorGivesItsCode) {
  FakeCache cache(std::string(100, 'a'));
  ASSERT_EQ(cache.openPages("x"), 0);
  cache.fake->readError = EIO;
  RecoveryPoint point(cache);
  EXPECT_THROW(cache.byteAt(0), PageReadFailure);
  EXPECT_EQ(cache.failures, std::vector<int>{EIO});
}

TEST(PageCacheAlone, HolesAreSkippedBothWays) {
  // Written bytes only in [5 pages, 6 pages); holes before and after.
  FakeCache cache(std::string(10 * pageSize, '\0'));
  cache.fake->dataBegin = 5 * pageSize;
  cache.fake->dataEnd = 6 * pageSize;
  ASSERT_EQ(cache.openPages("x"), 0);
  cache.seekCursor(100);
  ASSERT_TRUE(cache.skipHoleAhead());
  EXPECT_EQ(cache.curPos, 5 * pageSize);
  cache.seekCursor(8 * pageSize);
  ASSERT_TRUE(cache.skipHoleBack());
  EXPECT_EQ(cache.curPos, 6 * pageSize - 1);
  cache.seekCursor(7 * pageSize);
  ASSERT_TRUE(cache.skipHoleAhead());  // only a hole follows: past the end
  EXPECT_EQ(cache.curPos, cache.lastPos + 1);
  // Inside written bytes there is nothing to skip.
  cache.seekCursor(5 * pageSize + 3);
  EXPECT_FALSE(cache.skipHoleAhead());
  EXPECT_EQ(cache.curPos, 5 * pageSize + 3);
}


// ---- long scans read in blocks ----

// What a scan from the top with scanAhead saw: the bytes, the read errors
// reported, and where it stopped (thrown at a recovery point, or handed
// nothing without one).
struct ScanResult {
  std::string bytes;
  std::vector<int> failures;
  bool thrown = false;
  int64_t stoppedAt = 0;
  int reads = 0;
  bool operator==(const ScanResult& o) const {
    return bytes == o.bytes && failures == o.failures && thrown == o.thrown &&
           stoppedAt == o.stoppedAt;
  }
};

struct ScanCase {
  const char* name;
  int64_t readLimit;   // -1: the file does not shrink
  int readError;       // with errorFrom
  int64_t errorFrom;
  bool recoveryPoint;
};

ScanResult scanWithBlocks(const std::string& bytes, const ScanCase& c,
                          int blockPages) {
  FakeCache cache(bytes, 8);
  cache.scanBlockPages = blockPages;
  EXPECT_EQ(cache.openPages("x"), 0);
  cache.byteAt(5 * pageSize + 1);  // one page held by the cache
  cache.fake->readLimit = c.readLimit;
  cache.fake->readError = c.readError;
  cache.fake->errorFrom = c.errorFrom;
  cache.fake->reads = 0;
  ScanResult r;
  cache.seekCursor(0);
  try {
    std::unique_ptr<RecoveryPoint> point;
    if (c.recoveryPoint) point = std::make_unique<RecoveryPoint>(cache);
    for (;;) {
      std::size_t n = 0;
      const uint8_t* run = cache.scanAhead(n);
      if (n == 0) break;
      r.bytes.append(reinterpret_cast<const char*>(run), n);
      cache.skipForward(static_cast<int64_t>(n));
    }
  } catch (const PageReadFailure&) {
    r.thrown = true;
  }
  r.stoppedAt = cache.curPos;
  r.failures = cache.failures;
  r.reads = cache.fake->reads;
  return r;
}

// Reading blocks of pages must give the bytes, the errors and the stopping
// place that reading page by page gives, in fewer calls.
TEST(PageCacheAlone, ScanAheadInBlocksActsAsPageByPage) {
  std::string bytes;
  for (int i = 0; bytes.size() < 12 * pageSize + 100; ++i)
    bytes += std::to_string(i) + (i % 7 == 0 ? "\r\n" : " ");
  const int64_t page = pageSize;
  const ScanCase cases[] = {
      {"whole file", -1, 0, 0, true},
      {"shrank inside a block", 7 * page + 10, 0, 0, true},
      {"shrank inside a block, no recovery point", 7 * page + 10, 0, 0, false},
      {"shrank on a page boundary", 9 * page, 0, 0, true},
      {"read error past the middle", -1, EIO, 7 * page, true},
      {"read error inside a page", -1, EIO, 7 * page + 300, true},
      {"read error, no recovery point", -1, EIO, 7 * page, false},
      {"read error at the top", -1, EIO, 0, true},
  };
  for (const ScanCase& c : cases) {
    const ScanResult pages = scanWithBlocks(bytes, c, 1);
    for (int blockPages : {2, 3, 64}) {
      const ScanResult blocks = scanWithBlocks(bytes, c, blockPages);
      EXPECT_TRUE(blocks == pages) << c.name << " " << blockPages;
      if (c.readLimit < 0 && c.readError == 0) {
        EXPECT_LT(blocks.reads, pages.reads) << blockPages;
      }
    }
    if (c.readLimit < 0 && c.readError == 0) {
      EXPECT_EQ(pages.bytes, bytes);
      EXPECT_TRUE(pages.failures.empty());
    } else {
      EXPECT_EQ(pages.failures.size(), 1u) << c.name;
      EXPECT_LT(pages.bytes.size(), bytes.size()) << c.name;
    }
  }
}

// A browser over a made-up file: 40 pages with the needle on the last.
struct FakeBrowserTest : ConsoleTest {
  void openFake() {
    std::string bytes;
    while (bytes.size() < 40 * pageSize)
      bytes += "filler line " + std::to_string(bytes.size()) + "\n";
    needleAt = static_cast<int64_t>(bytes.size());
    bytes += "the needle\n";
    auto owned = std::make_unique<FakeSource>(bytes);
    fake = owned.get();
    b = std::make_unique<FileBrowser>(1, 2, 80, 24, commands,
                                      int64_t{maxPageCount} * pageCost);
    b->source = std::move(owned);
    b->errorHook = [this](int code, std::string_view message) {
      errors.emplace_back(code, std::string(message));
    };
    ASSERT_TRUE(b->openFile("made up"));
    b->draw();
    b->searchString = "needle";
  }
  std::unique_ptr<FileBrowser> b;
  FakeSource* fake = nullptr;
  int64_t needleAt = 0;  // where the needle's line starts
  std::vector<std::pair<int, std::string>> errors;
};

TEST_F(FakeBrowserTest, ReadErrorInALongSearchIsReportedAtTheRecoveryPoint) {
  openFake();
  b->scanBlockPages = 4;
  fake->readError = EIO;
  fake->errorFrom = 20 * pageSize;
  RecoveryPoint point(*b);
  EXPECT_THROW(findText(*b, false), PageReadFailure);
  EXPECT_EQ(errors, (std::vector<std::pair<int, std::string>>{
                        {EIO, "Error reading file"}}));
  EXPECT_EQ(b->topLine, 1);
}

TEST_F(FakeBrowserTest, ShortReadInALongSearchIsReportedAsTheFileShrinking) {
  openFake();
  fake->readLimit = 30 * pageSize + 5;
  RecoveryPoint point(*b);
  EXPECT_THROW(findText(*b, false), PageReadFailure);
  EXPECT_EQ(errors, (std::vector<std::pair<int, std::string>>{
                        {codeShortRead, "Error reading file"}}));
}

// A long search over a real file reads its blocks straight from a mapping;
// a file cut short under it faults there instead of reading short. The
// search must end as a read that came short ends it: the error at the
// recovery point, the view where it was.
TEST_F(ConsoleTest, FileCutShortUnderAMappedSearchIsReportedAsShrinking) {
  std::string bytes;
  while (bytes.size() < 40 * pageSize)
    bytes += "filler line " + std::to_string(bytes.size()) + "\n";
  bytes += "the needle\n";
  const int64_t page = pageSize;
  struct Case {
    const char* name;
    int64_t cutInBlock;  // the new size, from the start of the third mapped block
  } const cases[] = {
      // The pages past the end fault while the block is scanned.
      {"on a page boundary", page},
      {"inside a page", page + 100},
      // No page of the block faults: its last page reads as zeros past the
      // new end.
      {"inside the last page", 3 * page + 100},
  };
  for (const Case& c : cases) {
    TempFile f(bytes);
    auto b = open(f);
    auto watched = std::make_unique<WatchedDiskFile>();
    WatchedDiskFile& disk = *watched;
    b->source = std::move(watched);
    ASSERT_TRUE(b->openFile(f.path));
    b->draw();
    b->scanBlockPages = 4;
    b->searchString = "needle";
    std::vector<std::pair<int, std::string>> errors;
    b->errorHook = [&](int code, std::string_view message) {
      errors.emplace_back(code, std::string(message));
    };
    disk.afterMap = [&](int64_t offset, int64_t) {
      if (disk.mappedBlocks == 3) {
        ASSERT_EQ(::truncate(f.path.c_str(), offset + c.cutInBlock), 0);
      }
    };
    {
      RecoveryPoint point(*b);
      EXPECT_THROW(findText(*b, false), PageReadFailure) << c.name;
    }
    EXPECT_EQ(disk.mappedBlocks, 3) << c.name;
    EXPECT_EQ(errors, (std::vector<std::pair<int, std::string>>{
                          {codeShortRead, "Error reading file"}}))
        << c.name;
    EXPECT_EQ(b->topLine, 1) << c.name;
    EXPECT_EQ(b->topPos, 0) << c.name;
  }
}

// A key pressed while the blocks are being read stops the search: the
// clock is looked at on every block, not every 64th.
TEST_F(FakeBrowserTest, KeyPressedDuringALongSearchStopsIt) {
  openFake();
  b->scanBlockPages = 2;
  fake->reads = 0;
  fake->afterRead = [this] {
    if (fake->reads == 3) backend.pushChar('q');
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  findText(*b, false);
  EXPECT_TRUE(backend.keys.empty());  // read and dropped
  EXPECT_LT(fake->reads, 10);         // far from the 20 blocks
  EXPECT_EQ(b->topLine, 1);
  EXPECT_TRUE(errors.empty());
  // Without the key the same search finds the needle on the last page.
  fake->afterRead = nullptr;
  findText(*b, false);
  EXPECT_EQ(b->topPos, needleAt);
  EXPECT_EQ(b->matchPos, needleAt);
}

}  // namespace
