// The scans take whole page runs 32 or 16 bytes at a time, skip to the
// places where an occurrence could begin and read many pages in one call.
// These tests hold the results of those fast paths against plain models
// that look at one byte at a time, over many small files whose lines,
// line ends and occurrences fall across page and vector boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "file_viewer/browser_testing.h"
#include "file_viewer/navigation.h"
#include "file_viewer/search.h"
#include "file_viewer/search_models.h"
#include "tests/support/random_text.h"
#include "tests/support/vector_widths.h"

namespace {

// ---- plain models ----

// The start of the line after the one at pos, by the line model: a CR ends
// a line and takes an LF right after it along; under the any rule a lone LF
// ends one too. Without a line end the next start is the file's size.
std::size_t nextLineStart(const std::string& s, std::size_t pos, bool any,
                          uint8_t mask) {
  for (std::size_t i = pos; i < s.size(); ++i) {
    const uint8_t b = s[i] & mask;
    if (b == 13) {
      if (i + 1 < s.size() && (s[i + 1] & mask) == 10) return i + 2;
      return i + 1;
    }
    if (b == 10 && any) return i + 1;
  }
  return s.size();
}

// Where findText must leave the view: the line (row in hex mode) holding the
// first occurrence that begins on or after the second window line.
struct Expected {
  bool found = false;
  int64_t topPos = 0, topLine = 0;
};

Expected modelFind(const std::string& s, const std::string& pattern,
                   int64_t topPos, int64_t topLine, bool any, uint8_t mask,
                   bool hex) {
  const std::size_t row = 16;
  const std::size_t scanStart =
      hex ? std::min(static_cast<std::size_t>(topPos) + row, s.size())
          : nextLineStart(s, static_cast<std::size_t>(topPos), any, mask);
  for (std::size_t i = scanStart; i + pattern.size() <= s.size(); ++i) {
    bool same = true;
    for (std::size_t k = 0; k < pattern.size() && same; ++k)
      same = searchUpperCase(s[i + k] & mask) ==
             searchUpperCase(pattern[k] & mask);
    if (!same) continue;
    if (hex)
      return {true, static_cast<int64_t>(i - i % row),
              static_cast<int64_t>(i / row + 1)};
    // Count lines from the top line up to the one holding byte i.
    std::size_t start = static_cast<std::size_t>(topPos);
    int64_t line = topLine;
    for (;;) {
      const std::size_t next = nextLineStart(s, start, any, mask);
      if (next > i || next >= s.size()) break;
      start = next;
      ++line;
    }
    return {true, static_cast<int64_t>(start), line};
  }
  return {};
}

// The line count of End: one more line for every step of nextLine from the
// top while the cursor stands before the last byte.
int64_t modelLineCount(const std::string& s, bool any, uint8_t mask) {
  const std::size_t lastPos = s.size() - 1;
  std::size_t pos = 0;
  int64_t lines = 1;
  while (pos < lastPos) {
    pos = nextLineStart(s, pos, any, mask);
    ++lines;
  }
  return lines;
}

// ---- the byte-level pieces ----

// Letters with many raw forms (e has seven with the accented ones), far
// apart in long runs, so the candidate filter skips whole vectors and then
// stops right before the run's end.
TEST(CandidateFilter, FindsEveryOccurrenceInLongRunsOfEveryLength) {
  std::mt19937 random(5);
  const std::string filler = "xyz .,;-0123456789";
  const std::string letters = "eE\x82\x88\x89\x8A\x90tT\xE5\xC5";
  withEachVectorWidth([&] {
    for (int round = 0; round < 200; ++round) {
      std::string text = randomText(random, 200 + random() % 3000, filler);
      for (int k = 0, n = static_cast<int>(random() % 12); k < n; ++k)
        text[random() % text.size()] = letters[random() % letters.size()];
      std::string pattern = randomText(random, 1 + random() % 6, letters);
      // Plant a few occurrences, some in the last bytes of the text.
      for (int k = 0; k < 3; ++k) {
        const std::size_t at = k == 2
                                   ? text.size() - pattern.size()
                                   : random() % (text.size() - pattern.size());
        if (random() % 2 == 0) text.replace(at, pattern.size(), pattern);
      }
      const uint8_t mask = round % 3 == 0 ? 0x7F : 0xFF;
      const SearchPattern p = makeSearchPattern(pattern, mask);
      std::vector<std::size_t> want;
      for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i) {
        bool same = true;
        for (std::size_t k = 0; k < pattern.size() && same; ++k)
          same = p.fold[static_cast<uint8_t>(text[i + k])] ==
                 static_cast<uint8_t>(p.upper[k]);
        if (same) want.push_back(i + pattern.size() - 1);
      }
      for (std::size_t run : {std::size_t{31}, std::size_t{33},
                              std::size_t{100}, std::size_t{4096}}) {
        std::vector<std::size_t> got;
        int matched = 0;
        const auto* data = reinterpret_cast<const uint8_t*>(text.data());
        for (std::size_t start = 0; start < text.size(); start += run) {
          const std::size_t n = std::min(run, text.size() - start);
          for (std::size_t done = 0; done < n;) {
            const std::size_t at =
                findInBytes(p, matched, data + start + done, n - done);
            if (at >= n - done) break;
            got.push_back(start + done + at);
            done += at + 1;
          }
        }
        ASSERT_EQ(got, want) << "round " << round << " run " << run;
      }
    }
  });
}

