/*
 * Checks the start-up helpers by their outputs: the usage lines, the name, home and settings paths
 * taken from the executable, the list geometry a host switch sets, the archive path built from an
 * argument, and the entry capacity for a given free block.
 */
#include "archive_viewer/startup.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "archive_viewer/aky_testing.h"

namespace {

// Fixture whose shared set-up comes from AkyOnScreen; it is used only by the host-switch test.
class akyStartup : public AkyOnScreen {};

TEST(akyUsage, FiveLinesNamingTheProgram) {
  EXPECT_EQ(usageLines("AKY"),
            (std::vector<std::string>{
                "Arkly 2.2",
                " PURPOSE \xDA External compressed file viewer for use with "
                "Korvane",
                "  SYNTAX \xDA AKY [PATH]FILE_NAME[.EXT]",
                "   SETUP \xDA To setup Arkly, type AKY /S",
                "    NOTE \xDA The default extension and compression type is "
                ".ZIP"}));
}

TEST(akyProgramPaths, NameHomeAndSettingsFromTheExecutable) {
  AkyState state;
  // The extension is dropped and the name upper-cased, so "aky.bin" gives "AKY". The settings file
  // takes that name plus ".INI" in the executable's folder.
  setProgramPaths(state, "/tmp/aky.bin");
  EXPECT_EQ(state.programName, "AKY");
  EXPECT_EQ(state.homeDir, "/tmp/");
  EXPECT_EQ(state.settingsPath, "/tmp/AKY.INI");
  setProgramPaths(state, "/tmp/Arkly");
  EXPECT_EQ(state.programName, "ARKLY");
}

TEST_F(akyStartup, HostSwitch) {
  struct Case {
    const char* argument;
    bool host;
    int left, rows;
  };
  // Any panel character but 2 gives left column 1, as "/KVx25" shows. Height 24 gives 22 rows,
  // while a missing or unlisted height keeps 23, and lower case is accepted. A non-host argument
  // leaves the defaults of 19, 18 and top row 3.
  const Case cases[] = {
      {"/KV225", true, 41, 23}, {"/KV125", true, 1, 23},
      {"/KVx25", true, 1, 23},  {"/kv224", true, 41, 22},
      {"/KV2", true, 41, 23},   {"/KV2ab", true, 41, 23},
      {"/KV299", true, 41, 23}, {"/KV201", true, 41, 23},
      {"/K", false, 19, 18},    {"/S", false, 19, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    AkyState s;
    EXPECT_EQ(applyHostSwitch(s, c.argument), c.host);
    EXPECT_EQ(s.hostMode, c.host);
    EXPECT_EQ(s.listLeft, c.left);
    EXPECT_EQ(s.listRows, c.rows);
    EXPECT_EQ(s.listTop, c.host ? 1 : 3);
  }
}

// ".zip" is added when the name itself has no dot; a dot in a folder of the
// path is no extension.
TEST(akyArchivePath, MadeAbsoluteWithZipAddedWhenTheNameHasNoDot) {
  struct Case {
    const char* argument;
    const char* path;
  };
  // ".hidden" and "foo." already hold a dot, so nothing is added. ".." past the root stops at "/",
  // and a doubled slash collapses. Names that look like options or shell text pass through
  // unchanged.
  const Case cases[] = {
      {"foo", "/home/u/work/foo.zip"},
      {"FOO", "/home/u/work/FOO.zip"},
      {"foo.lzh", "/home/u/work/foo.lzh"},
      {"../foo", "/home/u/foo.zip"},
      {"../arch/plain", "/home/u/arch/plain.zip"},
      {"a.b/c", "/home/u/work/a.b/c.zip"},
      {"foo.", "/home/u/work/foo."},
      {".hidden", "/home/u/work/.hidden"},
      {"sub/./x/../foo.arj", "/home/u/work/sub/foo.arj"},
      {"/a/b/../../../c.pak", "/c.pak"},
      {"/abs//dir/a.zip", "/abs/dir/a.zip"},
      {"-rf", "/home/u/work/-rf.zip"},
      {"my archive's $(x).zip", "/home/u/work/my archive's $(x).zip"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(archivePathOf(c.argument, "/home/u/work/"), c.path) << c.argument;
}

// Each entry takes 80 bytes beyond a fixed 4096. So 4096 + 800 * 80 gives 800, and one byte short
// of 4096 + 80 gives 0. Any larger block is capped at mostEntries.
TEST(akyCapacity, AMillionUnlessMemoryIsShort) {
  EXPECT_EQ(capacityFor(static_cast<std::size_t>(-1)), mostEntries);
  EXPECT_EQ(capacityFor(4096 + std::size_t{mostEntries} * 80), mostEntries);
  EXPECT_EQ(capacityFor(4096 + std::size_t{mostEntries} * 80 - 1),
            mostEntries - 1);
  EXPECT_EQ(capacityFor(4096 + 800 * 80), 800);
  EXPECT_EQ(capacityFor(4096 + 80), 1);
  EXPECT_EQ(capacityFor(4096 + 79), 0);
  EXPECT_EQ(capacityFor(100), 0);
}

}  // namespace
