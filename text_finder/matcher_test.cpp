#include "text_finder/matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/support/vector_widths.h"
#include "text_finder/reference_reader_testing.h"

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

// The text and the line as units: a valid multi-byte UTF-8 sequence is one
// character, compared by simple case folding; every other byte by code page
// 437. Each case is checked against the matcher and the plain model.
TEST(LineHasText, CharactersAndBytesByTheirOwnRules) {
  struct Case {
    std::string_view line, text;
    bool found;
  } cases[] = {
      // Continuation bytes are no code page 437 letters: Ж is D0 96, З D0 97
      // and У D0 A3, and 96, 97 and A3 all fold to U.
      {"\xD0\x97", "\xD0\x96", false},       // З / Ж
      {"\xD0\xA3", "\xD0\x96", false},       // У / Ж
      {"\xD0\xB6", "\xD0\x96", true},        // ж / Ж
      {"\xD0\x96", "\xD0\xB6", true},        // Ж / ж
      {"\xC3\x83", "\xC3\xA0", false},       // Ã / à
      {"\xC3\x85", "\xC3\xA0", false},       // Å / à
      {"\xC3\xA6", "\xC3\xA0", false},       // æ / à
      {"\xC3\x80", "\xC3\xA0", true},        // À / à
      {"\xC3\x8E", "\xC3\x84", false},       // Î / Ä
      {"\xC3\xA4", "\xC3\x84", true},        // ä / Ä
      {"caf\xC3\xA9", "CAF\xC3\x89", true},  // É finds é
      {"CAF\xC3\x89", "caf\xC3\xA9", true},
      // German: ẞ and ß fold together, ß and "ss" do not.
      {"Stra\xC3\x9F"
       "e",
       "STRASSE", false},
      {"STRASSE",
       "stra\xC3\x9F"
       "e",
       false},
      {"STRA\xE1\xBA\x9E"
       "E",
       "stra\xC3\x9F"
       "e",
       true},
      {"gr\xC3\xBC\xC3\x9F"
       "e",
       "GR\xC3\x9C\xE1\xBA\x9E"
       "E",
       true},
      // French.
      {"\xC3\xA7"
       "a et l'\xC5\x93uvre",
       "\xC3\x87"
       "A ET L'\xC5\x92UVRE",
       true},
      // Greek, final sigma with the others.
      {"\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1",  // σοφία
       "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91", true},
      {"\xCE\xA3", "\xCF\x82", true},  // Σ / ς
      {"\xCE\xBC", "\xC2\xB5", true},  // μ / micro sign
      // Cyrillic in a sentence.
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "
       "\xD0\xBC\xD0\xB8\xD1\x80",
       "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", true},
      // CJK and emoji have no case; the bytes must be the same.
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC",
       true},
      {"\xE6\x97\xA5\xE6\x9C\xA8", "\xE6\x97\xA5\xE6\x9C\xAC", false},
      {"ok \xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80", true},
      {"ok \xF0\x9F\x98\x81!", "\xF0\x9F\x98\x80", false},
      // Combining accents are characters of their own; no normalising.
      {"E\xCC\x81t\xC3\xA9", "e\xCC\x81", true},
      {"\xC3\xA9", "e\xCC\x81", false},
      {"e\xCC\x81", "\xC3\xA9", false},
      // An ASCII text does not take a byte of a character for a letter.
      {"\xC3\xA0", "a", false},
      {"\xC3\x83", "a", false},
      {"x\xC3\xA0"
       "a",
       "a", true},
      // Bytes outside valid sequences fold by code page 437 as always.
      {"\xA0", "a", true},  // lone continuation byte
      {"\xC3"
       "A",
       "\xC3"
       "a",
       true},                       // lead byte without its sequence
      {"\xC0\xA0", "a", true},      // overlong
      {"\xED\xA0\x80", "a", true},  // surrogate
      {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80", true},  // past U+10FFFF
      {"\xE0\xA0", "a", true},                 // cut off by the end of the line
      {"\x90", "\x82", true},                  // CP437 É / é
      {"\x82\xC3\xA9", "\x90\xC3\x89", true},  // both kinds in one text
      {"\x82\xC3\xA9", "\x90\x90", false},
      // A character equals a byte only when it folds to that ASCII letter:
      // the Kelvin sign folds to k; the dotless ı has no simple folding.
      {"\xE2\x84\xAA", "k", true},
      {"\xC4\xB1", "i", false},
      {"I", "\xC4\xB1", false},
      // Case forms of different lengths: ȿ (2 bytes) and Ȿ (3 bytes).
      {"a\xE2\xB1\xBE"
       "b",
       "A\xC8\xBF"
       "B",
       true},
      {"A\xC8\xBF"
       "B",
       "a\xE2\xB1\xBE"
       "b",
       true},
      {"A\xC8\xBF"
       "C",
       "a\xE2\xB1\xBE"
       "b",
       false},
  };
  withEachVectorWidth([&] {
    for (const Case& c : cases) {
      Matcher matcher = makeMatcher(c.text);
      const auto* line = reinterpret_cast<const uint8_t*>(c.line.data());
      EXPECT_EQ(lineHasText(matcher, line, c.line.size()), c.found)
          << c.line << " / " << c.text;
      EXPECT_EQ(holdsText(c.line, c.text), c.found)
          << "model: " << c.line << " / " << c.text;
    }
  });
}

