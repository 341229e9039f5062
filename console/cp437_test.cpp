#include "cp437.h"

#include <gtest/gtest.h>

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
