#include "archive_viewer/entry_table.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
