/*
 * Tests of the report functions against a RecordingConsole, whose `out` holds what was written
 * (with markers such as `<B>` and `<CLR>` for highlighting and the cleared prompt row), whose
 * `keys` are served in order and whose `keysRead` counts the keys taken. Pauses are counted
 * through `keysRead`, since each prompt reads one key. The size tests use SizedConsole, whose
 * width and height can change between rows.
 */
#include "text_finder/report.h"

#include <gtest/gtest.h>

#include "text_finder/recording_console.h"

namespace {

// Overlapping matches count too, because each search restarts one byte after the last match: "aa"
// is found twice in "aaa".
std::size_t count(const std::string& s, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos;
       at = s.find(what, at + 1))
    ++n;
  return n;
}

// Rows written before the first prompt.
std::size_t rowsBeforePrompt(const std::string& s) {
  // With no prompt, find gives npos and substr keeps the whole string, so every newline is
  // counted.
  return count(s.substr(0, s.find(pausePrompt)), "\n");
}

TEST(Report, HeaderBeforeFirstHitOfEachFile) {
  RecordingConsole console;
  Report report{console, "X"};
  report.pausing = false;
  startFile(report);
  // The directory part is written plain and the name highlighted. The highlight ends after the
  // newline because endLine comes before highIntensity(false).
  EXPECT_TRUE(reportHit(report, "/d/sub/f.txt", 7, "a x"));
  EXPECT_TRUE(reportHit(report, "/d/sub/f.txt", 123456, "x"));
  startFile(report);
  EXPECT_TRUE(reportHit(report, "/g", 1, "x"));
  // Numbers are padded to 5 columns; 123456 is wider and is written whole.
  EXPECT_EQ(console.out,
            "/d/sub/<B>f.txt\n</B>    7  a x\n123456  x\n"
            "/<B>g\n</B>    1  x\n");
  EXPECT_EQ(report.totalHits, 3u);
  EXPECT_EQ(report.filesWithHits, 2u);
}

TEST(Report, LongLinesAreWrittenInChunksOf255) {
  RecordingConsole console;
  Report report{console, "X"};
  report.pausing = false;
  // 300 bytes split into chunks of 255 and 45, each after the two-blank indent. The trailing 'z'
  // shows that no byte is lost at the seam.
  std::string line(300, 'a');
  line[299] = 'z';
  EXPECT_TRUE(printHitLine(report, line));
  EXPECT_EQ(console.out, "  " + std::string(255, 'a') + "\n  " +
                             std::string(44, 'a') + "z\n");
}

TEST(Report, PromptAfterEvery23Rows) {
  RecordingConsole console;
  // Any key other than Esc or Ctrl+C only continues, so after both prompts pausing stays on.
  console.keys = {' ', 'n'};
  Report report{console, "X"};
  for (int i = 0; i < 46; ++i) {
    console.out += "row\n";
    ASSERT_TRUE(pauseCheck(report));
  }
  EXPECT_EQ(rowsBeforePrompt(console.out), 23u);
  EXPECT_EQ(count(console.out, pausePrompt), 2u);
  EXPECT_EQ(count(console.out, std::string(pausePrompt) + "<CLR>"), 2u);
  EXPECT_EQ(console.keysRead, 2);
  EXPECT_TRUE(report.pausing);
}

// A recording with a terminal's size, which a test may change between
// rows as a resize would.
struct SizedConsole : RecordingConsole {
  // At 80x24 the page is the usual 23 rows.
  int width = 80, height = 24;
  int screenWidth() override { return width; }
  int screenHeight() override { return height; }
};

TEST(Report, ScreenfulIsTheHeightLessThePromptsRowsUpTo23) {
  struct Case {
    int width, height;
    uint64_t page;
  } cases[] = {
      {80, 24, 23}, {80, 25, 23}, {80, 20, 19},  {50, 20, 18}, {52, 20, 19},
      {26, 10, 8},  {120, 60, 23}, {50, 60, 22}, {20, 3, 1},
  };
  for (const Case& c : cases) {
    SizedConsole console;
    console.width = c.width;
    console.height = c.height;
    EXPECT_EQ(pageRows(console), c.page) << c.width << "x" << c.height;
  }
}

