// The line-end scans against byte-by-byte models, at every alignment and
// with both vector widths.
#include "console/line_scan.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
#include <string>

#include "tests/support/random_text.h"
#include "tests/support/vector_widths.h"

namespace {

// The line-end rule, written out again here byte by byte, so the scans are checked against a
// separate copy of it.
bool modelEnds(uint8_t b, LineEndSet set) {
  const uint8_t m = b & set.mask;
  return m == 13 || (set.lf && m == 10);
}

// The text is 64 bytes longer than the run, so any offset from 0 to 63 still leaves size bytes to
// read.
TEST(LineEndCounting, AgreesWithAByteByByteCountAtEveryAlignment) {
  std::mt19937 random(3);
  withEachVectorWidth([&] {
    for (int round = 0; round < 300; ++round) {
      // Now and then more than 255 vector steps, so the byte-wide counters
      // are summed up on the way.
      const std::size_t size =
          round % 25 == 0 ? 9000 + random() % 9000 : random() % 300;
      const std::string text =
          randomText(random, size + 64, "ab\r\n\r\n\x8D\x8A");
      // The 0x7F mask on even rounds makes 0x8D and 0x8A count as CR and LF.
      const uint8_t mask = round % 2 == 0 ? 0xFF : 0x7F;
      const std::size_t offset = random() % 64;  // any alignment
      const auto* p = reinterpret_cast<const uint8_t*>(text.data()) + offset;
      // On every third round the run starts after a CR, so a leading LF must count as a pair.
      bool pendingCr = round % 3 == 0;
      LineEndCounts want;
      bool prevCr = pendingCr;
      for (std::size_t i = 0; i < size; ++i) {
        const uint8_t b = p[i] & mask;
        if (b == 13) ++want.cr;
        if (b == 10) {
          ++want.lf;
          if (prevCr) ++want.crLf;
        }
        // The model keeps the last masked byte's CR state, which is what pendingCr must hold
        // afterwards; with size 0 both stay as they were passed.
        prevCr = b == 13;
      }
      LineEndCounts got;
      countLineEnds(p, size, mask, pendingCr, got);
      ASSERT_EQ(got.cr, want.cr) << "round " << round;
      ASSERT_EQ(got.lf, want.lf) << "round " << round;
      ASSERT_EQ(got.crLf, want.crLf) << "round " << round;
      ASSERT_EQ(pendingCr, prevCr) << "round " << round;
    }
  });
}

TEST(LineEndSearch, FindsTheFirstAndLastEndAtEveryAlignment) {
  std::mt19937 random(11);
  withEachVectorWidth([&] {
    for (int round = 0; round < 2000; ++round) {
      const std::size_t size = random() % 200;
      // Line ends rare or common, so both the vector and the byte loops hit.
      const std::string alphabet = round % 2 == 0
                                       ? std::string("abcdefghij\x8D\r")
                                       : std::string("ab\r\n\x8A\x8D");
      const std::string text = randomText(random, size + 64, alphabet);
      const std::size_t offset = random() % 64;
      const auto* p = reinterpret_cast<const uint8_t*>(text.data()) + offset;
      // The 0x7F mask on every third round and LF ends on rounds where round % 4 < 2 mix the four
      // rule combinations across the rounds.
      const LineEndSet set{round % 3 == 0 ? uint8_t{0x7F} : uint8_t{0xFF},
                           round % 4 < 2};
      // Starting values are the answers for a run without any end: size and -1.
      std::size_t first = size;
      std::ptrdiff_t last = -1;
      for (std::size_t i = 0; i < size; ++i)
        if (modelEnds(p[i], set)) {
          if (first == size) first = i;
          last = static_cast<std::ptrdiff_t>(i);
        }
      ASSERT_EQ(findLineEnd(p, size, set), first) << "round " << round;
      ASSERT_EQ(findLineEndBack(p, size, set), last) << "round " << round;
    }
  });
}

// The match is case sensitive, so "CR" gives any. The variable is removed at the end so later
// tests see it unset.
TEST(LineEndRule, ComesFromTheEnvironment) {
  const struct {
    const char* value;
    LineEnds want;
  } cases[] = {{nullptr, LineEnds::any},
               {"cr", LineEnds::cr},
               {"any", LineEnds::any},
               {"CR", LineEnds::any},
               {"", LineEnds::any}};
  for (const auto& c : cases) {
    if (c.value == nullptr)
      unsetenv("KV_LINE_ENDS");
    else
      setenv("KV_LINE_ENDS", c.value, 1);
    EXPECT_EQ(lineEndsFromEnvironment(), c.want)
        << (c.value ? c.value : "(unset)");
  }
  unsetenv("KV_LINE_ENDS");
}

TEST(LineEndRule, LinesEndedFollowsTheRule) {
  // Under any, 5 + (4 - 3) = 6: the three LFs after a CR close no extra line.
  const LineEndCounts counts{5, 4, 3};  // 5 CR, 4 LF, 3 of them after a CR
  EXPECT_EQ(linesEnded(counts, LineEnds::cr), 5);
  EXPECT_EQ(linesEnded(counts, LineEnds::any), 6);
}

}  // namespace
