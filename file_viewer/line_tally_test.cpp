#include "file_viewer/line_tally.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "file_viewer/browser_testing.h"
#include "file_viewer/file_source.h"
#include "file_viewer/search_models.h"
#include "tests/support/temp_tree.h"

namespace {

LineTally freshTally(bool any, uint8_t mask, int64_t from) {
  LineTally t;
  t.anyLineEnds = any;
  t.byteMask = mask;
  t.lineStart = from;
  return t;
}

TEST(TallyFromSource, LineEndsOnChunkBordersCountAsInOneRun) {
  // Each text puts a line end across or beside the border of 4-byte
  // chunks: CR LF cut in two, CR CR, a lone LF first in a chunk, bytes
  // 0x8D 0x8A that end lines only while bit 7 is stripped.
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"CR LF cut by the border", std::string("abc\r\nefg\r\nij")},
      {"CR last before the border, CR first after it", "abc\r\rfgh\r\n"},
      {"lone LF first in a chunk", "abcd\nfgh\n\n\nmnop"},
      {"stripped ends cut by the border", "abc\x8D\x8A" "efg\x8D\x8Dxy"},
      {"no line end at all", "abcdefghijklmnop"},
      {"a CR as the last byte", "abcdefg\r"},
  };
  for (const Case& c : cases) {
    for (bool any : {true, false}) {
      for (uint8_t mask : {uint8_t{0xFF}, uint8_t{0x7F}}) {
        for (int64_t from : {0, 1, 3, 4}) {
          for (const auto& [chunk, maps] :
               {std::pair<int64_t, bool>{1, false}, {2, false}, {4, false},
                {5, false}, {64, false}, {1, true}, {2, true}, {4, true},
                {5, true}, {64, true}}) {
            MemoryFile file(c.text);
            file.maps = maps;
            const auto until = static_cast<int64_t>(c.text.size());
            LineTally t = freshTally(any, mask, from);
            int64_t reached = -1;
            const TallyEnd end = tallyFromSource(
                file, t, from, until, [] { return false; }, reached, chunk);
            const LineTally want = modelTallyOf(c.text, from, until, any, mask);
            const std::string where = std::string(c.name) + " any " +
                                      std::to_string(any) + " mask " +
                                      std::to_string(mask) + " from " +
                                      std::to_string(from) + " chunk " +
                                      std::to_string(chunk) + " maps " +
                                      std::to_string(maps);
            EXPECT_EQ(end, TallyEnd::done) << where;
            EXPECT_EQ(reached, until) << where;
            EXPECT_EQ(t.ends, want.ends) << where;
            EXPECT_EQ(t.lineStart, want.lineStart) << where;
            EXPECT_EQ(t.afterCR, want.afterCR) << where;
          }
        }
      }
    }
  }
}

TEST(TallyFromSource, CarriesACrFromTheBytesBefore) {
  // The search has tallied up to a CR; an LF first in the stretch closes
  // that CR LF and starts the next line after it.
  MemoryFile file("ab\r\ncd\nef");
  for (bool any : {true, false}) {
    LineTally t = freshTally(any, 0xFF, 0);
    t.ends = 1;
    t.lineStart = 3;
    t.afterCR = true;
    int64_t reached = 0;
    ASSERT_EQ(tallyFromSource(file, t, 3, 9, [] { return false; }, reached, 2),
              TallyEnd::done);
    EXPECT_EQ(t.ends, any ? 2 : 1) << any;
    EXPECT_EQ(t.lineStart, any ? 7 : 4) << any;
  }
}