// The height is asked on every row: a screenful after a resize has the
// new height's rows, and a terminal made smaller than the rows already
// written pauses at the next one.
TEST(Report, AResizeChangesTheScreenfulFromTheNextRowOn) {
  SizedConsole console;
  console.keys = {' ', ' ', ' '};
  Report report{console, "X"};
  int rows = 0;
  auto writeRowsUntilPrompt = [&] {
    const int before = console.keysRead;
    rows = 0;
    // The 100-row bound ends the loop if a prompt never comes.
    while (console.keysRead == before && rows < 100) {
      ++rows;
      ASSERT_TRUE(pauseCheck(report));
    }
  };
  writeRowsUntilPrompt();
  EXPECT_EQ(rows, 23);
  console.height = 12;
  writeRowsUntilPrompt();
  EXPECT_EQ(rows, 11);
  // Five more rows bring the count to 5, below the page of 11, so no prompt comes. Height 4 then
  // makes the page 3, and the sixth row prompts at once.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(pauseCheck(report));
  EXPECT_EQ(console.keysRead, 2);
  console.height = 4;
  ASSERT_TRUE(pauseCheck(report));
  EXPECT_EQ(console.keysRead, 3);
}

TEST(Report, WrappedChunksCountTheirExtraRows) {
  struct Case {
    std::size_t length;
    int rowsEach;
  } cases[] = {{72, 1},  {73, 2},  {152, 2}, {153, 3},
               {232, 3}, {233, 4}, {255, 4}};
  for (const Case& c : cases) {
    RecordingConsole console;
    console.keys = {' '};
    Report report{console, "X"};
    int printed = 0;
    // Without real row counts, each chunk over 72, 152 or 232 bytes adds a row. For 255 bytes that
    // is 4 rows a line, so the sixth line makes the count reach 24 and prompts.
    while (console.keysRead == 0 && printed < 30) {
      ASSERT_TRUE(printHitLine(report, std::string(c.length, 'a')));
      ++printed;
    }
    // The prompt comes after the chunk that reaches 23 counted rows.
    EXPECT_EQ(printed, (23 + c.rowsEach - 1) / c.rowsEach) << c.length;
  }
}

TEST(Report, EscStopsPausingForTheRestOfTheRun) {
  RecordingConsole console;
  console.keys = {Key::Esc};
  Report report{console, "X"};
  // Only the first prompt is shown. Later calls go through checkCancelKey, which finds no keys
  // waiting.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(pauseCheck(report));
  EXPECT_FALSE(report.pausing);
  EXPECT_EQ(count(console.out, pausePrompt), 1u);
}

TEST(Report, CtrlCAtThePromptCancels) {
  RecordingConsole console;
  console.keys = {Key::CtrlC};
  Report report{console, "X"};
  bool going = true;
  for (int i = 0; i < 23 && going; ++i) going = pauseCheck(report);
  EXPECT_FALSE(going);
  EXPECT_TRUE(report.cancelled);
  // Once cancelled, reportHit returns false before writing anything.
  EXPECT_FALSE(reportHit(report, "/f", 1, "x"));
}

TEST(Report, CheckCancelKeyDiscardsOtherKeysEscIncluded) {
  RecordingConsole console;
  // Each call reads one waiting key. Esc is dropped here like 'q' and leaves pausing on.
  console.keys = {'q', Key::Esc};
  Report report{console, "X"};
  EXPECT_TRUE(checkCancelKey(report));
  EXPECT_TRUE(checkCancelKey(report));
  EXPECT_TRUE(report.pausing);
  EXPECT_TRUE(console.keys.empty());
  console.keys = {Key::CtrlC};
  EXPECT_FALSE(checkCancelKey(report));
  EXPECT_TRUE(report.cancelled);
}

TEST(Report, SummaryWordsAndCounts) {
  struct Case {
    uint64_t hits, files;
    bool cancelled;
    const char* text;
  } cases[] = {
      {1, 1, false, "Found \"AB\" 1 time in 1 file\n"},
      {0, 0, false, "Found \"AB\" 0 times in 0 files\n"},
      {2, 1, false, "Found \"AB\" 2 times in 1 file\n"},
      {1, 3, true, "Found \"AB\" 1 time in 3 files (user cancelled)\n"},
  };
  for (const Case& c : cases) {
    RecordingConsole console;
    Report report{console, "AB"};
    report.totalHits = c.hits;
    report.filesWithHits = c.files;
    writeSummary(report, c.cancelled);
    EXPECT_EQ(console.out, c.text);
  }
}

}  // namespace
