#include "archive_viewer/entry_table.h"

#include <gtest/gtest.h>

#include <string>

#include "archive_viewer/listing_reader.h"
#include "console/strings.h"

namespace {

TEST(akyNameOfLine, TakesTheNameBackFromTheDisplayLine) {
  struct Case {
    std::string line, name;
  } cases[] = {
      {"readme   txt\xB3    1234", "readme.txt"},
      {"makefile    \xB3", "makefile"},
      {"a        b  ", "a.b"},
      {"  x  y z    ", "x.yz"},
      {"<sub>       \xB3", "<sub>"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(nameOfLine(c.line), c.name) << c.line;
}

TEST(akyEntryTable, AnyTaggedLooksOnlyAtTheListedEntries) {
  EntryTable table;
  table.entries.resize(3);
  table.entryCount = 2;
  table.entries[2].tagged = true;  // beyond entryCount
  EXPECT_FALSE(anyTagged(table));
  table.entries[1].tagged = true;
  EXPECT_TRUE(anyTagged(table));
}

TEST(akyUtf8Name, ValidUtf8WithACharacterPastAsciiOnly) {
  struct Case {
    std::string name;
    bool utf8;
  } cases[] = {
      {"readme.txt", false},               // ASCII reads the same both ways
      {"h\xC3\xA9llo.txt", true},          // é
      {"\xE6\xBC\xA2\xE5\xAD\x97", true},  // two CJK characters
      {"h\x82llo.txt", false},             // é in code page 437
      {"\xE6\xBC", false},                 // cut inside a character
      {"\xC0\xAF", false},                 // an overlong "/"
      {"ok\xED\xA0\x80", false},           // a surrogate
      // Past the first eight bytes, which are read a word at a time.
      {"a-long-ascii-name.txt", false},
      {"a-long-ascii-name\xC3\xA9.txt", true},
      {"a-long-ascii-name\xE6\xBC", false},
      {"a-long-ascii-name\x82.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isUtf8Name(c.name), c.utf8) << c.name;
}

ArchiveEntry entryOf(const std::string& stored) {
  ListingFields fields;
  std::string base = stored.substr(stored.rfind('/') + 1);
  fields.name = base.substr(0, 12);
  fields.size = "      12";
  fields.date = "12-14-26";
  fields.time = "12:00";
  ArchiveEntry e;
  e.line = displayLineOf(fields, false);
  e.storedName = stored;
  e.utf8Name = isUtf8Name(stored);
  return e;
}

TEST(akyNameField, ThePartsFieldAtTwelveTheStoredNameInAWiderOne) {
  struct Case {
    std::string stored;
    int width;
    std::string shown;  // UTF-8
  } cases[] = {
      // At 12 columns a name that is not UTF-8 is the display line's own.
      {"docs/README.TXT", 12, "readme   txt"},
      {"copyutils.class", 12, "copyutilscl "},
      {"long file name.txt", 12, "long file na"},
      // Wider: the stored name's last component over the wider field,
      // the extension in its last three places, or ending in the last.
      {"docs/README.TXT", 20, "readme           txt"},
      {"copyutils.class", 20, "copyutils      class"},
      {"long file name.txt", 20, "long file name   txt"},
      {"caf\x82.txt", 16, "caf\u00e9         txt"},  // code page 437 kept
      // A name longer than the field: the Part's cut, by its end.
      {"abcdefghijklmnopqrstuvwxyz", 20, "abcdefghijklmnopqrst"},
      // UTF-8 by characters, lower case by simple folding.
      {"H\xC3\x89LLO.TXT", 12, "h\u00e9llo    txt"},
      {"\xC3\x84rger.txt", 14, "\u00e4rger      txt"},
      // Wide characters take two columns; one that would straddle the
      // field's end goes and a blank fills its place.
      {"a\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD"
       "\x97"
       ".txt",
       12, "a\u6f22\u5b57\u6f22\u5b57\u6f22 "},
  };
  for (const Case& c : cases) {
    const ShownText field = nameFieldOf(entryOf(c.stored), c.width);
    EXPECT_EQ(utf8Of(field), c.shown) << c.stored << " in " << c.width;
    EXPECT_EQ(columnsOf(field), c.width) << c.stored;
  }
}

TEST(akyNameField, DirectoriesAndNamesWithoutAStoredNameKeepTheLine) {
  ArchiveEntry dir = entryOf("docs/");
  EXPECT_EQ(utf8Of(nameFieldOf(dir, 16)), "<sub>           ");
  ArchiveEntry plain = entryOf("read.me");
  plain.storedName.clear();
  EXPECT_EQ(utf8Of(nameFieldOf(plain, 16)), "read     me     ");
}

TEST(akyCutInMiddle, KeepsBothEndsOnCharacterBoundaries) {
  const ShownText mark = {ShownChar{U'\u2026', '.', 1}};
  struct Case {
    std::string text;
    int width;
    std::string cut;
  } cases[] = {
      {"abcdefghij", 10, "abcdefghij"},
      {"abcdefghij", 7, "abc\u2026hij"},
      {"abcdefghij", 8, "abcd\u2026hij"},
      // Wide characters: a 3-column head holds only one of them.
      {"\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD"
       "\x97",
       7, "\u6f22\u2026\u6f22\u5b57"},
      // A combining mark stays with its letter.
      {"abcde\xCC\x81"
       "fghije\xCC\x81"
       "xyz",
       10, "abcde\u0301\u2026e\u0301xyz"},
  };
  for (const Case& c : cases) {
    const ShownText cut = cutInMiddle(shownText(c.text, true), c.width, mark);
    EXPECT_EQ(utf8Of(cut), c.cut) << c.text;
    EXPECT_LE(columnsOf(cut), c.width) << c.text;
  }
}

TEST(akyPromptName, TheStoredNameShortenedInTheMiddle) {
  ArchiveEntry e =
      entryOf("dir/" + std::string(30, 'a') + std::string(30, 'z'));
  const std::string name = promptNameOf(e, 20);
  EXPECT_EQ(name, "dir/aaaaa..." + std::string(8, 'z'));
  EXPECT_EQ(promptNameOf(entryOf("a/b.txt"), 20), "a/b.txt");
  // A UTF-8 name stays UTF-8, cut by columns on character boundaries.
  EXPECT_EQ(promptNameOf(entryOf("h\xC3\xA9llo\xE6\xBC\xA2"), 20),
            "h\u00e9llo\u6f22");
  EXPECT_EQ(promptNameOf(entryOf("\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57"), 10),
            "\u6f22\u5b57...\u5b57");
  // Any other name keeps its bytes, to be shown as code page glyphs.
  EXPECT_EQ(promptNameOf(entryOf("caf\x82\xE6.txt"), 20), "caf\x82\xE6.txt");
}

}  // namespace
