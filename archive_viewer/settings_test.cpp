/*
 * Tests the settings functions in a fresh mkdtemp directory per test, with settingsPath set to
 * AKY.INI inside it. Tests write raw bytes with write, call loadSettings, reloadSettings or
 * saveSettings, and check the fields or, through read, the bytes on disk. scribble fills values
 * unlike the defaults first, so a test can tell which fields a load replaced or reset. TearDown
 * restores owner permissions before removing the tree, since one test makes the directory
 * read-only.
 */
#include "archive_viewer/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class akySettings : public testing::Test {
 protected:
  void SetUp() override {
    std::string dir = "/tmp/aky_settings_XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so dir holds the created directory's name afterwards.
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    dir_ = dir;
    state.settingsPath = dir_ + "/AKY.INI";
  }
  void TearDown() override {
    std::error_code ignored;
    // Gives write access back first in case a test left the directory read-only, or remove_all
    // could not empty it.
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }
  void write(const std::string& text) {
    std::ofstream(state.settingsPath, std::ios::binary) << text;
  }
  std::string read() const {
    std::ifstream in(state.settingsPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Settings unlike the defaults, so a test sees what a read replaced.
  void scribble() {
    state.settings.tempDrive = 'Q';
    state.settings.programDir = {"", "q1", "q2", "q3", "q4"};
    state.settings.viewerPath = "qv";
  }

  std::string dir_;
  AkyState state;
};

TEST_F(akySettings, DefaultsWrittenAndReadBack) {
  applyDefaultSettings(state);
  ASSERT_TRUE(saveSettings(state));
  // The first line, one "&" line per kind, then the viewer, each ended by CRLF.
  EXPECT_EQ(read(),
            "\x01"
            "C\r\n&\r\n&\r\n&\r\n&\r\n&LVX.EXE\r\n");
  scribble();
  ASSERT_TRUE(reloadSettings(state));
  EXPECT_TRUE(state.settingsValid);
  EXPECT_EQ(state.settings.tempDrive, 'C');
  for (int k = 1; k <= kindCount; ++k)
    EXPECT_EQ(state.settings.programDir[k], "&");
  EXPECT_EQ(state.settings.viewerPath, "&LVX.EXE");
}

TEST_F(akySettings, ReadsEitherLineEnd) {
  // Mixes bare LF and CRLF and leaves out the final line end; the lower-case drive letter is
  // upper-cased on load.
  write(
      "\x01"
      "d\n/usr/lib/zip/\n&\r\n/arj/\n/pak/\n/usr/bin/lvx");
  scribble();
  ASSERT_TRUE(loadSettings(state));
  EXPECT_EQ(state.settings.tempDrive, 'D');
  EXPECT_EQ(state.settings.programDir[1], "/usr/lib/zip/");
  EXPECT_EQ(state.settings.programDir[2], "&");
  EXPECT_EQ(state.settings.programDir[4], "/pak/");
  EXPECT_EQ(state.settings.viewerPath, "/usr/bin/lvx");
}

TEST_F(akySettings, FirstLineOnlyItsSecondCharacterCounts) {
  // The first character is ignored, so "XD" gives drive D.
  write("XD\r\n&\r\n&\r\n&\r\n&\r\n&LVX.EXE\r\n");
  ASSERT_TRUE(loadSettings(state));
  EXPECT_EQ(state.settings.tempDrive, 'D');

  // A one-byte first line leaves no second character, so the load fails and reloadSettings falls
  // back to the defaults.
  write("\x01\r\n&\r\n&\r\n&\r\n&\r\n&LVX.EXE\r\n");
  scribble();
  EXPECT_FALSE(reloadSettings(state));
  EXPECT_FALSE(state.settingsValid);
  EXPECT_EQ(state.settings.tempDrive, 'C');
  EXPECT_EQ(state.settings.viewerPath, "&LVX.EXE");
}

TEST_F(akySettings, LongDirectoryLineIsCutAndTheNextLineStillRead) {
  // Sixty characters after the slash: the line is cut to 48 and the rest skipped up to its line
  // end, so the next line still lands in programDir[2].
  const std::string sixty(60, 'd');
  write(
      "\x01"
      "C\r\n/" +
      sixty + "\r\n/lha/\r\n&\r\n&\r\n&LVX.EXE\r\n");
  ASSERT_TRUE(loadSettings(state));
  EXPECT_EQ(state.settings.programDir[1], ("/" + sixty).substr(0, 48));
  EXPECT_EQ(state.settings.programDir[2], "/lha/");
  EXPECT_EQ(state.settings.viewerPath, "&LVX.EXE");
}

TEST_F(akySettings, ExactlyFullLineKeepsItsCarriageReturnOut) {
  // Exactly 48 characters: with its '\r' it fits the extra slot readLine keeps, so the '\r' is
  // dropped and nothing is lost.
  const std::string full = "/" + std::string(47, 'f');
  write(
      "\x01"
      "C\r\n" +
      full + "\r\n&\r\n&\r\n&\r\n&LVX.EXE\r\n");
  ASSERT_TRUE(loadSettings(state));
  EXPECT_EQ(state.settings.programDir[1], full);
}

TEST_F(akySettings, FewerThanSixLinesLeaveTheRestEmpty) {
  // The missing lines reach end of file, which is not a failure, so they become empty strings
  // rather than keeping scribble's values.
  write(
      "\x01"
      "E\r\n/zip/\r\n");
  scribble();
  ASSERT_TRUE(loadSettings(state));
  EXPECT_EQ(state.settings.tempDrive, 'E');
  EXPECT_EQ(state.settings.programDir[1], "/zip/");
  EXPECT_EQ(state.settings.programDir[2], "");
  EXPECT_EQ(state.settings.programDir[4], "");
  EXPECT_EQ(state.settings.viewerPath, "");
}

TEST_F(akySettings, UnusableFilesFallBackToTheDefaults) {
  const std::string path = state.settingsPath;
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  // A missing file, an empty one and a directory each make loadSettings fail, so the defaults
  // replace the scribbled values.
  const Case cases[] = {
      {"missing", [] {}},
      {"empty", [&] { write(""); }},
      {"a directory", [&] { fs::create_directory(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove_all(path, ignored);
    c.make();
    scribble();
    EXPECT_FALSE(reloadSettings(state));
    EXPECT_EQ(state.settings.tempDrive, 'C');
    EXPECT_EQ(state.settings.programDir[3], "&");
  }
}

TEST_F(akySettings, BinaryAndHugeFilesReadWithoutHarm) {
  std::string binary;
  // 4096 bytes cycling through every byte value; whatever the load returns, the line limits must
  // hold.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>(i * 37 % 256);
  write(binary);
  loadSettings(state);  // whatever it holds, it is read within its limits
  EXPECT_LE(state.settings.programDir[1].size(), 48u);
  EXPECT_LE(state.settings.viewerPath.size(), 255u);

  // An 8 MiB line is read through to its end, but only 48 characters of it are stored.
  write(
      "\x01"
      "C\r\n" +
      std::string(8 << 20, 'x') + "\r\n/lha/\r\n");
  ASSERT_TRUE(loadSettings(state));
  EXPECT_EQ(state.settings.programDir[1], std::string(48, 'x'));
  EXPECT_EQ(state.settings.programDir[2], "/lha/");
}

TEST_F(akySettings, SavingIntoADirectoryOrUnwritablePlaceFails) {
  // With a directory at the settings path, renaming the temporary file over it fails and the
  // directory stays.
  fs::create_directory(state.settingsPath);
  EXPECT_FALSE(saveSettings(state));
  EXPECT_TRUE(fs::is_directory(state.settingsPath));

  // Skipped for root, which can write into the read-only directory.
  if (geteuid() != 0) {
    fs::remove(state.settingsPath);
    write(
        "\x01"
        "D\r\n");
    // Read and search only, so the temporary file cannot be created and the old file must survive.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(saveSettings(state));
    fs::permissions(dir_, fs::perms::owner_all);
    EXPECT_EQ(read(),
              "\x01"
              "D\r\n");  // the old file is untouched
  }
}

TEST_F(akySettings, PlaceBesideTheProgramOrInTheConfigDirectory) {
  EXPECT_EQ(settingsPathFor(dir_ + "/", "AKY"), dir_ + "/AKY.INI");

  // Saved and restored so later tests see the environment as before.
  const char* oldConfig = getenv("XDG_CONFIG_HOME");
  const std::string saved = oldConfig ? oldConfig : "";
  setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
  // A program directory we cannot write to (here one that does not exist).
  const std::string closed = dir_ + "/nothere/";
  // The missing directory fails access with W_OK, so the file moves under XDG_CONFIG_HOME plus
  // "aky/".
  EXPECT_EQ(settingsPathFor(closed, "AKY"), dir_ + "/config/aky/AKY.INI");

  // Saving there makes the directory.
  state.settingsPath = settingsPathFor(closed, "AKY");
  applyDefaultSettings(state);
  // saveSettings creates config/aky on the way.
  EXPECT_TRUE(saveSettings(state));
  EXPECT_TRUE(fs::is_regular_file(dir_ + "/config/aky/AKY.INI"));
  if (oldConfig)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
