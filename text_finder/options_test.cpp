/*
 * Checks parseFinderCommandLine against a table of argument lists and their expected outcome,
 * directory, mask, upper-cased text and switch flags. It then covers fileExtension, isExcludedType
 * and completePath with direct examples. Each table case gets a fresh temporary directory so that
 * "@" names one that really exists, and the parser always receives "/current", which "." in the
 * expected column stands for. A last test writes a real file to show that a path naming a file is
 * searched alone.
 */
#include "text_finder/options.h"

#include <gtest/gtest.h>

#include "tests/support/temp_tree.h"

namespace {

// Defaults let a usage or error case give only name, args and outcome; the other fields are
// checked only when the outcome is ok.
struct ParseCase {
  const char* name = "";
  std::vector<std::string> args = {};  // "@" stands for an existing directory
  ParseOutcome outcome = ParseOutcome::ok;
  std::string dir = "";  // "." the current directory, "@" the existing one
  std::string mask = "";
  std::string text = "";
  bool subdirs = false;
  bool skipExcluded = true;
};

// Lets gtest show a parameter by its name in failure messages instead of its raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseCommandLine : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLine, Options) {
  const ParseCase& c = GetParam();
  TempDir existing;
  std::vector<std::string> args = c.args;
  for (auto& a : args)
    if (a == "@") a = existing.path();
  // "/current" need not exist: it is used only when searchDir comes out empty.
  ParseResult r = parseFinderCommandLine(args, "/current");
  ASSERT_EQ(r.outcome, c.outcome);
  // A failed parse carries no options worth checking.
  if (c.outcome != ParseOutcome::ok) return;
  std::string dir = c.dir == "."   ? "/current"
                    : c.dir == "@" ? existing.path()
                                   : c.dir;
  EXPECT_EQ(r.options.searchDir, dir);
  EXPECT_EQ(r.options.fileMask, c.mask);
  EXPECT_EQ(r.options.searchText, c.text);
  EXPECT_EQ(r.options.includeSubdirs, c.subdirs);
  EXPECT_EQ(r.options.skipExcludedTypes, c.skipExcluded);
}

// The cases cover each branch of the first-word test. A plain word that is no existing directory
// becomes the text, a word with "/" is a directory even when missing, and a wildcard word splits
// into directory and mask with its case kept. The switch cases show that only the letter after
// each slash counts and that a second unquoted word stops the switches.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLine,
    testing::Values(
        ParseCase{"NoArguments", {}, ParseOutcome::usage},
        ParseCase{"QuestionMark", {"?", "x"}, ParseOutcome::usage},
        ParseCase{"SlashQuestionMark", {"/?"}, ParseOutcome::usage},
        ParseCase{"TextOnly",
                  {"word"},
                  ParseOutcome::ok,
                  ".",
                  "*.*",
                  "WORD",
                  false,
                  true},
        ParseCase{"QuotedWordsJoinedByOneBlank",
                  {"/x/*.TXT", "\"this", "text\"", "/S"},
                  ParseOutcome::ok,
                  "/x/",
                  "*.TXT",
                  "THIS TEXT",
                  true,
                  true},
        ParseCase{"MaskWithoutDirectory",
                  {"*.txt", "w"},
                  ParseOutcome::ok,
                  ".",
                  "*.txt",
                  "W",
                  false,
                  true},
        ParseCase{"MaskKeepsItsCase",
                  {"src/Re?d.*", "w"},
                  ParseOutcome::ok,
                  "src/",
                  "Re?d.*",
                  "W",
                  false,
                  true},
        ParseCase{"SlashMeansDirectory",
                  {"no/such", "w", "/a"},
                  ParseOutcome::ok,
                  "no/such",
                  "*.*",
                  "W",
                  false,
                  false},
        ParseCase{"ExistingDirectory",
                  {"@", "w"},
                  ParseOutcome::ok,
                  "@",
                  "*.*",
                  "W",
                  false,
                  true},
        ParseCase{"MissingDirectoryIsText",
                  {"nosuchdir_tvx", "w"},
                  ParseOutcome::ok,
                  ".",
                  "*.*",
                  "NOSUCHDIR_TVX",
                  false,
                  true},
        ParseCase{"StrayWordEndsSwitches",
                  {"abc", "def", "/S"},
                  ParseOutcome::ok,
                  ".",
                  "*.*",
                  "ABC",
                  false,
                  true},
        ParseCase{"SAIsOnlyS",
                  {"abc", "/SA"},
                  ParseOutcome::ok,
                  ".",
                  "*.*",
                  "ABC",
                  true,
                  true},
        ParseCase{"BothSwitchesJoined",
                  {"abc", "/S/A"},
                  ParseOutcome::ok,
                  ".",
                  "*.*",
                  "ABC",
                  true,
                  false},
        ParseCase{"LowerCaseSwitches",
                  {"abc", "/a", "/s"},
                  ParseOutcome::ok,
                  ".",
                  "*.*",
                  "ABC",
                  true,
                  false},
        ParseCase{"UnknownSwitchIgnored",
                  {"abc", "/X", "/S"},
                  ParseOutcome::ok,
                  ".",
                  "*.*",
                  "ABC",
                  true,
                  true},
        ParseCase{"SwitchesAfterQuotes",
                  {"\"a", "b\"/s"},
                  ParseOutcome::ok,
                  ".",
                  "*.*",
                  "A B",
                  true,
                  true},
        ParseCase{"QuoteInsideWord",
                  {"x\"y z\"", "/S"},
                  ParseOutcome::ok,
                  ".",
                  "*.*",
                  "Y Z",
                  true,
                  true},
        ParseCase{"CodePage437Folded",
                  {"caf\x82"},
                  ParseOutcome::ok,
                  ".",
                  "*.*",
                  "CAF\x90",
                  false,
                  true},
        ParseCase{"MissingClosingQuote",
                  {"\"abc", "def"},
                  ParseOutcome::unableToInterpret},
        ParseCase{"EmptyQuotes", {"\"\""}, ParseOutcome::noText},
        ParseCase{"MaskWithoutText", {"*.TXT"}, ParseOutcome::noText},
        ParseCase{"DirectoryWithoutText", {"@"}, ParseOutcome::noText}),
    [](const testing::TestParamInfo<ParseCase>& info) {
      // The case name becomes the test name, so it must be unique and made of letters, digits and
      // underscores.
      return info.param.name;
    });

