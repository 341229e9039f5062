#include "file_viewer/stdin_spool.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "file_viewer/browser_testing.h"
#include "file_viewer/navigation.h"
#include "file_viewer/page_cache.h"
#include "tests/support/environment.h"

namespace {

// ---- a file that grows while it is viewed, made up by the test ----

// Holds all its bytes from the start but lets `step` more of them arrive
// at each takeArrivals; endless sources keep arriving after the last.
class GrowingSource : public FileSource {
 public:
  GrowingSource(std::string bytes, int64_t first, int64_t step)
      : bytes_(std::move(bytes)), arrived_(first), step_(step) {}
  int open(const std::string&, int64_t& size) override {
    size = arrived_;
    return openError;
  }
  void close() override {}
  int64_t read(const iovec* buffers, int count, int64_t offset) override {
    int64_t done = 0;
    for (int i = 0; i < count && offset + done < arrived_; ++i) {
      const int64_t n = std::min<int64_t>(
          static_cast<int64_t>(buffers[i].iov_len), arrived_ - offset - done);
      std::memcpy(buffers[i].iov_base, bytes_.data() + offset + done,
                  static_cast<std::size_t>(n));
      done += n;
    }
    return done;
  }
  int64_t dataFrom(int64_t offset) override {
    return offset < arrived_ ? offset : noData;
  }
  int64_t holeFrom(int64_t) override { return arrived_; }
  bool arriving() const override {
    return endless || arrived_ < static_cast<int64_t>(bytes_.size());
  }
  int64_t takeArrivals(int64_t, bool) override {
    ++calls;
    arrived_ = std::min<int64_t>(arrived_ + step_,
                                 static_cast<int64_t>(bytes_.size()));
    return arrived_;
  }

  int arrivalError() const override { return error; }

  bool endless = false;
  int calls = 0;
  int error = 0;
  int openError = 0;  // what open returns

