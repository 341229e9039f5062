#include "archive_viewer/profiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_viewer/startup.h"

namespace {

using Args = std::vector<std::string>;

TEST(akyProfiles, ExtensionOf) {
  EXPECT_EQ(extensionOf("/work/foo.zip"), "zip");
  EXPECT_EQ(extensionOf("foo.zipped"), "zip");
  EXPECT_EQ(extensionOf("foo.a"), "a");
  EXPECT_EQ(extensionOf("foo."), "");
  EXPECT_EQ(extensionOf("foo"), "");
  EXPECT_EQ(extensionOf("/a.b/foo"), "");
  EXPECT_EQ(extensionOf("/a.b/foo.tar.lzh"), "lzh");
}

TEST(akyProfiles, KindOfByExtension) {
  AkyState state;
  state.profiles = builtInProfiles();
  struct Case {
    const char* path;
    ArchiveKind kind;
    const char* extension;
  };
  const Case cases[] = {
      {"/work/FOO.ZIP", kindZip, ".zip"}, {"foo.Zip", kindZip, ".zip"},
      {"foo.zipped", kindZip, ".zip"},    {"foo.zipx", kindZip, ".zip"},
      {"SETUP.EXE", kindZip, ".exe"},     {"a.lzh", kindLzh, ".lzh"},
      {"/x/A.ARJ", kindArj, ".arj"},      {"b.pak", kindPak, ".pak"},
      {"/x.zip/c.Pak", kindPak, ".pak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(kindOf(state, c.path), c.kind);
    EXPECT_EQ(state.currentExtension, c.extension);
  }
}

TEST(akyProfilesDeathTest, KindOfAnUnknownExtensionIsFatal9) {
  AkyState state;
  state.profiles = builtInProfiles();
  EXPECT_EXIT(kindOf(state, "/w/foo.arc"), testing::ExitedWithCode(255),
              "Unable to handle files with \\.arc extension");
  EXPECT_EXIT(kindOf(state, "/a.b/FOO"), testing::ExitedWithCode(255),
              "Unable to handle files with \\. extension");
}

TEST(akyProfiles, ExpandHome) {
  AkyState state;
  state.homeDir = "/opt/aky/";
  EXPECT_EQ(expandHome(state, "&"), "/opt/aky/");
  EXPECT_EQ(expandHome(state, "&LVX.EXE"), "/opt/aky/LVX.EXE");
  EXPECT_EQ(expandHome(state, "/usr/bin/lvx"), "/usr/bin/lvx");
  EXPECT_EQ(expandHome(state, "x&"), "x&");
  const std::string longPath = "/" + std::string(200, 'd') + "/lvx";
  EXPECT_EQ(expandHome(state, longPath), longPath);
}

// A state with every program directory given, listing /w/foo.KIND.
class akyCommands : public testing::Test {
 protected:
  void SetUp() override {
    state.profiles = builtInProfiles();
    state.homeDir = "/opt/aky/";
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
  use(kindArj, "/w/a");
  EXPECT_EQ(
      extractCommand(state, state.tempDir, "read.me"),
      (Args{"/util/ARJ.EXE", "e", "/w/a", "/tmp/AKY.abc123/", "read.me"}));
}

TEST_F(akyCommands, DeleteUpdateAndViewCommands) {
  use(kindLzh, "/w/a.lzh");
  EXPECT_EQ(deleteCommand(state, "DOCS/READ.ME"),
            (Args{"/opt/aky/LHA.EXE", "d", "/w/a.lzh", "DOCS/READ.ME"}));
  state.context.outerKind = kindZip;
  state.context.outerArchivePath = "/w/outer.zip";
  EXPECT_EQ(updateCommand(state, "/tmp/AKY.abc123/inner.lzh"),
            (Args{"/util/PKZIP.EXE", "-u", "/w/outer.zip",
                  "/tmp/AKY.abc123/inner.lzh"}));
  // The member it came from, by its stored name: the copy's path cannot
  // tell "inner.lzh" from "../inner.lzh".
  state.context.innerMember = "../inner.lzh";
  EXPECT_EQ(updateCommand(state, "/tmp/AKY.abc123/inner.lzh"),
            (Args{"/util/PKZIP.EXE", "-u", "/w/outer.zip",
                  "/tmp/AKY.abc123/inner.lzh", "--member=../inner.lzh"}));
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

}  // namespace
