/*
 * Tests parseListing by feeding listing texts through an istringstream into a fresh EntryTable and
 * checking the outcome, the display lines, stored names, entry count and truncation flag;
 * noHeaderError and dirStyleName are tested directly. The constant lines give each kind's column
 * layout, zipListing wraps member lines in a complete ZIP listing, and parse sets the table's
 * capacity before the call, which the capacity test relies on.
 */
#include "archive_viewer/listing_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive_viewer/profiles.h"

namespace {

// Separator that the expected display lines put between the name, size, date and time fields.
const std::string bar = "\xB3";

// The lines of the bridge's listings (the layouts of the DOS archivers, a
// TAB and the stored name).
const std::string zipTitle =
    " Length  Method   Size Ratio  Date      Time   Name";
// The same ruler opens and closes the member block, so only the first one found counts as a
// header.
const std::string zipRuler =
    " ------  ------ ------- ----  --------  -----  ----";
// The name starts at column 48, under "Name" in zipTitle: several tests keep substr(0, 47) and
// append a name of their own.
const std::string zipMember =
    "     23  Stored      23   0%  11-06-12  15:29  build.sh";
const std::string lzhTitle =
    "  Name          Original    Packed  Ratio   Date     Time    Attr Type  "
    "CRC";
const std::string lzhRuler =
    "--------------  --------  -------- ------ -------- -------- ---- ----- "
    "----";
const std::string lzhMember =
    "  HELLO.TXT           12        12 100.0% 10-01-01 00:00:00 a--w -lh0- "
    "9778";
const std::string arjRuler =
    "------------ ---------- ---------- ----- ----------------- -------- "
    "------";
const std::string arjMember =
    "TEST.EXE          45056      45056 1.000 24-03-23 19:12:46 CFB109C8 m0";
const std::string pakRuler =
    "============  ========  ========  =====  ========== ========  ====";
const std::string pakMember =
    "LICENSE          11357  12-16-25  16:18  Crushed        5261  B065";

// Returned by value, so every case starts from a new table.
struct Listed {
  ListingOutcome outcome;
  EntryTable table;
};

// builtInProfiles() is indexed by kind, so the profile always matches the kind under test.
Listed parse(const std::string& text, ArchiveKind kind, int capacity = 800,
             bool hostMode = false) {
  Listed result;
  result.table.capacity = capacity;
  std::istringstream in(text);
  result.outcome =
      parseListing(in, builtInProfiles()[kind], kind, hostMode, result.table);
  return result;
}

// end follows every part, the last one included, so each listing ends with a complete line; "\r\n"
// gives the DOS form.
std::string lines(const std::vector<std::string>& parts,
                  const std::string& end = "\n") {
  std::string text;
  for (const std::string& part : parts) text += part + end;
  return text;
}

// A ZIP listing around the given member lines.
std::string zipListing(const std::vector<std::string>& members) {
  // A banner and a blank line come before the title; only lines between the two rulers are
  // members.
  std::vector<std::string> all = {"PKZIP archiver bridge", "", zipTitle,
                                  zipRuler};
  all.insert(all.end(), members.begin(), members.end());
  all.push_back(zipRuler);
  // The total line after the trailer ruler must not be read as a member.
  all.push_back("     23               23   0%                   1 file");
  return lines(all);
}

TEST(akyListingReader, ReadsEachKindIntoDisplayLines) {
  struct Case {
    ArchiveKind kind;
    std::string listing;
    std::string line;
    std::string storedName;
  };
  // Each member line carries a TAB and the stored name: the display line comes from the part
  // before it, storedName from the part after. The expected lines show names in lower case and the
  // LZH and ARJ dates reordered ("10-01-01" as "01-01-10", "24-03-23" as "03-23-24"). The ARJ and
  // PAK trailer rulers are shorter than their headers and still end the block.
  const std::vector<Case> cases = {
      {kindZip, zipListing({zipMember + "\tscripts/build.sh"}),
       "build    sh " + bar + "      23" + bar + "11-06-12" + bar + "15:29 ",
       "scripts/build.sh"},
      {kindLzh,
       lines({"LHA archiver bridge", lzhTitle, lzhRuler,
              lzhMember + "\tSUBDIR/HELLO.TXT", lzhRuler, "  1 file"}),
       "hello    txt" + bar + "      12" + bar + "01-01-10" + bar + "00:00 ",
       "SUBDIR/HELLO.TXT"},
      {kindArj,
       lines({"Filename       Original Compressed Ratio DateTime modified",
              arjRuler, arjMember + "\tEXE/TEST.EXE", arjRuler.substr(0, 40),
              "1 file"}),
       "test     exe" + bar + "   45056" + bar + "03-23-24" + bar + "19:12 ",
       "EXE/TEST.EXE"},
      {kindPak,
       lines({"Name          Length    Date      Time   Method", pakRuler,
              pakMember + "\tLICENSE", "        ====  ========", "Total 1"}),
       "license     " + bar + "   11357" + bar + "12-16-25" + bar + "16:18 ",
       "LICENSE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Listed listed = parse(c.listing, c.kind);
    // ASSERT rather than EXPECT, so entries[0] is not read after a failed parse.
    ASSERT_EQ(listed.outcome, ListingOutcome::read);
    ASSERT_EQ(listed.table.entryCount, 1);
    EXPECT_EQ(listed.table.entries[0].line, c.line);
    EXPECT_EQ(listed.table.entries[0].storedName, c.storedName);
    EXPECT_FALSE(listed.table.entries[0].tagged);
    EXPECT_FALSE(listed.table.listingTruncated);
  }
}

TEST(akyListingReader, DosLineEndsAndLinesWithoutStoredNames) {
  // A genuine archiver's listing: CR LF and no TAB; the stored name is then
  // rebuilt from the display line.
  std::string text = lines({zipTitle, zipRuler, zipMember, zipRuler}, "\r\n");
  // No banner and no total line: the title may be the first line.
  Listed listed = parse(text, kindZip);
  ASSERT_EQ(listed.table.entryCount, 1);
  EXPECT_EQ(listed.table.entries[0].line.substr(0, 12), "build    sh ");
  EXPECT_EQ(listed.table.entries[0].storedName, "build.sh");
}

TEST(akyListingReader, ZipNameColumnFollowsTheTitleLine) {
  // Without "Name" at column 48 the names are taken from column 63.
  std::string title = " Length  Method   Size Ratio  Date      Time   CRC-32";
  // 47 columns, eight hex digits and seven blanks put the name at index 62, which is column 63.
  std::string member = zipMember.substr(0, 47) + "ffffffff       read.me";
  Listed listed = parse(lines({title, zipRuler, member, zipRuler}), kindZip);
  ASSERT_EQ(listed.table.entryCount, 1);
  EXPECT_EQ(listed.table.entries[0].line.substr(0, 12), "read     me ");
}

TEST(akyListingReader, WideZipSizeShowsTheCutMark) {
  // Nine digits push the rest of the line two columns to the right.
  std::string member = "123456789" + zipMember.substr(7);
  Listed listed = parse(zipListing({member}), kindZip);
  ASSERT_EQ(listed.table.entryCount, 1);
  EXPECT_EQ(listed.table.entries[0].line, "build    sh " + bar +
                                              "\x1B"
                                              "3456789" +
                                              bar + "11-06-12" + bar +
                                              "15:29 ");
}

TEST(akyListingReader, NamesFromTheTwelveColumnWindow) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"DOCS/READ.ME", "read     me "},
      {"DOCS/", "<sub>       "},
      {"a/b/c/", "<sub>       "},
      // The window cuts first: "averylongnam" has no dot left, and
      // "sub/verylong" loses its extension before the "/" goes.
      {"averylongname.txt", "averylongnam"},
      {"filename.ext", "filename ext"},
      {"sub/verylongname.c", "verylong    "},
      {".profile", "..   profile"},
      // A short name part puts a long extension past the field, whose end
      // then shows behind the cut mark.
      {"A.BCDEFGHIJK", "..bcdefghijk"},
      {"ab.cdefghijkl", ".. cdefghijk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same name is both the column text and the stored name, so the display field is derived
    // from the window while storedName must come through unchanged.
    Listed listed =
        parse(zipListing({zipMember.substr(0, 47) + c.name + "\t" + c.name}),
              kindZip);
    ASSERT_EQ(listed.table.entryCount, 1);
    EXPECT_EQ(listed.table.entries[0].line.substr(0, 12), c.shown);
    EXPECT_EQ(listed.table.entries[0].storedName, c.name);
  }
}

