/*
 * Tests the listing formatter through the test copy of the archive viewer's column reader. Each
 * style's text is formatted, then read back with readListingFields, and the fields the viewer
 * takes are compared: the 12-character name window, size, date, time and the stored name after the
 * TAB. One test pins whole ZIP and PAK lines byte for byte. The cases cover wide sizes, long
 * names, control bytes and ruler-like names.
 */
#include "archivers/listing_layout.h"

#include <gtest/gtest.h>

#include "archivers/viewer_listing_testing.h"

namespace {

// Every member gets the same stamp, so each test can expect one fixed date and the time 13:05,
// since seconds are not shown; a trailing slash marks a directory.
Member member(std::string name, uint64_t size, uint64_t packed) {
  Member m;
  m.name = std::move(name);
  m.size = size;
  m.packedSize = packed;
  m.method = "m";
  m.stamp = {1994, 7, 9, 13, 5, 42};
  m.isDirectory = !m.name.empty() && m.name.back() == '/';
  return m;
}

const ListingStyle allStyles[] = {ListingStyle::Zip, ListingStyle::Lzh,
                                  ListingStyle::Arj, ListingStyle::Pak};

TEST(ListingLayout, ReaderFindsEveryFieldAtItsColumn) {
  // Only the part after the last slash shows in the name window, padded to 12 columns, while the
  // full stored name follows the TAB; a directory's window is blank.
  std::vector<Member> members = {member("DOCS/READ.ME", 1234, 600),
                                 member("a.b", 0, 0), member("docs/", 0, 0)};
  for (ListingStyle style : allStyles) {
    SCOPED_TRACE(static_cast<int>(style));
    ListingRead r =
        readListingFields(style, formatListing(style, members, "/x/a.arc"));
    ASSERT_TRUE(r.headerFound);
    ASSERT_TRUE(r.trailerFound);
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[0].name, "READ.ME     ");
    EXPECT_EQ(r.entries[0].size, "    1234");
    EXPECT_EQ(r.entries[0].date, "07-09-94");
    EXPECT_EQ(r.entries[0].time, "13:05");
    EXPECT_EQ(r.entries[0].storedName, "DOCS/READ.ME");
    EXPECT_EQ(r.entries[1].name, "a.b         ");
    EXPECT_EQ(r.entries[1].size, "       0");
    EXPECT_EQ(r.entries[2].name, "            ");  // a directory shows no name
    EXPECT_EQ(r.entries[2].storedName, "docs/");
  }
}

TEST(ListingLayout, ZipTitlePutsNameAtColumn48) {
  ListingRead r = readListingFields(
      ListingStyle::Zip, formatListing(ListingStyle::Zip, {}, "a.zip"));
  ASSERT_TRUE(r.headerFound);
  // substr(47, 4) is 1-based column 48, where the reader looks for Name before falling back to
  // column 63; an empty archive must still have both rulers.
  EXPECT_EQ(r.titleLine.substr(47, 4), "Name");
  EXPECT_TRUE(r.trailerFound);
  EXPECT_TRUE(r.entries.empty());
}

TEST(ListingLayout, WideZipSizesPushTheLineAndShowTheCutMark) {
  struct Case {
    uint64_t size, packed;
    const char* sizeField;
  } cases[] = {
      {9999999, 9999999, " 9999999"},
      {12345678, 1000,
       "\x1B"
       "2345678"},
      {123456789, 2000,
       "\x1B"
       "3456789"},
      {9000000, 10000000, " 9000000"},  // only the compressed size is wide
      // Together wider than the two places the reader undoes.
      {123456789, 123456789,
       "\x1B"
       "3456789"},
      {12345678, 98765432,
       "\x1B"
       "2345678"},
      {1000, 1234567890, "    1000"},
      // Ten digits and more: binary thousands or millions in seven places.
      {1234567890, 1000, "   1178M"},
      {5000000000, 4900000000, "   4769M"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Ten-digit sizes are rounded up to binary units: 1234567890 / 1048576 = 1177.4 gives 1178M,
    // and 5000000000 gives 4769M.
    Member m = member("big.dat", c.size, c.packed);
    ListingRead r = readListingFields(
        ListingStyle::Zip, formatListing(ListingStyle::Zip, {m}, "a.zip"));
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].size, c.sizeField);
    EXPECT_EQ(r.entries[0].date, "07-09-94");
    EXPECT_EQ(r.entries[0].time, "13:05");
    EXPECT_EQ(r.entries[0].name, "big.dat     ");
  }
}

TEST(ListingLayout, FixedColumnsKeepTheirPlaceForHugeSizesAndLongNames) {
  // The name is cut to its first 12 characters. 5000000000 does not fit 8 places, so it becomes
  // 5000000000 / 1024 = 4882812.5, rounded up to 4882813K.
  Member m =
      member("a_rather_long_member_name.text", 5000000000ull, 4000000000ull);
  for (ListingStyle style :
       {ListingStyle::Lzh, ListingStyle::Arj, ListingStyle::Pak}) {
    ListingRead r = readListingFields(style, formatListing(style, {m}, "a"));
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].name, "a_rather_lon");
    EXPECT_EQ(r.entries[0].date, "07-09-94");
    EXPECT_EQ(r.entries[0].time, "13:05");
    EXPECT_EQ(r.entries[0].storedName, m.name);
    EXPECT_EQ(r.entries[0].size,
              "4882813K");  // too wide for the column: in binary thousands
  }
}