TEST(TallyFromSource, StopOrFailureLeavesTheTallyOfAPrefix) {
  std::mt19937 rng(5);
  std::string text;
  const char alphabet[] = {'a', 'b', '\r', '\n', ' '};
  for (int i = 0; i < 200000; ++i) text += alphabet[rng() % 5];
  const auto size = static_cast<int64_t>(text.size());
  struct Case {
    const char* name;
    int pollsBeforeStop;  // -1: never stopped
    int64_t failFrom;
    TallyEnd want;
  };
  const Case cases[] = {
      {"stopped at once", 0, INT64_MAX, TallyEnd::stopped},
      {"stopped part way", 3, INT64_MAX, TallyEnd::stopped},
      {"read failure part way", -1, 70001, TallyEnd::failed},
  };
  for (const Case& c : cases) {
   for (bool maps : {false, true}) {
    MemoryFile file(text);
    file.failFrom = c.failFrom;
    file.maps = maps;
    int polls = 0;
    LineTally t = freshTally(true, 0xFF, 0);
    int64_t reached = -1;
    const TallyEnd end = tallyFromSource(
        file, t, 0, size,
        [&] { return c.pollsBeforeStop >= 0 && polls++ >= c.pollsBeforeStop; },
        reached, 10000);
    // The other threads may have counted everything before the key was
    // seen; otherwise the count stops short.
    if (end == TallyEnd::done && c.pollsBeforeStop >= 0) {
      EXPECT_EQ(reached, size) << c.name;
    } else {
      EXPECT_EQ(end, c.want) << c.name;
      EXPECT_LT(reached, size) << c.name;
    }
    EXPECT_GE(reached, 0) << c.name;
    if (c.failFrom != INT64_MAX) {
      EXPECT_LE(reached, c.failFrom) << c.name;
    }
    const LineTally want = modelTallyOf(text, 0, reached, true, 0xFF);
    EXPECT_EQ(t.ends, want.ends) << c.name;
    EXPECT_EQ(t.lineStart, want.lineStart) << c.name;
    EXPECT_EQ(t.afterCR, want.afterCR) << c.name;
    if (maps && c.failFrom == INT64_MAX) {
      EXPECT_GT(file.mappings, 0) << c.name;
    }
   }
  }
}

// A read failing in a later chunk stops the threads at earlier ones too;
// that must end as the failure it is, not as a stop for a key (after which
// the viewer would wait to read the key). The file holds its first chunk's
// reads back until the second chunk's read has failed.
TEST(TallyFromSource, AFailureThatStopsEarlierChunksIsAFailure) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core";
  // Chunks of several reads each.
  const int64_t chunk = 300000;
  std::string text(2 * chunk, 'a');
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = '\n';
  // The second chunk's look at the byte before it goes through.
  HeldBackFile file(text, chunk - 1);
  file.failFrom = chunk + chunk / 2;
  LineTally t = freshTally(true, 0xFF, 0);
  int64_t reached = -1;
  EXPECT_EQ(tallyFromSource(file, t, 0, 2 * chunk, [] { return false; },
                            reached, chunk),
            TallyEnd::failed);
  EXPECT_LT(reached, chunk);
  EXPECT_EQ(t.ends, modelTallyOf(text, 0, reached, true, 0xFF).ends);
}

// A file cut short after it was opened: the mapped pages past its new end
// fault and the last one reads as zeros. The count must neither die of the
// fault nor count the zeros, but end as a failed read at the new end, with
// the tally of the bytes before it.
TEST(TallyFromSource, AFileCutShortUnderTheMappedCountFailsLikeARead) {
  std::mt19937 rng(11);
  std::string text;
  while (text.size() < 3 * 8192 + 100) text += rng() % 9 == 0 ? '\n' : 'w';
  const auto size = static_cast<int64_t>(text.size());
  for (int64_t cut : {int64_t{5000}, int64_t{8192}, int64_t{12289}}) {
    TempFile f(text);
    DiskFile file;
    int64_t opened = 0;
    ASSERT_EQ(file.open(f.path, opened), 0);
    ASSERT_EQ(opened, size);
    ASSERT_EQ(::truncate(f.path.c_str(), cut), 0);
    LineTally t = freshTally(true, 0xFF, 0);
    int64_t reached = -1;
    const TallyEnd end = tallyFromSource(
        file, t, 0, size, [] { return false; }, reached, 8192);
    EXPECT_EQ(end, TallyEnd::failed) << cut;
    EXPECT_LE(reached, cut) << cut;
    const LineTally want = modelTallyOf(text, 0, reached, true, 0xFF);
    EXPECT_EQ(t.ends, want.ends) << cut;
    EXPECT_EQ(t.lineStart, want.lineStart) << cut;
  }
}

TEST(TallyInParallelPays, OnlyForLongStretchesOfFilesThreadsMayRead) {
  // Only the size the source claims matters, not its bytes.
  MemoryFile file("a");
  file.holeAt = 4 * tallyChunkBytes;  // the end of a long file
  EXPECT_TRUE(tallyInParallelPays(file, 0, 2 * tallyChunkBytes));
  EXPECT_FALSE(tallyInParallelPays(file, 1, 2 * tallyChunkBytes));
  file.holeAt = tallyChunkBytes;  // a sparse file's hole comes first
  EXPECT_FALSE(tallyInParallelPays(file, 0, 3 * tallyChunkBytes));
  DiskFile notOpen;
  EXPECT_FALSE(tallyInParallelPays(notOpen, 0, 4 * tallyChunkBytes));
}

}  // namespace