TEST(FileExtension, LastDotOfLastComponent) {
  EXPECT_EQ(fileExtension("/a/prog.exe"), "exe");
  EXPECT_EQ(fileExtension("/a/notes.tar.gz"), "gz");
  // The dot in the directory part gives no extension.
  EXPECT_EQ(fileExtension("/a.d/noext"), "");
  EXPECT_EQ(fileExtension("/a/plain"), "");
  EXPECT_EQ(fileExtension("/a/archive.zipx"), "zipx");
}

TEST(IsExcludedType, TheEightTypesInAnyCase) {
  for (const char* e : {"COM", "exe", "Obj", "dll", "ZIP", "lzh", "arc", "ARJ"})
    EXPECT_TRUE(isExcludedType(e)) << e;
  // The empty extension is rejected before the list is searched; "zipx" and "ex" show that only
  // exact extensions match.
  for (const char* e : {"", "PAK", "ME", "zipx", "ex", "txt"})
    EXPECT_FALSE(isExcludedType(e)) << e;
}

TEST(CompletePath, RelativePathsJoinTheCurrentDirectory) {
  EXPECT_EQ(completePath("/abs/f", "/cur"), "/abs/f");
  EXPECT_EQ(completePath("rel/f", "/cur"), "/cur/rel/f");
  // "./f" is joined as it stands, and the trailing slash of "/cur/" is not doubled.
  EXPECT_EQ(completePath("./f", "/cur/"), "/cur/./f");
  EXPECT_EQ(completePath("f", "/"), "/f");
}

}  // namespace

namespace {

// A first argument with "/" that names an existing file (not a directory)
// is that file alone; one that names a directory, or nothing, is still a
// directory.
TEST(ParseCommandLine, PathOfAnExistingFileIsSearchedAlone) {
  // Holds the file for the first case; a directory path and a missing path inside the directory
  // make up the other two.
  TempDir dir;
  std::string file = dir.write("passwd", "root\n");
  struct Case {
    std::string spec;
    std::string singleFile;
    std::string searchDir;
  } cases[] = {
      {file, file, dir.path() + "/"},
      {dir.path(), "", dir.path()},
      {dir.path() + "/missing", "", dir.path() + "/missing"},
  };
  for (const Case& c : cases) {
    // The text and the switch follow the spec in every case, so they must come out the same
    // however the spec is read.
    ParseResult r = parseFinderCommandLine({c.spec, "root", "/S"}, "/current");
    ASSERT_EQ(r.outcome, ParseOutcome::ok) << c.spec;
    // Only the spec naming an existing file sets singleFile; its searchDir is the directory part
    // with a trailing slash.
    EXPECT_EQ(r.options.singleFile, c.singleFile) << c.spec;
    EXPECT_EQ(r.options.searchDir, c.searchDir) << c.spec;
    EXPECT_EQ(r.options.searchText, "ROOT") << c.spec;
    EXPECT_TRUE(r.options.includeSubdirs) << c.spec;
  }
}

}  // namespace