 private:
  std::string bytes_;
  int64_t arrived_, step_;
};

std::string pattern(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i)
    bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

std::string numbered(int count) {
  std::string text;
  for (int n = 1; n <= count; ++n) text += std::to_string(n) + "\n";
  return text;
}

struct GrowingCache : PageCache {
  GrowingCache(std::string bytes, int64_t first, int64_t step)
      : PageCache(int64_t{8} * pageCost) {
    auto owned = std::make_unique<GrowingSource>(std::move(bytes), first, step);
    fake = owned.get();
    source = std::move(owned);
  }
  uint8_t byteAt(int64_t pos) {
    seekCursor(pos);
    fetchByte();
    return curByte;
  }
  GrowingSource* fake;
};

// The page that held the end was read short; after the file grows it must
// be read again, not served from the cache with its old length.
TEST(GrowingFile, ThePageThatEndedShortIsReadAgain) {
  const std::string bytes = pattern(3 * pageSize);
  GrowingCache cache(bytes, pageSize + 100, pageSize);
  ASSERT_EQ(cache.openPages("in"), 0);
  EXPECT_EQ(cache.lastPos, pageSize + 99);
  EXPECT_EQ(cache.byteAt(pageSize + 99), bytes[pageSize + 99]);
  EXPECT_EQ(cache.byteAt(pageSize + 100), 0);  // past the end for now

  ASSERT_TRUE(cache.takeArrivals(INT64_MAX, false));
  EXPECT_EQ(cache.lastPos, 2 * pageSize + 99);
  for (int64_t pos : {int64_t{pageSize + 100}, int64_t{2 * pageSize - 1},
                      int64_t{2 * pageSize}, int64_t{2 * pageSize + 99}})
    EXPECT_EQ(cache.byteAt(pos), static_cast<uint8_t>(bytes[pos])) << pos;
  EXPECT_EQ(cache.byteAt(2 * pageSize + 100), 0);

  ASSERT_TRUE(cache.takeArrivals(INT64_MAX, false));
  EXPECT_EQ(cache.lastPos, 3 * pageSize - 1);
  EXPECT_FALSE(cache.stillArriving());
  EXPECT_FALSE(cache.takeArrivals(INT64_MAX, false));
  EXPECT_EQ(cache.byteAt(3 * pageSize - 1),
            static_cast<uint8_t>(bytes[3 * pageSize - 1]));
}

TEST(GrowingFile, AFileOnDiskNeverGrows) {
  TempFile f("abc");
  PageCache cache(int64_t{4} * pageCost);
  ASSERT_EQ(cache.openPages(f.path), 0);
  EXPECT_FALSE(cache.stillArriving());
  EXPECT_FALSE(cache.takeArrivals(INT64_MAX, true));
  EXPECT_EQ(cache.lastPos, 2);
}

using GrowingBrowser = ConsoleTest;

std::unique_ptr<FileBrowser> browserOn(CommandProcessor& commands,
                                       std::unique_ptr<GrowingSource> source) {
  auto b = std::make_unique<FileBrowser>(1, 2, 80, 24, commands,
                                         int64_t{maxPageCount} * pageCost);
  b->source = std::move(source);
  EXPECT_TRUE(b->openFile("in"));
  return b;
}

// A line count taken before the file grew is void afterwards. (The count
// takes the place after the last line end as one more line.)
TEST_F(GrowingBrowser, LineCountsTakeWhatHasArrived) {
  const std::string text = numbered(300);
  const int64_t first = static_cast<int64_t>(numbered(100).size());
  auto b = browserOn(commands, std::make_unique<GrowingSource>(
                                   text, first, text.size() - first));
  ASSERT_TRUE(countLines(*b));
  EXPECT_EQ(b->totalLines, 101);
  ASSERT_TRUE(b->takeAllArrivals());
  EXPECT_EQ(b->lastPos, static_cast<int64_t>(text.size()) - 1);
  ASSERT_TRUE(countLines(*b));
  EXPECT_EQ(b->totalLines, 301);
}

// An input without end: a waiting key stops the wait and is left to read.
TEST_F(GrowingBrowser, AKeyStopsTheWaitForTheEnd) {
  auto source = std::make_unique<GrowingSource>(pattern(1 << 20), 10, 100);
  source->endless = true;
  GrowingSource* fake = source.get();
  auto b = browserOn(commands, std::move(source));
  backend.pushChar(' ');
  EXPECT_FALSE(b->takeAllArrivals());
  EXPECT_TRUE(keyWaiting());
  EXPECT_GE(fake->calls, 1);
  EXPECT_EQ(b->workingState, workingShown);
}

// Bytes that trickle in are drawn until the window is full; an input that
// goes on beyond that is not read further.
TEST_F(GrowingBrowser, WindowFillsAsLinesArriveAndNoFurther) {
  auto source = std::make_unique<GrowingSource>(numbered(100000), 8, 8);
  GrowingSource* fake = source.get();
  auto b = browserOn(commands, std::move(source));
  ASSERT_TRUE(b->draw());
  b->followArrivals();
  EXPECT_EQ(row(2, 3), "1  ");
  EXPECT_EQ(row(24, 3), "23 ");
  EXPECT_TRUE(b->stillArriving());
  EXPECT_GE(b->lastPos, b->bottomPos + pageSize);
  EXPECT_LT(b->lastPos, b->bottomPos + pageSize + 8);
  const int calls = fake->calls;
  b->followArrivals();
  EXPECT_EQ(fake->calls, calls);
}

// One line without end: the window is never full, but what is read
// beyond the top stays bounded.
TEST_F(GrowingBrowser, AnEndlessLineIsNotReadForEver) {
  auto source =
      std::make_unique<GrowingSource>(std::string(1 << 22, 'a'), 10, 1000);
  source->endless = true;
  auto b = browserOn(commands, std::move(source));
  ASSERT_TRUE(b->draw());
  b->followArrivals();
  EXPECT_TRUE(b->stillArriving());
  EXPECT_GT(b->lastPos, 64 * pageSize);
  EXPECT_LT(b->lastPos, 65 * pageSize + 1000);
  EXPECT_EQ(row(2, 3), "aaa");
}

// An input cut short by an error informs once; what arrived stays shown
// and browsing goes on.
TEST_F(GrowingBrowser, AnInputCutShortIsReportedOnceAndBrowsingGoesOn) {
  const std::string text = numbered(50);
  auto source = std::make_unique<GrowingSource>(text, 20, text.size());
  GrowingSource* fake = source.get();
  fake->error = ENOSPC;
  auto b = browserOn(commands, std::move(source));
  std::vector<int> shown;
  b->errorHook = [&shown](int code, std::string_view message) {
    EXPECT_EQ(message, "Error reading file");
    shown.push_back(code);
  };
  ASSERT_TRUE(b->draw());
  b->followArrivals();
  EXPECT_EQ(b->lastPos, static_cast<int64_t>(text.size()) - 1);
  EXPECT_EQ(shown, std::vector<int>{10000 + ENOSPC});
  EXPECT_EQ(b->peekError(), 0);
  EXPECT_TRUE(b->takeAllArrivals());
  b->followArrivals();
  EXPECT_EQ(shown.size(), 1u);
}

// An input whose first bytes have not come opens empty, whether its wait
// for them ran out (0) or a key stopped it (EINTR), and the window fills
// as they arrive; an input that ended without any is an empty file.
TEST_F(GrowingBrowser, AnInputWithNothingYetOpensEmptyAndFills) {
  for (int openError : {0, EINTR}) {
    SCOPED_TRACE(openError);
    auto source = std::make_unique<GrowingSource>(numbered(100), 0, 8);
    source->openError = openError;
    auto b = std::make_unique<FileBrowser>(1, 2, 80, 24, commands,
                                           int64_t{maxPageCount} * pageCost);
    b->source = std::move(source);
    ASSERT_TRUE(b->openFile("in"));
    EXPECT_EQ(b->lastPos, -1);
    EXPECT_TRUE(b->stillArriving());
    ASSERT_TRUE(b->draw());
    EXPECT_EQ(row(2, 3), "   ");
    b->followArrivals();
    EXPECT_EQ(row(2, 3), "1  ");
    EXPECT_EQ(row(24, 3), "23 ");
  }

  auto ended = std::make_unique<GrowingSource>("", 0, 8);
  auto b = std::make_unique<FileBrowser>(1, 2, 80, 24, commands,
                                         int64_t{maxPageCount} * pageCost);
  b->source = std::move(ended);
  b->errorHook = [](int, std::string_view) {};
  EXPECT_FALSE(b->openFile("in"));
  EXPECT_EQ(b->takeError(), codeFileEmpty);
}

// ---- the spool over a real pipe ----

// Descriptors of this process that lead into dir.
std::vector<std::string> openFilesIn(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& fd : entriesOf("/proc/self/fd")) {
    char target[4096];
    const ssize_t n =
        readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string link(target, static_cast<std::size_t>(n));
    if (link.rfind(dir + "/", 0) == 0) found.push_back(link);
  }
  return found;
}