TEST(akyListingReader, HostModeDropsTheTrailingBlank) {
  // Without host mode the line is 12 + 1 + 8 + 1 + 8 + 1 + 6 = 37 characters ("15:29 " ends it);
  // host mode drops the final blank, giving 36.
  EXPECT_EQ(parse(zipListing({zipMember}), kindZip, 800, true)
                .table.entries[0]
                .line.size(),
            36u);
  EXPECT_EQ(parse(zipListing({zipMember}), kindZip, 800, false)
                .table.entries[0]
                .line.size(),
            37u);
}

TEST(akyListingReader, CapacityExactlyReachedAndExceeded) {
  std::vector<std::string> members;
  for (int i = 0; i < 5; ++i)
    members.push_back(zipMember.substr(0, 47) + "f" + std::to_string(i));
  // Five members fill a capacity of 5 exactly, and that is not truncation.
  Listed exact = parse(zipListing(members), kindZip, 5);
  EXPECT_EQ(exact.table.entryCount, 5);
  EXPECT_FALSE(exact.table.listingTruncated);

  // With capacity 4 the first four are kept in listing order (entries[3] is f3) and the flag is
  // set.
  Listed over = parse(zipListing(members), kindZip, 4);
  EXPECT_EQ(over.table.entryCount, 4);
  EXPECT_TRUE(over.table.listingTruncated);
  EXPECT_EQ(over.table.entries[3].storedName, "f3");
}

