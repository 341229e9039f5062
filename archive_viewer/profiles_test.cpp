#include "archive_viewer/profiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_viewer/aky_state.h"

namespace {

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

}  // namespace
