/*
 * Unit tests that pin the edge cases of the string, number, path and file helpers: blanks versus
 * tabs, bytes above 0x7F under case changes, zero and negative widths, malformed and overflowing
 * numbers, paths without slashes, and file types other than regular files. Table-driven cases
 * print their input on failure, so a mismatch names its row.
 */
#include "console/strings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/temp_tree.h"

TEST(Strings, TrimRemovesOnlyBlanks) {
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim("  a b  "), "a b");
  EXPECT_EQ(trim("\tx\t"), "\tx\t");
  // Only the leading blank goes; the tab then stops the trim from the front.
  EXPECT_EQ(trim(" \tx "), "\tx");
}

TEST(Strings, CaseChangesTouchOnlyAsciiLetters) {
  // Bytes above 0x7F, and the characters just outside a-z and A-Z such as '{', '@' and '[', must
  // come through unchanged.
  EXPECT_EQ(upperCase("abc\x82xyz{"), "ABC\x82XYZ{");
  EXPECT_EQ(lowerCase("ABC\x90Z@["), "abc\x90z@[");
  EXPECT_EQ(lowerChar('Q'), 'q');
  EXPECT_EQ(lowerChar('\x8E'), '\x8E');
}

TEST(Strings, Padding) {
  // padLeft returns nothing for a width of zero or less, whereas padRight with a width of 0 keeps
  // the string as it is.
  EXPECT_EQ(padLeft("abc", 0), "");
  EXPECT_EQ(padLeft("abc", -3), "");
  EXPECT_EQ(padLeft("abc", 5), "  abc");
  EXPECT_EQ(padLeft("abcdef", 5), "abcdef");
  EXPECT_EQ(padRight("abc", 0), "abc");
  EXPECT_EQ(padRight("abc", 6), "abc   ");
  EXPECT_EQ(repeatChar('x', 0), "");
  EXPECT_EQ(repeatChar('x', -1), "");
  EXPECT_EQ(spaces(3), "   ");
}

TEST(Strings, FitWidth) {
  struct Case {
    const char* s;
    int w;
    const char* expected;
  };
  // The first row keeps the last 10 of 22 characters. Widths below 2 still give the two dots, so
  // only w >= 2 gives exactly w characters.
  const Case cases[] = {
      {"/ARCHIVES/LONGNAME.ZIP", 12, "..NGNAME.ZIP"},
      {"A.ZIP", 8, "A.ZIP   "},
      {"EXACT", 5, "EXACT"},
      {"LONG", 1, ".."},
      {"LONG", 0, ".."},
      {"LONG", 2, ".."},
      {"", 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fitWidth(c.s, c.w), c.expected) << c.s << " to " << c.w;
}

TEST(Strings, ToNumber) {
  struct Case {
    const char* s;
    int32_t expected;
  };
  // Trailing blanks, embedded blanks and stray letters make the whole text malformed and give 0.
  // 2147483648 passes the decimal limit, while $FFFFFFFF fits in 32 bits and reads as -1. Leading
  // zeros are ordinary digits.
  const Case cases[] = {
      {"  42", 42},      {"42 ", 0},
      {"$1F", 31},       {"$1f", 31},
      {"-7", -7},        {"+7", 7},
      {"", 0},           {"-", 0},
      {"$", 0},          {"2147483647", 2147483647},
      {"2147483648", 0}, {"-2147483647", -2147483647},
      {"$FFFFFFFF", -1}, {"$100000000", 0},
      {"-$10", -16},     {"12a", 0},
      {"1 2", 0},        {"$G", 0},
      {"007", 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(toNumber(c.s), c.expected) << '"' << c.s << '"';
}

TEST(Strings, NumberTextAndPlural) {
  EXPECT_EQ(numberText(0), "0");
  EXPECT_EQ(numberText(-12), "-12");
  EXPECT_EQ(numberText(4000000000LL), "4000000000");
  // Zero and negative counts both take the plural suffix.
  EXPECT_EQ(pluralSuffix(0), "s");
  EXPECT_EQ(pluralSuffix(1), "");
  EXPECT_EQ(pluralSuffix(2), "s");
  EXPECT_EQ(pluralSuffix(-1), "s");
}

TEST(Strings, PathPartSplitsAtTheLastSlash) {
  EXPECT_EQ(pathPart(1, "/arc/FILE.ZIP"), "/arc/");
  EXPECT_EQ(pathPart(2, "/arc/FILE.ZIP"), "FILE.ZIP");
  // Names are not cut to 8.3 and directories keep every character.
  EXPECT_EQ(pathPart(2, "dir/notes.tar.gz"), "notes.tar.gz");
  EXPECT_EQ(pathPart(2, "a-very-long-file-name.extension"),
            "a-very-long-file-name.extension");
  // Without a slash the directory part is empty and the name is the whole path.
  EXPECT_EQ(pathPart(1, "plain"), "");
  EXPECT_EQ(pathPart(2, "plain"), "plain");
  EXPECT_EQ(pathPart(1, "dir/"), "dir/");
  EXPECT_EQ(pathPart(2, "dir/"), "");
  // A colon is an ordinary character here.
  EXPECT_EQ(pathPart(1, "c:name"), "");
}

TEST(Strings, WithBackslashAppendsTheSeparator) {
  EXPECT_EQ(withBackslash(""), "/");
  EXPECT_EQ(withBackslash("/tmp"), "/tmp/");
  EXPECT_EQ(withBackslash("/tmp/"), "/tmp/");
  // A 300-character path still gets the separator appended.
  std::string longPath(300, 'a');
  EXPECT_EQ(withBackslash(longPath), longPath + "/");
}

TEST(Strings, FileAndDirectoryTests) {
  namespace fs = std::filesystem;
  TempDir tree;
  fs::path dir = tree.path();
  std::string file = tree.write("f.txt", "");
  EXPECT_TRUE(fileExists(file));
  EXPECT_FALSE(fileExists(dir.string()));
  EXPECT_FALSE(fileExists((dir / "missing").string()));
  EXPECT_FALSE(fileExists(""));
  // Anything but a directory: a named pipe and a device count as files.
  std::string fifo = (dir / "pipe").string();
  // ASSERT stops the test if mkfifo fails, so the pipe check below never runs without a pipe.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(fileExists(fifo));
  // /dev/null is a device, and so it also counts as a file.
  EXPECT_TRUE(fileExists("/dev/null"));
  EXPECT_TRUE(directoryExists(dir.string()));
  // An empty path passes the directory test, although an empty name fails the file test.
  EXPECT_TRUE(directoryExists(""));
  EXPECT_FALSE(directoryExists(file));
  EXPECT_FALSE(directoryExists((dir / "missing").string()));
}

TEST(Strings, SearchBytes) {
  EXPECT_EQ(searchBytes("abc", "abc"), 0u);
  EXPECT_EQ(searchBytes("abc", "abcd"), notFound);
  // An empty pattern is never found, even in a non-empty buffer.
  EXPECT_EQ(searchBytes("abc", ""), notFound);
  EXPECT_EQ(searchBytes("xxabab", "ab"), 2u);
  // The partial match starting at 0 must not hide the match at 1.
  EXPECT_EQ(searchBytes("aaab", "aab"), 1u);
  EXPECT_EQ(searchBytes("ABC", "b"), notFound);
  // The explicit length keeps the NUL byte in the buffer, so the search has to run past it.
  EXPECT_EQ(searchBytes(std::string_view("a\0\r", 3), "\r"), 2u);
}
