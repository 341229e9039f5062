#include "text_finder/matcher.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/vector_widths.h"

namespace {

uint16_t find(std::string_view line, std::string_view rawText) {
  std::string text = upcaseText(rawText);
  SkipTable table;
  buildSkipTable(text, table);
  return findInLine(reinterpret_cast<const uint8_t*>(line.data()), line.size(),
                    table, text);
}

TEST(UpcaseChar, MapsAsciiAndCodePage437Letters) {
  struct Case {
    uint8_t from, to;
  } cases[] = {
      {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'{', '{'},   {'`', '`'},
      {0x80, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x83, 'A'},  {0x84, 0x8E},
      {0x85, 'A'},  {0x86, 0x8F}, {0x87, 0x80}, {0x8A, 'E'},  {0x8D, 'I'},
      {0x91, 0x92}, {0x94, 0x99}, {0x98, 'Y'},  {0x9B, 0x9B}, {0xA0, 'A'},
      {0xA1, 'I'},  {0xA2, 'O'},  {0xA3, 'U'},  {0xA4, 0xA5}, {0xA6, 'A'},
      {0xA7, 'O'},  {0xA8, 0xA8}, {0xFF, 0xFF}, {0x00, 0x00},
  };
  for (const Case& c : cases)
    EXPECT_EQ(upcaseChar(c.from), c.to) << std::hex << int(c.from);
  // Folding twice changes nothing: folded texts stay folded.
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(upcaseChar(upcaseChar(static_cast<uint8_t>(c))),
              upcaseChar(static_cast<uint8_t>(c)));
}

TEST(BuildSkipTable, UsesLastOccurrenceBeforeFinalCharacter) {
  SkipTable table;
  buildSkipTable("ABCA", table);
  EXPECT_EQ(table['A'],
            3);  // only the first A counts, the last is the final one
  EXPECT_EQ(table['B'], 2);
  EXPECT_EQ(table['C'], 1);
  EXPECT_EQ(table['Z'], 4);
  buildSkipTable("ABAB", table);
  EXPECT_EQ(table['A'], 1);
  EXPECT_EQ(table['B'], 2);
}

TEST(FindInLine, FindsFirstOccurrenceWithoutRegardToCase) {
  struct Case {
    std::string_view line, text;
    uint16_t expected;
  } cases[] = {
      {"xxabcxx", "ABC", 2},
      {"xxAbCxx", "abc", 2},
      {"abc abc", "abc", 0},
      {"ab", "abc", noMatch},  // text longer than the line
      {"", "a", noMatch},
      {"anything", "", noMatch},
      {"aaab", "aab", 1},         // mismatch after a partial match
      {"caf\x82", "CAF\x90", 0},  // é finds É
      {"CAF\x90", "caf\x82", 0},
      {"\x85\x83\xA0\xA6", "aaaa", 0},  // à â á ª all fold to A
      {"\x84", "a", noMatch},           // ä folds to Ä, not to A
      {"x\x87y", "\x80", 1},            // ç finds Ç
  };
  for (const Case& c : cases)
    EXPECT_EQ(find(c.line, c.text), c.expected) << c.line << " / " << c.text;
}

// The vector scan over a whole buffer must find exactly what the
// line search finds, over bytes chosen to fold into each other.
TEST(FindFolded, AgreesWithFindInLineOnRandomData) {
  withEachVectorWidth([] {
    std::mt19937 random(12345);
    const std::string alphabet =
        std::string("aAbB \x83\x85\xA0\xA6\x82\x90", 12) + std::string(1, '\0');
    auto randomText = [&](std::size_t length) {
      std::string s;
      for (std::size_t i = 0; i < length; ++i)
        s += alphabet[random() % alphabet.size()];
      return s;
    };
    for (int round = 0; round < 3000; ++round) {
      std::string text = upcaseText(randomText(1 + random() % 5));
      std::string data = randomText(random() % 200);
      if (round % 7 == 0) data += std::string(300, 'b') + text;  // a hit far on
      Matcher matcher = makeMatcher(text);
      const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
      std::size_t from = data.empty() ? 0 : random() % data.size();
      std::size_t got = findFolded(matcher, bytes, from, data.size());
      uint16_t expected =
          findInLine(bytes + from, data.size() - from, matcher.skipTable, text);
      if (expected == noMatch) {
        EXPECT_EQ(got, data.size()) << round;
      } else {
        EXPECT_EQ(got, from + expected) << round;
      }
    }
  });
}

}  // namespace