// ---- the browser on files of a few pages ----

struct ScanPathsTest : ConsoleTest {
  int lastCode = 0;

  std::unique_ptr<FileBrowser> openWith(const TempFile& file, LineEnds ends,
                                        int pages, bool strip, bool hex) {
    auto b = open(file, ends, pages);
    b->errorHook = [this](int code, std::string_view) { lastCode = code; };
    if (strip) b->options |= optStripHigh;
    if (hex) b->options |= optHex;
    b->updateByteMask();
    return b;
  }
};

TEST_F(ScanPathsTest, FindTextAgreesWithAPlainScanAcrossPages) {
  std::mt19937 random(9);
  const std::string alphabet = "abcab \r\n\r\n\t\x8D\x8A\xE1\xC1";
  withEachVectorWidth([&] {
    for (int round = 0; round < 160; ++round) {
      const std::size_t size = 1 + random() % (3 * pageSize + 200);
      std::string text = randomText(random, size, alphabet);
      // Mostly long lines of filler, so that hits are rare and far apart.
      if (round % 2 == 0)
        for (char& ch : text)
          if (random() % 8 != 0) ch = 'x';
      std::string pattern =
          randomText(random, 1 + random() % 5, "abcAB\xE1\r\n");
      if (random() % 2 == 0 && size > pattern.size() + 8) {
        // Plant one across a page boundary when the file has one.
        std::size_t at = size > pageSize + 8
                             ? pageSize - 1 - random() % pattern.size()
                             : random() % (size - pattern.size());
        at = std::min(at, size - pattern.size());
        text.replace(at, pattern.size(), pattern);
      }
      const bool any = round % 2 == 0;
      const bool strip = round % 3 == 0;
      const bool hex = round % 7 == 0;
      const int pages = round % 4 == 0 ? 2 : maxPageCount;
      const uint8_t mask = strip ? 0x7F : 0xFF;
      TempFile file(text);
      auto b =
          openWith(file, any ? LineEnds::any : LineEnds::cr, pages, strip, hex);
      // Start from a line some way down now and then.
      int64_t topPos = 0, topLine = 1;
      if (!hex) {
        for (int k = static_cast<int>(random() % 4); k > 0; --k) {
          const std::size_t next =
              nextLineStart(text, static_cast<std::size_t>(topPos), any, mask);
          if (next >= text.size()) break;
          topPos = static_cast<int64_t>(next);
          ++topLine;
        }
      }
      b->topPos = topPos;
      b->topLine = topLine;
      b->searchString = pattern;
      lastCode = 0;
      findText(*b, false);
      const Expected want =
          modelFind(text, pattern, topPos, topLine, any, mask, hex);
      const std::string where =
          "round " + std::to_string(round) + " size " + std::to_string(size);
      if (want.found) {
        ASSERT_EQ(lastCode, 0) << where;
        ASSERT_EQ(b->matchPos, want.topPos) << where;
        ASSERT_EQ(b->topPos, want.topPos) << where;
        ASSERT_EQ(b->topLine, want.topLine) << where;
      } else {
        ASSERT_EQ(lastCode, codeSearchNotFound) << where;
        ASSERT_EQ(b->matchPos, -1) << where;
        ASSERT_EQ(b->topPos, topPos) << where;
        ASSERT_EQ(b->topLine, topLine) << where;
      }
    }
  });
}

TEST_F(ScanPathsTest, EndCountsTheLinesOfAPlainStepping) {
  std::mt19937 random(13);
  withEachVectorWidth([&] {
    for (int round = 0; round < 120; ++round) {
      const std::string alphabet =
          round % 2 == 0 ? "ab\r\n\r\n\x8D\x8A" : "abcdefgh\x8D\n";
      const std::size_t size = 1 + random() % (4 * pageSize);
      const std::string text = randomText(random, size, alphabet);
      const bool any = round % 3 != 0;
      const bool strip = round % 4 == 0;
      const int pages = round % 5 == 0 ? 2 : maxPageCount;
      TempFile file(text);
      auto b = openWith(file, any ? LineEnds::any : LineEnds::cr, pages, strip,
                        false);
      ASSERT_TRUE(countLines(*b));
      ASSERT_EQ(b->totalLines, modelLineCount(text, any, strip ? 0x7F : 0xFF))
          << "round " << round << " size " << size;
    }
  });
}

}  // namespace
