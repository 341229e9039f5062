#include "file_viewer/chunk_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "file_viewer/browser_testing.h"
#include "file_viewer/search_models.h"
#include "tests/support/temp_tree.h"

namespace {

// What the search on every core must give: the first occurrence at or
// after from by the plain models, and the tally of the bytes before it.
struct Expected {
  int64_t first = -1, last = -1;
  LineTally tally;
};

Expected model(const std::string& text, const std::string& pattern,
               int64_t from, bool utf8, uint8_t mask, bool any) {
  Expected e;
  const std::string rest = text.substr(static_cast<std::size_t>(from));
  if (utf8) {
    const Utf8Hits hits = naiveUtf8Hits(pattern, rest, mask);
    if (!hits.empty()) {
      e.first = from + static_cast<int64_t>(hits[0].first);
      e.last = from + static_cast<int64_t>(hits[0].second);
    }
  } else {
    const auto hits = naiveHits(pattern, rest, mask);
    if (!hits.empty()) {
      e.last = from + static_cast<int64_t>(hits[0]);
      e.first = e.last - static_cast<int64_t>(pattern.size()) + 1;
    }
  }
  e.tally = modelTallyOf(text, from,
                         e.first >= 0 ? e.first
                                      : static_cast<int64_t>(text.size()),
                         any, mask);
  return e;
}

// Texts of case forms, characters cut by chunk borders, stray bytes and
// line ends, in chunks of every small size read in blocks of every small
// size: the first occurrence and its line as the models say, whichever
// chunk and block it begins or ends in.
TEST(SearchChunks, AgreesWithThePlainModelsAcrossChunkBorders) {
  const std::vector<std::string> pieces = {
      "a",  "b",  "s",  "S",  "\xC5\xBF", "k", "\xE2\x84\xAA", "\xC3\x9F",
      "\xE1\xBA\x9E",   "\xCF\x83",       "\xCF\x82",          "\x82",
      "e",  "E",  "\xE2\x82\x82",         "\xE2\x82", "\r", "\n", " "};
  const std::vector<std::string> patterns = {"ab", "e", "ee", "sa",
                                             "\xC3\x9F" "a", "ka", "\xCF\x83",
                                             "a\r\nb"};
  std::mt19937 rng(27);
  for (int round = 0; round < 60; ++round) {
    std::string text;
    const int count = 20 + static_cast<int>(rng() % 60);
    for (int i = 0; i < count; ++i) text += pieces[rng() % pieces.size()];
    const std::string& pattern = patterns[rng() % patterns.size()];
    const bool utf8 = rng() % 2 == 0;
    const uint8_t mask = rng() % 4 == 0 ? 0x7F : 0xFF;
    const bool any = rng() % 2 == 0;
    const auto from = static_cast<int64_t>(rng() % 4);
    const Expected want = model(text, pattern, from, utf8, mask, any);
    for (const auto& [chunk, block] :
         {std::pair<int64_t, std::size_t>{1, 4096}, {2, 4096}, {3, 4096},
          {5, 4096}, {8, 4096}, {64, 4096}, {64, 1}, {64, 2}, {64, 7},
          {200, 5}}) {
     for (bool maps : {false, true}) {
      MemoryFile file(text);
      file.maps = maps;
      LineTally start;
      start.anyLineEnds = any;
      start.byteMask = mask;
      start.lineStart = from;
      const ChunkSearchResult got = searchChunks(
          file, {pattern, mask, utf8}, from,
          static_cast<int64_t>(text.size()), start, [] { return false; },
          chunk, block);
      const std::string where = "round " + std::to_string(round) +
                                " chunk " + std::to_string(chunk) +
                                " block " + std::to_string(block) +
                                " maps " + std::to_string(maps);
      ASSERT_EQ(got.end, TallyEnd::done) << where;
      EXPECT_EQ(got.first, want.first) << where;
      EXPECT_EQ(got.last, want.last) << where;
      if (want.first >= 0) {
        EXPECT_EQ(got.tally.ends, want.tally.ends) << where;
        EXPECT_EQ(got.tally.lineStart, want.tally.lineStart) << where;
        EXPECT_EQ(got.tally.afterCR, want.tally.afterCR) << where;
      }
     }
    }
  }
}

TEST(SearchChunks, StopsForAKeyAndGivesUpOnAFailedRead) {
  std::string text(300000, 'x');
  text += "needle";
  struct Case {
    const char* name;
    bool key;
    int64_t failFrom;
    TallyEnd want;
  } cases[] = {
      {"key", true, INT64_MAX, TallyEnd::stopped},
      {"read failure", false, 100000, TallyEnd::failed},
  };
  for (const Case& c : cases) {
    MemoryFile file(text);
    file.failFrom = c.failFrom;
    const ChunkSearchResult got = searchChunks(
        file, {"needle", 0xFF, false}, 0, static_cast<int64_t>(text.size()),
        LineTally{}, [&c] { return c.key; }, 20000);
    if (c.key && got.end == TallyEnd::done) {
      // The other threads found it before the key was seen.
      EXPECT_EQ(got.first, 300000) << c.name;
    } else {
      EXPECT_EQ(got.end, c.want) << c.name;
      EXPECT_EQ(got.first, -1) << c.name;
    }
  }
}

// A read failing in a later chunk stops the threads at earlier ones too;
// that must end as the failure it is, not as a stop for a key.
TEST(SearchChunks, AFailureThatStopsEarlierChunksIsAFailure) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core";
  std::string text(20000, 'x');
  text += "needle";
  // The second chunk's look at the byte before it goes through.
  HeldBackFile file(text, 9999);
  file.failFrom = 15000;
  const ChunkSearchResult got = searchChunks(
      file, {"needle", 0xFF, false}, 0, static_cast<int64_t>(text.size()),
      LineTally{}, [] { return false; }, 10000, 1000);
  EXPECT_EQ(got.end, TallyEnd::failed);
  EXPECT_EQ(got.first, -1);
}

// A file cut short after it was opened, under the mapped search: pages
// past its new end fault, the last one reads as zeros (which hold the text
// searched for here). The search ends as a failed read, finding nothing.
TEST(SearchChunks, AFileCutShortUnderTheMappedSearchFailsLikeARead) {
  std::string text(3 * 8192 + 100, 'x');
  text.replace(text.size() - 7, 6, "needle");
  for (int64_t cut : {int64_t{5000}, int64_t{8192}, int64_t{12289}}) {
    TempFile f(text);
    DiskFile file;
    int64_t opened = 0;
    ASSERT_EQ(file.open(f.path, opened), 0);
    ASSERT_EQ(::truncate(f.path.c_str(), cut), 0);
    for (const std::string& pattern :
         {std::string("needle"), std::string(3, '\0')}) {
      const ChunkSearchResult got =
          searchChunks(file, {pattern, 0xFF, false}, 0, opened, LineTally{},
                       [] { return false; }, 8192, 1000);
      EXPECT_EQ(got.end, TallyEnd::failed) << cut;
      EXPECT_EQ(got.first, -1) << cut;
    }
  }
}

}  // namespace
