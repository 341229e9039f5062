/*
 * Checks the reference reader on files written to a temporary directory. Each table case is read
 * back once with the 8192-byte default buffer and once with a 7-byte one, and must give the same
 * lines both times. Single tests cover a CR LF pair split between blocks, paths that cannot be
 * opened, and the cut at the first NUL.
 */
#include "text_finder/reference_reader_testing.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/temp_tree.h"

namespace {

// Reads the way lineByLine does, with textFileEnd tested before each readTextLine, so a Ctrl-Z at
// a line start ends the list. A failed open gives one marker line, so it cannot be taken for an
// empty file's empty list.
std::vector<std::string> readAll(const std::string& path, LineEnds ends,
                                 std::size_t bufferSize = 8192) {
  TextFile file;
  std::vector<std::string> lines;
  if (!openTextFile(file, path, bufferSize)) return {"<not opened>"};
  std::string line;
  while (!textFileEnd(file) && readTextLine(file, line, ends))
    lines.push_back(line);
  closeTextFile(file);
  return lines;
}

struct LineCase {
  const char* name;
  std::string content;
  LineEnds ends;
  std::vector<std::string> lines;
};

// Lets gtest show a failing case by its name instead of the bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ReadTextLine : public testing::TestWithParam<LineCase> {};

TEST_P(ReadTextLine, SplitsAsTheLineRulesSay) {
  const LineCase& c = GetParam();
  TempDir dir;
  std::string path = dir.write("f", c.content);
  EXPECT_EQ(readAll(path, c.ends), c.lines);
  // The block size of the reader never shows in the lines.
  EXPECT_EQ(readAll(path, c.ends, 7), c.lines);
}

// 1500 bytes, past the 1024 at which the long-line case expects the stored line to be cut.
const std::string longLine(1500, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTextLine,
    testing::Values(
        LineCase{"CrLf", "a\r\nb\r\n", LineEnds::cr, {"a", "b"}},
        LineCase{"LoneCr", "a\rb", LineEnds::cr, {"a", "b"}},
        LineCase{"LfIsTextUnderCr", "a\nb\n", LineEnds::cr, {"a\nb\n"}},
        LineCase{"LfEndsLineUnderAny", "a\nb\n", LineEnds::any, {"a", "b"}},
        LineCase{"MixedUnderAny",
                 "a\r\nb\rc\nd",
                 LineEnds::any,
                 {"a", "b", "c", "d"}},
        LineCase{"LfBeforeCrUnderCr", "a\n\rb", LineEnds::cr, {"a\n", "b"}},
        LineCase{"EmptyLines", "\r\n\r\r\n", LineEnds::cr, {"", "", ""}},
        LineCase{"CtrlZAtEndDropped", "abc\x1a\x1a", LineEnds::cr, {"abc"}},
        LineCase{"CtrlZInsideKept",
                 "abc\x1a"
                 "def",
                 LineEnds::cr,
                 {"abc\x1a"
                  "def"}},
        LineCase{"CtrlZBeforeCrKept", "abc\x1a\r\n", LineEnds::cr, {"abc\x1a"}},
        LineCase{"CtrlZAtLineStartEndsFile",
                 "a\r\n\x1a\r\nignored\r\n",
                 LineEnds::cr,
                 {"a"}},
        LineCase{"CtrlZAfterLfEndsFileUnderAny",
                 "a\n\x1a"
                 "b\n",
                 LineEnds::any,
                 {"a"}},
        LineCase{"LongLineCutNextAfterCr",
                 longLine + "\r\nnext",
                 LineEnds::cr,
                 {std::string(1024, 'x'), "next"}},
        LineCase{"NulKeptInLine",
                 std::string("a\0b\r\n", 5),
                 LineEnds::cr,
                 {std::string("a\0b", 3)}},
        LineCase{"EmptyFile", "", LineEnds::any, {}}),
    [](const testing::TestParamInfo<LineCase>& info) {
      return info.param.name;
    });

TEST(ReadTextLineFile, CrLfSplitAcrossBlocks) {
  // The CR is the last byte of the first block, its LF the first of the next.
  TempDir dir;
  // 8191 a's and the CR fill the 8192-byte default buffer exactly, so the LF is only seen after a
  // refill. The a's past 1024 are dropped; they do not start a new line.
  std::string path = dir.write("f", std::string(8191, 'a') + "\r\nb");
  auto lines = readAll(path, LineEnds::cr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(1024, 'a'));
  EXPECT_EQ(lines[1], "b");
}

TEST(ReadTextLineFile, OnlyRegularFilesOpen) {
  TempDir dir;
  TextFile file;
  // A directory is refused by the regular-file check and a missing path at the open itself; the
  // TextFile then stays unopened, so reading from it fails.
  EXPECT_FALSE(openTextFile(file, dir.path()));
  EXPECT_FALSE(openTextFile(file, dir.path() + "/missing"));
  std::string line;
  EXPECT_FALSE(readTextLine(file, line, LineEnds::any));
}

TEST(SearchedPart, EndsAtFirstNul) {
  EXPECT_EQ(searchedPart(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(searchedPart("abc"), "abc");
}

}  // namespace