TEST(akyListingReader, EmptyArchiveAndUnfinishedListing) {
  // Two rulers with nothing between them still count as a read listing, with no entries.
  Listed empty = parse(zipListing({}), kindZip);
  EXPECT_EQ(empty.outcome, ListingOutcome::read);
  EXPECT_EQ(empty.table.entryCount, 0);
  EXPECT_FALSE(empty.table.listingTruncated);

  // No trailer ruler: the members up to the end are kept.
  Listed unfinished =
      parse(lines({zipTitle, zipRuler, zipMember, zipMember}), kindZip);
  EXPECT_EQ(unfinished.outcome, ListingOutcome::read);
  EXPECT_EQ(unfinished.table.entryCount, 2);
}

TEST(akyListingReader, ReadingAgainReplacesEverything) {
  EntryTable table;
  // This table keeps its default capacity; the second parse must shrink entries, clear the tag and
  // move currentEntry back to 1.
  std::istringstream first(zipListing({zipMember, zipMember, zipMember}));
  parseListing(first, builtInProfiles()[kindZip], kindZip, false, table);
  table.entries[1].tagged = true;
  table.currentEntry = 3;
  std::istringstream second(zipListing({zipMember}));
  parseListing(second, builtInProfiles()[kindZip], kindZip, false, table);
  EXPECT_EQ(table.entryCount, 1);
  EXPECT_EQ(table.entries.size(), 1u);
  EXPECT_FALSE(table.entries[0].tagged);
  EXPECT_EQ(table.currentEntry, 1);
}

TEST(akyListingReader, WithoutAHeaderRulerTheListingIsUnusable) {
  const std::vector<std::string> listings = {
      "",
      lines({"PKZIP: error reading archive", "not a zip file"}),
      // The ruler as the very last line is no header either.
      lines({zipTitle, zipRuler}),
      lines({zipTitle, zipRuler})
          .substr(0, zipTitle.size() + 1 + zipRuler.size()),
      // A ruler of another kind.
      lines({lzhTitle, lzhRuler, lzhMember, lzhRuler}),
  };
  for (const std::string& text : listings) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse(text, kindZip).outcome, ListingOutcome::noHeader);
  }
}

TEST(akyListingReader, NoHeaderIsDecompressErrorOnlyForExe) {
  // Only a final ".exe", in any letter case, gives cannotDecompress; ".exe" before another
  // extension or in a folder name does not.
  EXPECT_EQ(noHeaderError("/w/setup.exe"), FatalError::cannotDecompress);
  EXPECT_EQ(noHeaderError("/w/SETUP.EXE"), FatalError::cannotDecompress);
  EXPECT_EQ(noHeaderError("/w/Setup.eXe"), FatalError::cannotDecompress);
  EXPECT_EQ(noHeaderError("/w/foo.zip"), FatalError::listingNotUnderstood);
  EXPECT_EQ(noHeaderError("/w/foo.exe.zip"), FatalError::listingNotUnderstood);
  EXPECT_EQ(noHeaderError("/w.exe/foo"), FatalError::listingNotUnderstood);
}

TEST(akyListingReader, DirStyleName) {
  // The name part is filled to nine characters and the extension follows, 12 in all; blanks around
  // the text are dropped, and the split is at the first dot ("a.b.c"). "toolongname" already takes
  // 11 characters, so "x" follows with no blank.
  EXPECT_EQ(dirStyleName("read.me"), "read     me ");
  EXPECT_EQ(dirStyleName("filename.ext"), "filename ext");
  EXPECT_EQ(dirStyleName("  noext  "), "noext       ");
  EXPECT_EQ(dirStyleName("a.b.c"), "a        b.c");
  EXPECT_EQ(dirStyleName("toolongname.x"), "toolongnamex");
}

}  // namespace
