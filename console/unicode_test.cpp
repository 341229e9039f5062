/*
 * Tests the helpers in console/unicode.h against tables of cases. It covers strict decoding that
 * tells cut sequences from invalid ones, round trips through appendUtf8, simple case folding and
 * its reverse table, terminal column widths, the UTF-8 guess on file text, and upper-casing that
 * mixes Unicode rules with a code page 437 table.
 */
#include "console/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "console/cp437.h"

namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  char32_t code;
  int length;
  bool truncated;
};

TEST(Unicode, DecodesStrictlyAndTellsCutSequencesFromBadOnes) {
  // In "cut but already bad", E0 is followed by 80, which is below the A0 a second byte needs
  // after E0. The sequence is rejected before the buffer runs out, so truncated stays false.
  const DecodeCase cases[] = {
      {"ascii", "A", U'A', 1, false},
      {"two bytes", "\xC3\xA9x", U'é', 2, false},
      {"three bytes", "\xE4\xB8\xAD", U'中', 3, false},
      {"four bytes", "\xF0\x9F\x98\x80", U'😀', 4, false},
      {"last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, false},
      {"lone continuation", "\x80", 0, 0, false},
      {"overlong two", "\xC0\xAF", 0, 0, false},
      {"overlong C1", "\xC1\xBF", 0, 0, false},
      {"overlong three", "\xE0\x80\xAF", 0, 0, false},
      {"overlong four", "\xF0\x80\x80\xAF", 0, 0, false},
      {"surrogate", "\xED\xA0\x80", 0, 0, false},
      {"past 10FFFF", "\xF4\x90\x80\x80", 0, 0, false},
      {"F5 lead", "\xF5\x80\x80\x80", 0, 0, false},
      {"lead then ascii",
       "\xC3"
       "A",
       0, 0, false},
      {"cut two", "\xC3", 0, 0, true},
      {"cut four after three", "\xF0\x9F\x98", 0, 0, true},
      {"cut but already bad", "\xE0\x80", 0, 0, false},
  };
  for (const auto& c : cases) {
    // The string_view overload receives the whole string, and decoding stops after one character:
    // "two bytes" still gives length 2 despite its trailing x.
    Utf8Char got = decodeUtf8(c.bytes);
    EXPECT_EQ(got.length, c.length) << c.name;
    EXPECT_EQ(got.truncated, c.truncated) << c.name;
    if (c.length > 0) {
      EXPECT_EQ(got.code, c.code) << c.name;
    }
  }
}

TEST(Unicode, AppendsWhatItDecodes) {
  for (char32_t code : {U'A', U'é', U'Ж', U'中', U'😀', char32_t{0x10FFFF}}) {
    std::string bytes;
    appendUtf8(bytes, code);
    Utf8Char back = decodeUtf8(bytes);
    EXPECT_EQ(back.code, code);
    EXPECT_EQ(static_cast<std::size_t>(back.length), bytes.size());
  }
  std::string none;
  // 0xD800 is a surrogate and 0x110000 is one past U+10FFFF, so appendUtf8 writes nothing for
  // either.
  appendUtf8(none, 0xD800);
  appendUtf8(none, 0x110000);
  EXPECT_EQ(none, "");
}

TEST(Unicode, SimpleFoldingPairsCasesButNeverExpands) {
  const std::pair<char32_t, char32_t> same[] = {
      {U'É', U'é'}, {U'Ж', U'ж'}, {U'Σ', U'σ'},
      {U'Σ', U'ς'}, {U'ſ', U's'}, {char32_t{0x212A}, U'k'} /* Kelvin sign */,
      {U'ẞ', U'ß'}, {U'ǅ', U'ǆ'}, {U'Ǆ', U'ǅ'},
      {U'µ', U'μ'}, {U'A', U'a'}, {U'Ω', U'ω'},
      {U'Ā', U'ā'},
  };
  for (auto [a, b] : same)
    EXPECT_EQ(foldCase(a), foldCase(b))
        << std::hex << uint32_t{a} << " " << uint32_t{b};
  // ß has no one-character fold to s, foldCase leaves the dotted and dotless i as they are, and é
  // keeps its accent.
  const std::pair<char32_t, char32_t> different[] = {
      {U'ß', U's'}, {U'İ', U'i'}, {U'ı', U'i'},   {U'ı', U'I'},
      {U'é', U'e'}, {U'З', U'Ж'}, {U'中', U'文'},
  };
  for (auto [a, b] : different)
    EXPECT_NE(foldCase(a), foldCase(b))
        << std::hex << uint32_t{a} << " " << uint32_t{b};
}

TEST(Unicode, CharactersFoldingToAFoldAreAllItsCaseForms) {
  // k itself is ASCII and so is left out; the Kelvin sign is the only form listed for it.
  const std::pair<char32_t, std::vector<char32_t>> cases[] = {
      {U'σ', {U'σ', U'Σ', U'ς'}},
      {U'k',
       {char32_t{0x212A}}},  // the Kelvin sign; ASCII forms are not listed
      {U'ǆ', {U'ǆ', U'Ǆ', U'ǅ'}},
      {U'中', {U'中'}},
      {foldCase(0x10400), {0x10400, 0x10428}},  // Deseret, in plane 1
  };
  for (const auto& [folded, forms] : cases) {
    std::vector<char32_t> got = charactersFoldingTo(folded);
    std::sort(got.begin(), got.end());
    std::vector<char32_t> want = forms;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << std::hex << uint32_t{folded};
  }
  // The table stops after plane 1: nothing past it may fold to another.
  for (char32_t c = 0x20000; c <= 0x10FFFF; ++c)
    ASSERT_EQ(foldCase(c), c) << std::hex << uint32_t{c};
}

TEST(Unicode, AsciiLettersWithCaseFormsPastAsciiAreKAndS) {
  // For every ASCII character, the quick test must agree with the table, which returns forms only
  // for k and s.
  for (char32_t c = 0; c < 0x80; ++c) {
    const char32_t folded = foldCase(c);
    EXPECT_EQ(hasCaseFormsPastAscii(folded),
              !charactersFoldingTo(folded).empty())
        << std::hex << uint32_t{c};
  }
}

TEST(Unicode, ColumnsOfWideZeroWidthAndControlCharacters) {
  // 0x01 and 0x9B are control codes that charColumns counts as 1 before utf8proc is asked; ｱ takes
  // one column and Ａ takes two.
  const std::pair<char32_t, int> cases[] = {
      {U'a', 1},   {U'é', 1},   {U'Ж', 1}, {U'中', 2}, {U'한', 2}, {U'😀', 2},
      {0x0301, 0}, {0x200B, 0}, {0x01, 1}, {0x9B, 1},  {U'ｱ', 1},  {U'Ａ', 2},
  };
  for (auto [code, columns] : cases)
    EXPECT_EQ(charColumns(code), columns) << std::hex << uint32_t{code};
}

TEST(Unicode, RecognisesUtf8TextAndRejectsCodePage437Text) {
  // "\xC3" alone is false because a cut sequence counts only after a complete multi-byte one. The
  // surrogate case fails on its second byte, A0, which is above the 9F allowed after ED.
  const std::pair<std::string, bool> cases[] = {
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       true},
      {"plain ascii only", false},
      {"", false},
      {"caf\x82 au lait", false},        // code page 437 é
      {"\xC3\xA9t\xC3", true},           // cut by the page end
      {"\xC3", false},                   // only a cut sequence
      {"\xC3\xA9 \xED\xA0\x80", false},  // a surrogate later on
      {"\xE4\xB8\xAD\xE6\x96\x87", true},
  };
  for (const auto& [text, utf8] : cases)
    EXPECT_EQ(looksLikeUtf8(text), utf8) << text;
}

TEST(Unicode, UpperCasesCharactersAndLeavesOtherBytesToTheCodePage) {
  EXPECT_EQ(upperCaseUtf8("\xC3\xBCn\xC3\xAF"
                          "c\xC3\xB6"
                          "d\xC3\xA9.txt",
                          capitalUpperCase),
            "\xC3\x9CN\xC3\x8F"
            "C\xC3\x96"
            "D\xC3\x89.TXT");
  EXPECT_EQ(upperCaseUtf8("\xD0\xB6"
                          "z",
                          capitalUpperCase),
            "\xD0\x96Z");
  // Not UTF-8: every byte through the code page table, as before.
  EXPECT_EQ(upperCaseUtf8("caf\x82", countryUpperCase), "CAFE");
  // The same bytes under the other table show that 0x82, which starts no UTF-8 character, goes
  // through whichever table is given.
  EXPECT_EQ(upperCaseUtf8("caf\x82", capitalUpperCase), "CAF\x90");
  // A valid character beside invalid bytes keeps both readings apart.
  EXPECT_EQ(upperCaseUtf8("\x80\xC3\xA9", capitalUpperCase), "\x80\xC3\x89");
}

}  // namespace