TEST(ListingLayout, ControlCharactersCannotBreakTheLineStructure) {
  // Unescaped, the newline would start a line " ------", which is ZIP's ruler at column 1 and
  // would end the listing early.
  Member m = member("evil\n ------\tname", 1, 1);
  std::string text = formatListing(ListingStyle::Zip, {m}, "a.zip");
  ListingRead r = readListingFields(ListingStyle::Zip, text);
  ASSERT_EQ(r.entries.size(), 1u);
  // The name after the TAB escapes them, so it still names the member.
  EXPECT_EQ(r.entries[0].storedName, "evil%0A ------%09name");
  EXPECT_EQ(r.entries[0].name, "evil? ------");
}

TEST(ListingLayout, ANameThatLooksLikeTheRulerCannotEndTheListing) {
  // The ruler checks are ARJ's 12 dashes at column 1 and PAK's ==== at column 9. A matching window
  // gets one character turned to "?": the first for ARJ, the ninth for PAK. LZH names start at
  // column 3 and ZIP names at column 48, so those names stay as stored.
  struct Case {
    ListingStyle style;
    const char* stored;
    const char* field;  // the 12-character name window the reader sees
  } cases[] = {
      {ListingStyle::Arj, "------------", "?-----------"},
      {ListingStyle::Arj, "dir/------------.txt", "?-----------"},
      {ListingStyle::Arj, "-----------",
       "----------- "},  // one dash short: shown as it is
      {ListingStyle::Pak, "abcdefgh====", "abcdefgh?==="},
      {ListingStyle::Pak, "========", "========    "},
      {ListingStyle::Pak, "ABCDEFGH.===", "ABCDEFGH.==="},
      {ListingStyle::Lzh, "----------------", "------------"},
      {ListingStyle::Zip, " ------", " ------     "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::vector<Member> members = {
        member("first", 1, 1), member(c.stored, 2, 2), member("last", 3, 3)};
    ListingRead r =
        readListingFields(c.style, formatListing(c.style, members, "a"));
    ASSERT_TRUE(r.trailerFound);
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[1].name, c.field);
    EXPECT_EQ(r.entries[1].storedName, c.stored);
    EXPECT_EQ(r.entries[1].size, "       2");
    EXPECT_EQ(r.entries[2].storedName, "last");
  }
}

// The ZIP and PAK lines byte for byte, at the edges of their number fields
// (the widest plain sizes, binary units, the cut mark's shift), for a
// directory and for names with control bytes and ruler-like text.
TEST(ListingLayout, ZipAndPakLinesAreExact) {
  // PAK lines end with the CRC's low 16 bits, BEEF. The binary units round up: 4294967295 is
  // 4096M, 1<<63 is 8388608T and 1000000000 is 976563K.
  struct Case {
    ListingStyle style;
    const char* name;
    uint64_t size, packed;
    const char* method;
    const char* line;
  } cases[] = {
      {ListingStyle::Zip, "a.txt", 0, 0, "DeflN",
       "      0  DeflN        0   0%  01-01-25  12:00  a.txt"},
      {ListingStyle::Zip, "d/x\x01y.txt", 9, 9999999, "DeflN",
       "      9  DeflN  9999999 -99%  01-01-25  12:00  x?y.txt"},
      {ListingStyle::Zip, "b", 999999, 99999999, "Stored",
       " 999999  Stored 99999999 -99%  01-01-25  12:00  b"},
      {ListingStyle::Zip, "c", 9999999, 999999999, "DeflN",
       "9999999  DeflN  999999999 -99%  01-01-25  12:00  c"},
      {ListingStyle::Zip, "e", 10000000, 4294967295u, "DeflN",
       "10000000  DeflN    4096M -99%  01-01-25  12:00  e"},
      {ListingStyle::Zip, "f", 4294967294u, 9, "DeflN",
       "  4096M  DeflN        9 100%  01-01-25  12:00  f"},
      {ListingStyle::Zip, "g", 1ull << 63, 1000000000, "Implod",
       "8388608T  Implod 976563K 100%  01-01-25  12:00  g"},
      {ListingStyle::Zip, "dir/", 0, 0, "Stored",
       "      0  Stored       0   0%  01-01-25  12:00  "},
      {ListingStyle::Pak, "ABCDEFGH====", 0, 0, "Stored",
       "ABCDEFGH?===         0  01-01-25  12:00  Stored            0  BEEF"},
      {ListingStyle::Pak,
       "A\x01"
       "B.TXT",
       100000000, 77, "Crunched",
       "A?B.TXT         97657K  01-01-25  12:00  Crunched         77  BEEF"},
      {ListingStyle::Pak, "LONGER.NAME.TXT", 12345678, 123456789, "Distilled",
       "LONGER.NAME.  12345678  01-01-25  12:00  Distilled   120564K  BEEF"},
  };
  for (const Case& c : cases) {
    Member m = member(c.name, c.size, c.packed);
    m.method = c.method;
    m.stamp = {2025, 1, 1, 12, 0, 0};
    m.crc = 0x1234BEEF;
    EXPECT_EQ(formatMemberLine(c.style, m), c.line) << c.name;
  }
}

}  // namespace
