#include "console/cp437.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Cp437, GlyphsOfControlAndGraphicBytes) {
  EXPECT_EQ(cp437ToUnicode(0x0A), U'\u25D9');
  EXPECT_EQ(cp437ToUnicode(0x01), U'\u263A');
  EXPECT_EQ(cp437ToUnicode(0xDA), U'\u250C');
  EXPECT_EQ(cp437ToUnicode(0xC9), U'\u2554');
  EXPECT_EQ(cp437ToUnicode(0x82), U'\u00E9');
  EXPECT_EQ(cp437ToUnicode(0x7F), U'\u2302');
  EXPECT_EQ(cp437ToUnicode('A'), U'A');
}

TEST(Cp437, EveryByteRoundTripsAndIsDistinct) {
  for (int byte = 1; byte < 256; ++byte)
    EXPECT_EQ(unicodeToCp437(cp437ToUnicode(static_cast<uint8_t>(byte))), byte)
        << byte;
  EXPECT_EQ(unicodeToCp437(U'\u4E00'), -1);
}

TEST(Cp437, Utf8Encoding) {
  EXPECT_EQ(cp437ToUtf8("a\x82\xDA"), "a\xC3\xA9\xE2\x94\x8C");
  EXPECT_EQ(cp437ToUtf8(""), "");
}

// The two upper-case rules differ in exactly three bytes, on purpose: the
// text finder folds é to É, ª to A and º to O; the file viewer's country
// table folds é to E and leaves ª and º alone. A change to either table
// that touches another byte shows here.
TEST(UpperCase, TheTwoRulesDifferOnlyWhereEachProgramMeansIt) {
  std::vector<int> differ;
  for (int c = 0; c < 256; ++c)
    if (countryUpperCase[c] != capitalUpperCase[c]) differ.push_back(c);
  EXPECT_EQ(differ, (std::vector<int>{0x82, 0xA6, 0xA7}));
  EXPECT_EQ(capitalUpperCase[0x82], 0x90);
  EXPECT_EQ(countryUpperCase[0x82], 'E');
  EXPECT_EQ(capitalUpperCase[0xA6], 'A');
  EXPECT_EQ(countryUpperCase[0xA6], 0xA6);
  EXPECT_EQ(capitalUpperCase[0xA7], 'O');
  EXPECT_EQ(countryUpperCase[0xA7], 0xA7);
  for (int c = 'a'; c <= 'z'; ++c) {
    EXPECT_EQ(countryUpperCase[c], c - 0x20);
    EXPECT_EQ(capitalUpperCase[c], c - 0x20);
  }
}
