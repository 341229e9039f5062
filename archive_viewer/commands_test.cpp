/*
 * Checks the argument vectors the command builders give for each kind under the built-in profiles,
 * and that the child screen is blanked and restored. The akyCommands fixture gives every kind a
 * folder, Lzh's being "&" so its programs resolve into the home directory, and use() sets the kind
 * and archive path before each call. The child-screen tests run on AkyOnScreen's 25 x 80 memory
 * screen.
 */
#include "archive_viewer/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_viewer/aky_testing.h"
#include "archive_viewer/profiles.h"

namespace {

using Args = std::vector<std::string>;

TEST(akyHome, ExpandHome) {
  AkyState state;
  state.homeDir = "/opt/aky/";
  EXPECT_EQ(expandHome(state, "&"), "/opt/aky/");
  EXPECT_EQ(expandHome(state, "&LVX.EXE"), "/opt/aky/LVX.EXE");
  EXPECT_EQ(expandHome(state, "/usr/bin/lvx"), "/usr/bin/lvx");
  // Only a leading "&" counts; one anywhere else is left alone.
  EXPECT_EQ(expandHome(state, "x&"), "x&");
  // A 200-character folder passes through unchanged, as expandHome puts no limit on length.
  const std::string longPath = "/" + std::string(200, 'd') + "/lvx";
  EXPECT_EQ(expandHome(state, longPath), longPath);
}

// A state with every program directory given, listing /w/foo.KIND.
class akyCommands : public testing::Test {
 protected:
  void SetUp() override {
    state.profiles = builtInProfiles();
    state.homeDir = "/opt/aky/";
    // Index 0 is unused, so the four folders are Zip, Lzh, Arj and Pak in that order.
    state.settings.programDir = {"", "/util/", "&", "/util/", "/util/"};
    state.settings.viewerPath = "&LVX.EXE";
    state.tempDir = "/tmp/AKY.abc123";
    state.startDir = "/home/u/work/";
  }
  void use(ArchiveKind kind, const std::string& path) {
    state.context.kind = kind;
    state.context.archivePath = path;
  }
  AkyState state;
};

TEST_F(akyCommands, ProgramPathUsesTheKindsDirectory) {
  EXPECT_EQ(programPath(state, kindZip, false), "/util/PKZIP.EXE");
  EXPECT_EQ(programPath(state, kindZip, true), "/util/PKUNZIP.EXE");
  // Lzh's folder "&" resolves to homeDir, giving "/opt/aky/LHA.EXE".
  EXPECT_EQ(programPath(state, kindLzh, true), "/opt/aky/LHA.EXE");
  EXPECT_EQ(programPath(state, kindPak, false), "/util/PAK.EXE");
}

TEST_F(akyCommands, ListCommands) {
  const std::vector<std::pair<ArchiveKind, Args>> cases = {
      {kindZip, {"/util/PKZIP.EXE", "-vbn", "/w/a"}},
      {kindLzh, {"/opt/aky/LHA.EXE", "l", "/w/a"}},
      {kindArj, {"/util/ARJ.EXE", "l", "/w/a"}},
      {kindPak, {"/util/PAK.EXE", "l", "/w/a"}},
  };
  for (const auto& [kind, args] : cases) {
    use(kind, "/w/a");
    EXPECT_EQ(listCommand(state), args);
  }
}

TEST_F(akyCommands, ExtractCommandsJoinTheTargetByKind) {
  struct Case {
    ArchiveKind kind;
    std::string startDir;
    Args args;
  };
  // Zip's " " separator drops the trailing slash and passes directory and member apart, Lzh and
  // Arj keep the slash with the member as its own argument, and Pak joins both into one path and
  // adds its extract suffix "/WA".
  const std::vector<Case> cases = {
      {kindZip,
       "/home/u/work/",
       {"/util/PKUNZIP.EXE", "-o", "/w/a", "/home/u/work", "read.me"}},
      {kindLzh,
       "/home/u/work/",
       {"/opt/aky/LHA.EXE", "e", "/w/a", "/home/u/work/", "read.me"}},
      {kindArj,
       "/home/u/work/",
       {"/util/ARJ.EXE", "e", "/w/a", "/home/u/work/", "read.me"}},
      {kindPak,
       "/home/u/work/",
       {"/util/PAK.EXE", "e", "/w/a", "/home/u/work/read.me", "/WA"}},
      // The root as start directory: never "//".
      {kindZip, "/", {"/util/PKUNZIP.EXE", "-o", "/w/a", "/", "read.me"}},
      {kindLzh, "/", {"/opt/aky/LHA.EXE", "e", "/w/a", "/", "read.me"}},
      {kindPak, "/", {"/util/PAK.EXE", "e", "/w/a", "/read.me", "/WA"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " in " + c.startDir);
    use(c.kind, "/w/a");
    EXPECT_EQ(extractCommand(state, c.startDir, "read.me"), c.args);
  }
  // The temporary directory has no trailing slash; the extract target gains one,
  // "/tmp/AKY.abc123/".
  use(kindArj, "/w/a");
  EXPECT_EQ(
      extractCommand(state, state.tempDir, "read.me"),
      (Args{"/util/ARJ.EXE", "e", "/w/a", "/tmp/AKY.abc123/", "read.me"}));
}

TEST_F(akyCommands, DeleteUpdateAndViewCommands) {
  use(kindLzh, "/w/a.lzh");
  EXPECT_EQ(deleteCommand(state, "DOCS/READ.ME"),
            (Args{"/opt/aky/LHA.EXE", "d", "/w/a.lzh", "DOCS/READ.ME"}));
  // Though the open archive is Lzh, the update takes the outer kind's maintainer and switch, Zip's
  // "-u".
  state.context.outerKind = kindZip;
  state.context.outerArchivePath = "/w/outer.zip";
  // With innerMember empty no "--member=" argument is added.
  EXPECT_EQ(updateCommand(state, "/tmp/AKY.abc123/inner.lzh"),
            (Args{"/util/PKZIP.EXE", "-u", "/w/outer.zip",
                  "/tmp/AKY.abc123/inner.lzh"}));
  // The member it came from, by its stored name: the copy's path cannot
  // tell "inner.lzh" from "../inner.lzh".
  state.context.innerMember = "../inner.lzh";
  EXPECT_EQ(updateCommand(state, "/tmp/AKY.abc123/inner.lzh"),
            (Args{"/util/PKZIP.EXE", "-u", "/w/outer.zip",
                  "/tmp/AKY.abc123/inner.lzh", "--member=../inner.lzh"}));
  // The viewer is given the temporary copy named by the member's last path part, so "docs/read.me"
  // becomes "/tmp/AKY.abc123/read.me".
  EXPECT_EQ(viewCommand(state, "docs/read.me"),
            (Args{"/opt/aky/LVX.EXE", "/tmp/AKY.abc123/read.me"}));
}

TEST_F(akyCommands, NamesReachTheArchiverAsOneArgumentUnchanged) {
  // Blanks, quotes, shell syntax, a leading dash and bytes that are no
  // UTF-8 are nothing but bytes in one argument.
  const std::vector<std::string> names = {"my file.txt", "it's \"quoted\"",
                                          "$(rm -rf x)`id`;|&", "-rf",
                                          "caf\xE9\xFF.txt"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    use(kindZip, "/w/" + name + ".zip");
    Args list = listCommand(state);
    // The fixed counts show each name stayed one element, and the asserts stop before a shorter
    // vector is indexed.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2], "/w/" + name + ".zip");
    Args extract = extractCommand(state, "/out", name);
    ASSERT_EQ(extract.size(), 5u);
    EXPECT_EQ(extract[4], name);
    Args remove = deleteCommand(state, name);
    ASSERT_EQ(remove.size(), 4u);
    EXPECT_EQ(remove[3], name);
  }
}

class akyChildScreen : public AkyOnScreen {};

TEST_F(akyChildScreen, ChildScreenIsBlankedAndPutBack) {
  // Each row gets its own letter and attribute 0x1E, so the restore can be checked row by row.
  for (int row = 1; row <= 25; ++row)
    writeAt(std::string(80, static_cast<char>('A' + row)), row, 1, 0x1E);
  enterChildScreen(state);
  for (int row = 1; row <= 25; ++row) {
    // Every cell must read as a space; the attribute is checked in the last column here and in the
    // first after leaving.
    ASSERT_EQ(readAt(80, row, 1), std::string(80, ' '));
    ASSERT_EQ(cellAt(row, 80).attr, 0x00);
  }
  leaveChildScreen(state);
  for (int row = 1; row <= 25; ++row) {
    ASSERT_EQ(readAt(80, row, 1),
              std::string(80, static_cast<char>('A' + row)));
    ASSERT_EQ(cellAt(row, 1).attr, 0x1E);
  }
}

TEST_F(akyChildScreen, ChildScreenWithoutMemoryIsFatal4) {
  // EXPECT_EXIT runs the block in a child process, so the memory budget of 100 and the shut-down
  // console reach no other test; the expected end is exit code 255 with the "Insufficient memory
  // available" text.
  EXPECT_EXIT(
      {
        setMemoryBudget(100);
        shutdownConsole();
        enterChildScreen(state);
      },
      testing::ExitedWithCode(255), "Insufficient memory available");
}

}  // namespace