std::string readBack(SpoolFile& spool, int64_t offset, std::size_t length) {
  std::string bytes(length, '\0');
  iovec v{bytes.data(), length};
  const int64_t got = spool.read(&v, 1, offset);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    if (fds[1] >= 0) close(fds[1]);
  }
  void put(std::string_view text) {
    ASSERT_EQ(write(fds[1], text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
  }
  void end() {
    close(fds[1]);
    fds[1] = -1;
  }
};

TEST(SpoolFile, SpoolsWhatArrivesIntoAnUnlinkedFileInTmpdir) {
  TempDir dir;
  EnvironmentVariable tmpdir("TMPDIR", dir.path());
  Pipe in;
  in.put("hello\n");
  SpoolFile spool(in.fds[0], [] { return false; });
  int64_t size = -1;
  ASSERT_EQ(spool.open(stdinName, size), 0);
  EXPECT_EQ(size, 6);
  EXPECT_EQ(readBack(spool, 0, 100), "hello\n");
  const std::vector<std::string> open = openFilesIn(dir.path());
  ASSERT_EQ(open.size(), 1u);
  EXPECT_NE(open[0].find("(deleted)"), std::string::npos) << open[0];
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{});

  // Without waiting, only what is there is taken.
  EXPECT_EQ(spool.takeArrivals(100, false), 6);
  in.put("world\n");
  EXPECT_EQ(spool.takeArrivals(100, false), 12);
  EXPECT_EQ(readBack(spool, 3, 100), "lo\nworld\n");
  EXPECT_TRUE(spool.arriving());
  in.end();
  EXPECT_EQ(spool.takeArrivals(100, true), 12);
  EXPECT_FALSE(spool.arriving());
  EXPECT_EQ(spool.arrivalError(), 0);
  spool.close();
  EXPECT_EQ(openFilesIn(dir.path()), std::vector<std::string>{});
}