// Over random mixes of characters, their case forms, stray bytes and
// code page 437 letters, the matcher says what the plain model says, and the
// scan never passes an occurrence.
TEST(LineHasText, AgreesWithTheModelOnRandomText) {
  withEachVectorWidth([] {
    std::mt19937 random(4242);
    const std::vector<std::string> pieces = {"a",
                                             "A",
                                             "\xA0",
                                             "\x85",
                                             "\xC3",
                                             "\xC3\xA0",
                                             "\xC3\x80",
                                             "\xC3\x85",
                                             "\xD0\x96",
                                             "\xD0\xB6",
                                             "\xD0\x97",
                                             "\xC8\xBF",
                                             "\xE2\xB1\xBE",
                                             "\xE1\xBA\x9E",
                                             "\xC3\x9F",
                                             "\xF0\x9F\x98\x80",
                                             "\x96",
                                             "U",
                                             " ",
                                             "\xE2\xB1"};
    auto randomText = [&](std::size_t count) {
      std::string s;
      for (std::size_t i = 0; i < count; ++i)
        s += pieces[random() % pieces.size()];
      return s;
    };
    for (int round = 0; round < 3000; ++round) {
      std::string text = randomText(1 + random() % 3);
      std::string line = randomText(random() % 60);
      if (round % 5 == 0) line += text;
      Matcher matcher = makeMatcher(text);
      const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
      bool expected = holdsText(line, text);
      EXPECT_EQ(lineHasText(matcher, bytes, line.size()), expected)
          << round << ": " << line << " / " << text;
      if (expected) {
        EXPECT_LT(findFolded(matcher, bytes, 0, line.size()), line.size())
            << round;
      }
    }
  });
}

// s and k have case forms of another length (the long s, the Kelvin sign),
// so the scan tests the fixed run after them and an occurrence may begin
// before its candidate by the difference. Texts that begin, end or are
// made of such letters, over lines of their forms: the matcher says what
// the model says, and the candidate never lies past the first occurrence.
TEST(LineHasText, FindsTextsAfterLettersWithLongerForms) {
  withEachVectorWidth([] {
    std::mt19937 random(2717);
    const std::vector<std::string> pieces = {
        "s", "S", "\xC5\xBF", "k", "K", "\xE2\x84\xAA", "t", "T", "r", "x",
        " ", "\xC3\x9F"};
    auto randomText = [&](std::size_t count) {
      std::string s;
      for (std::size_t i = 0; i < count; ++i)
        s += pieces[random() % pieces.size()];
      return s;
    };
    for (int round = 0; round < 4000; ++round) {
      const std::string text = randomText(1 + random() % 6);
      std::string line = randomText(random() % 90);
      if (round % 3 == 0) line += randomText(random() % 4) + text;
      const Matcher matcher = makeMatcher(text);
      const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
      const bool expected = holdsText(line, text);
      EXPECT_EQ(lineHasText(matcher, bytes, line.size()), expected)
          << round << ": " << line << " / " << text;
      // The first occurrence from each start on, by the model's units.
      std::vector<std::size_t> starts;
      const std::vector<uint32_t> have = foldedUnits(line, &starts);
      const std::vector<uint32_t> want = foldedUnits(text);
      for (std::size_t from = 0; from < line.size(); from += 7) {
        std::size_t first = line.size();
        for (std::size_t i = 0; i + want.size() <= have.size(); ++i)
          if (starts[i] >= from &&
              std::equal(want.begin(), want.end(), have.begin() + i)) {
            first = starts[i];
            break;
          }
        if (first == line.size()) continue;
        const std::size_t found = findFolded(matcher, bytes, from, line.size());
        EXPECT_TRUE(found >= from && found <= first)
            << round << ": " << line << " / " << text << " from " << from;
      }
    }
  });
  // A text of a long-s word meets the word in all its forms.
  const Matcher matcher = makeMatcher("struct");
  for (const std::string line :
       {"a struct b", "STRUCT", "\xC5\xBFtruct", "x\xC5\xBFTRUCT;"}) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
    EXPECT_TRUE(lineHasText(matcher, bytes, line.size())) << line;
  }
  EXPECT_EQ(matcher.fixedFrom, 1u);  // the scan tests "truct"
}
