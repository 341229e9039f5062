/*
 * Tests block marks, the ten markers and block printing. A RecordingPort receives whatever
 * writeBlock sends: one string per successful opening, every write's size and the number of
 * closes, with open, write and close failures set before the call. BlocksTest opens a browser on a
 * temporary file, collects reported errors through errorHook and marks a range of whole lines. The
 * last three tests go through the device port instead, with LPT1 set in the environment to a file,
 * a command or a target that fails.
 */
#include "file_viewer/blocks.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "file_viewer/browser_testing.h"
#include "file_viewer/navigation.h"
#include "tests/support/environment.h"
#include "file_viewer/viewer_colours.h"

namespace {

// A printer that keeps every stream it was given, one string per opening,
// and every write's size; failures can be set up front.
class RecordingPort : public PrinterPort {
 public:
  // The number is recorded even when opening fails, but only a successful opening adds a stream,
  // so streams.size() counts successful openings.
  int open(int number) override {
    openedNumbers.push_back(number);
    if (openError != 0) return openError;
    streams.emplace_back();
    return 0;
  }
  // The size is recorded before the failure check, so a failing write still shows in writeSizes.
  // failWriteAt is a zero-based index over all writes to this port: with 1, the second write fails
  // and its bytes are not appended.
  int write(const uint8_t* data, std::size_t count) override {
    writeSizes.push_back(count);
    if (failWriteAt >= 0 &&
        static_cast<int>(writeSizes.size()) - 1 == failWriteAt)
      return writeError;
    streams.back().append(reinterpret_cast<const char*>(data), count);
    return 0;
  }
  // Every call counts and returns the same closeError, including the close before the separate
  // form feed.
  int close() override {
    ++closes;
    return closeError;
  }
  bool isConsole() const override { return console; }

  // failWriteAt -1 makes no write fail.
  int openError = 0, writeError = 0, closeError = 0, failWriteAt = -1;
  bool console = false;
  std::vector<int> openedNumbers;
  std::vector<std::string> streams;
  std::vector<std::size_t> writeSizes;
  int closes = 0;
};

struct BlocksTest : ConsoleTest {
  // Opens file and records what the error line would show.
  std::unique_ptr<FileBrowser> start(const TempFile& file,
                                     LineEnds ends = LineEnds::any) {
    auto b = open(file, ends);
    // Errors are collected here so that each case can compare code and message.
    b->errorHook = [this](int code, std::string_view message) {
      errors.emplace_back(code, std::string(message));
    };
    b->draw();
    return b;
  }
  // The block from line `first` to line `last` (1-based), shown.
  void markLines(FileBrowser& b, int first, int last) {
    gotoTop(b);
    for (int n = 1; n < first; ++n) lineDown(b);
    setBlockMark(b, true);
    for (int n = first; n < last; ++n) lineDown(b);
    setBlockMark(b, false);
  }
  std::vector<std::pair<int, std::string>> errors;
};

// Each line is width - 1 copies of one letter plus a newline, the letter cycling a to z, so line k
// (1-based) starts at offset (k - 1) * width.
std::string lines(int count, int width) {
  std::string text;
  for (int n = 0; n < count; ++n)
    text += std::string(width - 1, 'a' + n % 26) + "\n";
  return text;
}

TEST_F(BlocksTest, BlockGoesOutInChunksOf1024AndAFormFeed) {
  TempFile file(lines(50, 100));  // lines of 100 bytes
  auto b = start(file);
  markLines(*b, 3, 27);  // 25 lines: 2500 bytes
  EXPECT_EQ(b->blockBegin.offset, 200);
  EXPECT_EQ(b->blockEnd.offset, 2700);
  EXPECT_EQ(b->blockEnd.line, 28);

  RecordingPort port;
  writeBlock(*b, true, port);
  // 2500 bytes split as 1024 + 1024 + 452. The single form feed byte is a fourth write on a second
  // opening, because RecordingPort keeps the default formFeedInStream of false.
  EXPECT_EQ(port.writeSizes, (std::vector<std::size_t>{1024, 1024, 452, 1}));
  ASSERT_EQ(port.streams.size(), 2u);
  EXPECT_EQ(port.streams[0], lines(50, 100).substr(200, 2500));
  EXPECT_EQ(port.streams[1], "\f");
  EXPECT_EQ(port.openedNumbers, (std::vector<int>{1, 1}));
  EXPECT_EQ(port.closes, 2);
  EXPECT_TRUE(errors.empty());
  // Row 25 is the key bar on this 25-row console; the notice starts in column 1.
  EXPECT_EQ(row(25, 12), " Printing...");
  EXPECT_EQ(cellAt(25, 1).attr, 0x70);
}

TEST_F(BlocksTest, EscDuringPrintingStopsItAndSaysSo) {
  TempFile file(lines(50, 100));
  const std::string block = lines(50, 100).substr(200, 2500);
  struct Case {
    const char* name;
    KeyEvent key;
    std::vector<std::size_t> writes;
    std::string written;
    bool stopped;
  } cases[] = {
      // Esc after the first write: that write stays, nothing else follows.
      {"esc", {Key::Esc, 0}, {1024}, block.substr(0, 1024), true},
      // Any other key waits for the command loop; the block goes out whole.
      {"other key", {'a', 0}, {1024, 1024, 452, 1}, block, false},
      {"alt-x", {0, Scan::AltX}, {1024, 1024, 452, 1}, block, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    auto b = start(file);
    markLines(*b, 3, 27);
    // The key waits before printing starts, but writeBlock only looks for keys after a write while
    // bytes remain, so it is read after the first 1024 bytes.
    backend.keys.push_back(c.key);
    RecordingPort port;
    writeBlock(*b, true, port);
    EXPECT_EQ(port.writeSizes, c.writes);
    ASSERT_FALSE(port.streams.empty());
    EXPECT_EQ(port.streams[0], c.written);
    EXPECT_EQ(port.closes, c.stopped ? 1 : 2);
    // The queue is empty in every case: Esc is consumed, and any other key is handed back through
    // unreadKey, which keyWaiting and readKeyEvent then see.
    EXPECT_TRUE(backend.keys.empty());
    if (!c.stopped) {
      ASSERT_TRUE(keyWaiting());
      EXPECT_EQ(readKeyEvent(), c.key);
    }
    if (c.stopped) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].first, codePrintStopped);
      EXPECT_EQ(errors[0].second, "Printing stopped");
      EXPECT_EQ(b->peekError(), 0);  // browsing goes on
    } else {
      EXPECT_TRUE(errors.empty());
    }
  }
}