// More than one read's worth arrives in one call when asked for.
TEST(SpoolFile, TakesLargeInputsWhole) {
  TempDir dir;
  EnvironmentVariable tmpdir("TMPDIR", dir.path());
  const std::string text = numbered(40000);  // more than a pipe holds
  Pipe in;
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    close(in.fds[0]);
    const ssize_t n = write(in.fds[1], text.data(), text.size());
    _exit(n == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  in.end();
  SpoolFile spool(in.fds[0], [] { return false; });
  int64_t size = 0;
  ASSERT_EQ(spool.open(stdinName, size), 0);
  while (spool.arriving()) spool.takeArrivals(INT64_MAX, true);
  EXPECT_EQ(spool.size(), static_cast<int64_t>(text.size()));
  EXPECT_EQ(readBack(spool, 0, text.size()), text);
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_EQ(status, 0);
}

TEST(SpoolFile, WaitsEndWhenToldToStop) {
  TempDir dir;
  EnvironmentVariable tmpdir("TMPDIR", dir.path());
  Pipe in;
  int asked = 0;
  SpoolFile spool(in.fds[0], [&asked] { return ++asked == 3; });
  int64_t size = -1;
  EXPECT_EQ(spool.open(stdinName, size), EINTR);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(spool.arriving());
  in.put("x");
  EXPECT_EQ(spool.takeArrivals(10, true), 1);
}

// A spool that cannot grow (here a file size limit stands in for a full
// disk) keeps what it stored, stops reading and says why.
TEST(SpoolFile, AFullDiskKeepsWhatWasStored) {
  TempDir dir;
  EnvironmentVariable tmpdir("TMPDIR", dir.path());
  Pipe in;
  in.put(std::string(300, 'x'));
  SpoolFile spool(in.fds[0], [] { return false; });
  int64_t size = 0;
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int opened = spool.open(stdinName, size);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  ASSERT_EQ(opened, 0);
  EXPECT_EQ(size, 100);
  EXPECT_FALSE(spool.arriving());
  EXPECT_EQ(spool.arrivalError(), EFBIG);
  EXPECT_EQ(readBack(spool, 0, 1000), std::string(100, 'x'));
}

TEST(SpoolFile, EmptyInputIsAnEmptyFile) {
  TempDir dir;
  EnvironmentVariable tmpdir("TMPDIR", dir.path());
  Pipe in;
  in.end();
  SpoolFile spool(in.fds[0], [] { return false; });
  int64_t size = -1;
  EXPECT_EQ(spool.open(stdinName, size), 0);
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(spool.arriving());
}

// Files that report a size of 0 are spooled; a file with a size is read
// from the disk as it stands.
TEST(SpoolFile, SourceForAFileWithoutASize) {
  TempDir dir;
  EnvironmentVariable tmpdir("TMPDIR", dir.path());
  auto proc = sourceForFile("/proc/self/status", [] { return false; });
  ASSERT_NE(dynamic_cast<SpoolFile*>(proc.get()), nullptr);
  int64_t size = 0;
  ASSERT_EQ(proc->open("/proc/self/status", size), 0);
  ASSERT_GT(size, 0);
  while (proc->arriving()) size = proc->takeArrivals(INT64_MAX, true);
  std::string text(static_cast<std::size_t>(size), '\0');
  iovec v{text.data(), text.size()};
  ASSERT_EQ(proc->read(&v, 1, 0), size);
  EXPECT_EQ(text.rfind("Name:", 0), 0u) << text;

  TempDir files;
  auto plain = sourceForFile(files.write("a.txt", "abc"), [] { return false; });
  EXPECT_NE(dynamic_cast<DiskFile*>(plain.get()), nullptr);
  auto empty = sourceForFile(files.write("e.txt", ""), [] { return false; });
  ASSERT_NE(dynamic_cast<SpoolFile*>(empty.get()), nullptr);
  EXPECT_EQ(empty->open("e.txt", size), 0);
  EXPECT_EQ(size, 0);
}

// What has no size the system gives is spooled: a FIFO (opened without
// waiting for a writer), a character device other than a terminal. A
// terminal is never read as a file.
TEST(SpoolFile, SourceForFifosAndDevices) {
  TempDir dir;
  EnvironmentVariable tmpdir("TMPDIR", dir.path());
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  const struct {
    std::string path;
    bool spooled;
  } cases[] = {
      {fifo, true},
      {"/dev/null", true},
      {"/dev/zero", true},
      {terminal, false},
      {dir.write("a.txt", "abc"), false},
  };
  for (const auto& c : cases) {
    auto source = sourceForFile(c.path, [] { return false; });
    EXPECT_EQ(dynamic_cast<SpoolFile*>(source.get()) != nullptr, c.spooled)
        << c.path;
  }
  close(master);
}

// A FIFO without a writer yet is an input still to come, not an empty
// one: its bytes are taken once a writer sends them, and its end when the
// writer closes it.
TEST(SpoolFile, FifoWaitsForItsWriter) {
  TempDir dir;
  EnvironmentVariable tmpdir("TMPDIR", dir.path());
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  bool keyWaiting = true;
  auto source = sourceForFile(fifo, [&keyWaiting] { return keyWaiting; });
  ASSERT_NE(dynamic_cast<SpoolFile*>(source.get()), nullptr);
  int64_t size = -1;
  EXPECT_EQ(source->open(fifo, size), EINTR);
  EXPECT_EQ(size, 0);
  EXPECT_TRUE(source->arriving());

  const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "data\n", 5), 5);
  close(writer);
  keyWaiting = false;
  while (source->arriving()) size = source->takeArrivals(INT64_MAX, true);
  EXPECT_EQ(size, 5);
  std::string text(5, '\0');
  iovec v{text.data(), text.size()};
  ASSERT_EQ(source->read(&v, 1, 0), 5);
  EXPECT_EQ(text, "data\n");
}

}  // namespace