TEST_F(BlocksTest, StrippingClearsBitSevenOnThePrinter) {
  TempFile file("top\n\xE1\xC1z\n");
  auto b = start(file);
  // With stripping on, each byte loses bit 7 on the way to the printer: 0xE1 goes out as 0x61 and
  // 0xC1 as 0x41.
  b->options |= optStripHigh;
  b->updateByteMask();
  markLines(*b, 2, 2);
  RecordingPort port;
  writeBlock(*b, true, port);
  ASSERT_FALSE(port.streams.empty());
  EXPECT_EQ(port.streams[0], "\x61\x41z\n");
}

TEST_F(BlocksTest, NothingIsPrintedWithoutAShownNonEmptyBlock) {
  TempFile file(lines(10, 10));
  auto b = start(file);
  struct Case {
    const char* what;
    void (*prepare)(BlocksTest&, FileBrowser&);
  } cases[] = {
      {"hidden",
       [](BlocksTest& t, FileBrowser& b) {
         t.markLines(b, 2, 4);
         toggleBlock(b);
       }},
      {"end above begin",
       [](BlocksTest&, FileBrowser& b) {
         gotoTop(b);
         lineDown(b);
         setBlockMark(b, false);
         lineDown(b);
         lineDown(b);
         setBlockMark(b, true);
       }},
      {"never marked", [](BlocksTest&, FileBrowser&) {}},
  };
  for (const auto& c : cases) {
    // The previous browser is destroyed before the next one opens the same file.
    b.reset();
    b = start(file);
    c.prepare(*this, *b);
    const std::string keyBar = row(25);
    RecordingPort port;
    writeBlock(*b, true, port);
    EXPECT_TRUE(port.openedNumbers.empty()) << c.what;
    // An unchanged key bar shows that the printing notice was never written.
    EXPECT_EQ(row(25), keyBar) << c.what;
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(BlocksTest, PrinterFailuresAreReportedAndInformOnly) {
  TempFile file(lines(40, 100));
  struct Case {
    const char* what;
    RecordingPort port;
    bool toPrinter;
    std::vector<std::pair<int, std::string>> errors;
    std::vector<std::size_t> writeSizes;
    std::size_t streams;
  };
  std::vector<Case> cases;
  {
    // 10002 is codeInformBase plus the port's error 2.
    Case c{"open fails", {}, true, {{10002, "Unable to open file"}}, {}, 0};
    c.port.openError = 2;
    cases.push_back(std::move(c));
  }
  {
    // Opening succeeded, so there is one stream, but nothing is written to it.
    Case c{"terminal", {}, true, {{17101, "Cannot write file to screen"}},
           {},         1};
    c.port.console = true;
    cases.push_back(std::move(c));
  }
  {
    // The loop stops at the failed write; the form feed still follows.
    Case c{"write fails",   {}, true, {{10028, "Error writing to file"}},
           {1024, 1024, 1}, 2};
    // The second 1024-byte write fails with 28, giving 10028. Its size is still recorded, and the
    // form feed goes out on a second opening after the close.
    c.port.failWriteAt = 1;
    c.port.writeError = 28;
    cases.push_back(std::move(c));
  }
  {
    // When writing a block (toPrinter false), a close error is reported and the separate form feed
    // is skipped, so only one stream exists.
    Case c{"close fails, write", {}, false, {{10005, "Error closing file"}},
           {1024, 1024, 452},    1};
    c.port.closeError = 5;
    cases.push_back(std::move(c));
  }
  {
    // When printing, the same close error is not reported, and the form feed follows on a second
    // opening.
    Case c{"close fails, print", {}, true, {}, {1024, 1024, 452, 1}, 2};
    c.port.closeError = 5;
    cases.push_back(std::move(c));
  }
  for (Case& c : cases) {
    auto b = start(file);
    errors.clear();
    markLines(*b, 3, 27);
    writeBlock(*b, c.toPrinter, c.port);
    EXPECT_EQ(errors, c.errors) << c.what;
    EXPECT_EQ(c.port.writeSizes, c.writeSizes) << c.what;
    EXPECT_EQ(c.port.streams.size(), c.streams) << c.what;
    // Printing errors only inform, so none is left pending for browsing.
    EXPECT_EQ(b->peekError(), 0) << c.what;
    if (!c.port.streams.empty()) {
      EXPECT_GE(c.port.closes, 1) << c.what;
    }
  }
}

TEST_F(BlocksTest, BlockOfOneLineAndItsColours) {
  TempFile file(lines(10, 10));
  auto b = start(file);
  markLines(*b, 1, 1);
  EXPECT_EQ(b->blockBegin.offset, 0);
  EXPECT_EQ(b->blockEnd.offset, 10);
  gotoTop(*b);
  EXPECT_EQ(cellAt(2, 1).attr, blockColours.colour);
  EXPECT_EQ(cellAt(3, 1).attr, textRowColours.colour);
  toggleBlock(*b);
  EXPECT_EQ(cellAt(2, 1).attr, textRowColours.colour);
}

TEST_F(BlocksTest, BlockMarksJumpAndAreIgnoredUntilSet) {
  TempFile file(lines(60, 10));
  auto b = start(file);
  for (int n = 0; n < 30; ++n) lineDown(*b);
  gotoBlockMark(*b, false);  // no end mark yet
  EXPECT_EQ(b->topLine, 31);
  markLines(*b, 5, 9);
  gotoBlockMark(*b, false);
  EXPECT_EQ(b->topLine, 10);
  EXPECT_EQ(b->topPos, 90);
  gotoBlockMark(*b, true);
  EXPECT_EQ(b->topLine, 5);
  EXPECT_EQ(b->topPos, 40);
}

TEST_F(BlocksTest, MarkersSetClearJumpAndShowTheirDigit) {
  TempFile file(
      "one\ntwo\nthree\nlast");  // the last line starts at lastPos - 3
  auto b = start(file);
  lineDown(*b);
  setMarker(*b, 2);
  EXPECT_EQ(b->markers[2].offset, 4);
  EXPECT_EQ(b->markers[2].line, 2);
  // The marker's digit replaces the line's first character in column 1, and the rest of the text
  // stays in place.
  EXPECT_EQ(cellAt(2, 1).ch, '2');
  EXPECT_EQ(cellAt(2, 1).attr, markerColours.colour);
  EXPECT_EQ(readAt(2, 2, 2), "wo");

  gotoTop(*b);
  gotoMarker(*b, 2);
  EXPECT_EQ(b->topPos, 4);
  EXPECT_EQ(b->topLine, 2);

  // The top is already at the marker's offset, so setMarker clears it to -1 and the line's own
  // first character is drawn again.
  setMarker(*b, 2);  // same line again: cleared
  EXPECT_EQ(b->markers[2].offset, -1);
  EXPECT_EQ(cellAt(2, 1).ch, 't');
  gotoTop(*b);
  gotoMarker(*b, 2);  // unset: nothing
  EXPECT_EQ(b->topLine, 1);
}

TEST_F(BlocksTest, NoMarkerOnALastLineThatStartsAtLastPos) {
  TempFile file("ab\nc");  // "c" is both the last line and the last byte
  auto b = start(file);
  lineDown(*b);
  // lastPos here is offset 3, the start of the last line "c". setMarker only sets a marker while
  // topPos is below lastPos, so it stays unset.
  ASSERT_EQ(b->topPos, b->lastPos);
  setMarker(*b, 2);
  EXPECT_EQ(b->markers[2].offset, -1);
  gotoTop(*b);
  setMarker(*b, 2);
  EXPECT_EQ(b->markers[2].offset, 0);
}

// ---- the real printer device ----

std::string fileText(const std::string& path) {
  // The whole file is read as bytes, so form feeds come back unchanged.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(BlocksTest, PrintingAppendsToTheFileThatLpt1Names) {
  TempFile file(lines(30, 100));
  TempFile paper("earlier job\f");
  EnvironmentVariable lpt("LPT1", paper.path);
  auto b = start(file);
  markLines(*b, 3, 27);
  writeBlock(*b, true);
  EXPECT_TRUE(errors.empty());
  // The earlier contents stay and the block and form feed are appended after them.
  EXPECT_EQ(fileText(paper.path),
            "earlier job\f" + lines(30, 100).substr(200, 2500) + "\f");
}

TEST_F(BlocksTest, PrintingPipesIntoTheCommandThatLpt1Names) {
  TempFile file(lines(30, 100));
  TempFile paper("");
  // A leading bar makes LPT1 a command. For a command the form feed goes into the same stream as
  // the block, so the file receives both from one run of the command.
  EnvironmentVariable lpt("LPT1", "|cat > '" + paper.path + "'; echo noise");
  auto b = start(file);
  markLines(*b, 3, 27);
  writeBlock(*b, true);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(fileText(paper.path), lines(30, 100).substr(200, 2500) + "\f");
}

TEST_F(BlocksTest, RealPrinterFailures) {
  TempFile file(lines(30, 100));
  int master = -1, slave = -1;
  char ttyName[256] = {};
  // The pseudo-terminal's name gives a target that the device port reports as the console.
  ASSERT_EQ(openpty(&master, &slave, ttyName, nullptr, nullptr), 0);
  struct Case {
    std::string target;
    bool toPrinter;
    int code;
    const char* message;
  } cases[] = {
      {"/nonexistent-dir/paper", true, 10000 + ENOENT, "Unable to open file"},
      {"/dev/full", true, 10000 + ENOSPC, "Error writing to file"},
      {ttyName, true, 17101, "Cannot write file to screen"},
      {"|cat >/dev/null; exit 3", false, 10000 + EIO, "Error closing file"},
  };
  for (const Case& c : cases) {
    EnvironmentVariable lpt("LPT1", c.target);
    errors.clear();
    auto b = start(file);
    markLines(*b, 3, 27);
    writeBlock(*b, c.toPrinter);
    ASSERT_EQ(errors.size(), 1u) << c.target;
    EXPECT_EQ(errors[0], std::make_pair(c.code, std::string(c.message)))
        << c.target;
  }
  // Nothing reached the terminal.
  fcntl(master, F_SETFL, O_NONBLOCK);
  char buffer[16];
  EXPECT_LT(read(master, buffer, sizeof buffer), 1);
  close(master);
  close(slave);
}

}  // namespace
