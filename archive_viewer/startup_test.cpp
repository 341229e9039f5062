#include "archive_viewer/startup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive_viewer/profiles.h"
#include "console/memory_backend.h"
#include "console/screen.h"

namespace {

namespace fs = std::filesystem;

class akyStartup : public testing::Test {
 protected:
  void SetUp() override {
    initConsole(backend);
    std::string dir = "/tmp/aky_startup_XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    root_ = dir;
    const char* old = getenv("TMPDIR");
    oldTmp_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TMPDIR", root_.c_str(), 1);
    state.profiles = builtInProfiles();
  }
  void TearDown() override {
    if (oldTmp_)
      setenv("TMPDIR", oldTmp_->c_str(), 1);
    else
      unsetenv("TMPDIR");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    shutdownConsole();
  }

  MemoryBackend backend{25, 80};
  AkyState state;
  std::string root_;
  std::optional<std::string> oldTmp_;
};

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

TEST(akyArchivePath, MadeAbsoluteWithZipAddedOnlyWithoutAnyDot) {
  struct Case {
    const char* argument;
    const char* path;
  };
  const Case cases[] = {
      {"foo", "/home/u/work/foo.zip"},
      {"FOO", "/home/u/work/FOO.zip"},
      {"foo.lzh", "/home/u/work/foo.lzh"},
      {"../foo", "/home/u/foo"},
      {"sub/./x/../foo.arj", "/home/u/work/sub/foo.arj"},
      {"/a/b/../../../c.pak", "/c.pak"},
      {"/abs//dir/a.zip", "/abs/dir/a.zip"},
      {"-rf", "/home/u/work/-rf.zip"},
      {"my archive's $(x).zip", "/home/u/work/my archive's $(x).zip"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(archivePathOf(c.argument, "/home/u/work/"), c.path) << c.argument;
}

TEST(akyCapacity, EightHundredUnlessMemoryIsShort) {
  EXPECT_EQ(capacityFor(static_cast<std::size_t>(-1)), 800);
  EXPECT_EQ(capacityFor(4096 + 800 * 80), 800);
  EXPECT_EQ(capacityFor(4096 + 800 * 80 - 1), 799);
  EXPECT_EQ(capacityFor(4096 + 80), 1);
  EXPECT_EQ(capacityFor(4096 + 79), 0);
  EXPECT_EQ(capacityFor(100), 0);
}

TEST_F(akyStartup, FatalMessages) {
  state.programName = "AKY";
  state.context.archivePath = "/w/foo.exe";
  state.context.kind = kindArj;
  state.currentExtension = ".arc";
  state.settings.tempDrive = 'E';
  const std::vector<std::pair<int, std::string>> cases = {
      {1, "Unable to find /w/foo.exe"},
      {2, "Unable to execute ARJ.EXE"},
      {3, "Unable to decompress /w/foo.exe"},
      {4, "Insufficient memory available"},
      {5, "AKY must be configured before use"},
      {6, "Insufficient memory available"},
      {7, "Unable to interpret output of ARJ.EXE"},
      {8, "Unable to make E:\\AKY.AKY"},
      {9, "Unable to handle files with .arc extension"},
  };
  for (const auto& [code, message] : cases)
    EXPECT_EQ(fatalMessage(state, code), message) << code;
  state.settings.tempDrive = 'C';
  EXPECT_EQ(fatalMessage(state, 8), "Unable to make " + root_ + "/AKY.XXXXXX");
}

TEST_F(akyStartup, StatusBoxCentredAndRemoved) {
  for (int row = 1; row <= 25; ++row)
    writeAt(std::string(80, static_cast<char>('a' + row % 26)), row, 1, 0x17);
  const std::vector<Cell> before = [] {
    std::vector<Cell> cells;
    for (int i = 0; i < 25 * 80; ++i)
      cells.push_back(cellAt(i / 80 + 1, i % 80 + 1));
    return cells;
  }();

  showStatus(state, "Reading x");  // 9 characters
  EXPECT_EQ(state.statusLeft, 33);
  EXPECT_EQ(state.statusRight, 47);
  EXPECT_EQ(state.statusTop, 11);
  EXPECT_EQ(state.statusBottom, 13);
  EXPECT_EQ(readAt(9, 12, 36), "Reading x");
  EXPECT_EQ(cellAt(12, 36).attr, colourPalette()[7]);
  EXPECT_EQ(cellAt(12, 35).attr, colourPalette()[14]);
  EXPECT_EQ(cellAt(11, 34).attr, colourPalette()[5]);  // the frame

  showStatus(state, "Another text");  // replaces the first box
  EXPECT_EQ(readAt(12, 12, 40 - 6 - 3 + 3), "Another text");
  showStatus(state, "");
  for (int i = 0; i < 25 * 80; ++i)
    ASSERT_EQ(cellAt(i / 80 + 1, i % 80 + 1), before[i]) << i;
}

TEST_F(akyStartup, StatusTextWiderThanTheScreenKeepsItsEnd) {
  const std::string path = "/" + std::string(100, 'd') + "/archive.zip";
  showStatus(state, "Reading " + path);
  EXPECT_GE(state.statusLeft, 1);
  EXPECT_LE(state.statusRight + 2, 80);
  EXPECT_EQ(readAt(2, 12, state.statusLeft + 3), "..");
  EXPECT_EQ(readAt(11, 12, state.statusLeft + 3 + 61), "archive.zip");
  showStatus(state, "");
}

TEST_F(akyStartup, MessageRingsWaitsForAKeyAndGoes) {
  backend.pushChar('x');
  backend.pushChar('y');
  showMessage(state, "Something failed");
  EXPECT_EQ(backend.tones, (std::vector<std::pair<int, int>>{{220, 100}}));
  EXPECT_EQ(backend.keys.size(), 1u);
  EXPECT_FALSE(state.statusSave.has_value());
  EXPECT_EQ(readAt(16, 12, 35), std::string(16, ' '));
}

TEST_F(akyStartup, TemporaryDirectoryIsPrivateAndFresh) {
  ensureTempDir(state);
  ASSERT_FALSE(state.tempDir.empty());
  EXPECT_EQ(state.tempDir.rfind(root_ + "/AKY.", 0), 0u) << state.tempDir;
  struct stat st;
  ASSERT_EQ(lstat(state.tempDir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::string first = state.tempDir;
  ensureTempDir(state);
  EXPECT_EQ(state.tempDir, first);  // an existing one is kept

  // A second run gets a directory of its own.
  AkyState other;
  ensureTempDir(other);
  EXPECT_NE(other.tempDir, first);
  removeTempDir(other);
  removeTempDir(state);
  EXPECT_FALSE(fs::exists(first));
}

TEST_F(akyStartup, RemovalNeverFollowsALinkOut) {
  const std::string outside = root_ + "/outside";
  fs::create_directory(outside);
  std::ofstream(outside + "/precious") << "keep";
  ensureTempDir(state);
  const std::string dir = state.tempDir;
  std::ofstream(dir + "/AKY.TMP") << "x";
  std::ofstream(dir + "/.hidden") << "x";
  fs::create_directories(dir + "/sub/deeper");
  std::ofstream(dir + "/sub/deeper/file") << "x";
  fs::create_directory_symlink(outside, dir + "/linkdir");
  fs::create_symlink(outside + "/precious", dir + "/linkfile");
  fs::create_directory_symlink(outside, dir + "/sub/link");

  removeTempDir(state);
  EXPECT_EQ(state.tempDir, "");
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(fs::exists(outside + "/precious"));
}

TEST_F(akyStartup, TemporaryDirectoryThatBecameALinkIsNotEntered) {
  const std::string outside = root_ + "/outside";
  fs::create_directory(outside);
  std::ofstream(outside + "/precious") << "keep";
  state.tempDir = root_ + "/AKY.link";
  fs::create_directory_symlink(outside, state.tempDir);
  removeTempDir(state);
  EXPECT_TRUE(fs::exists(outside + "/precious"));
}

TEST_F(akyStartup, FinishRemovesTheTemporaryDirectory) {
  ensureTempDir(state);
  std::ofstream(state.tempDir + "/AKY.TMP") << "x";
  const std::string dir = state.tempDir;
  EXPECT_EXIT(finish(state, 0), testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(akyStartup, ChildScreenIsBlankedAndPutBack) {
  for (int row = 1; row <= 25; ++row)
    writeAt(std::string(80, static_cast<char>('A' + row)), row, 1, 0x1E);
  enterChildScreen(state);
  for (int row = 1; row <= 25; ++row) {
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

TEST_F(akyStartup, ChildScreenWithoutMemoryIsFatal4) {
  EXPECT_EXIT(
      {
        setMemoryBudget(100);
        shutdownConsole();
        enterChildScreen(state);
      },
      testing::ExitedWithCode(255), "Insufficient memory available");
}

TEST(akyTempRoot, DrivesStandForDirectories) {
  setenv("KV_DRIVE_Q", "/srv/q", 1);
  unsetenv("KV_DRIVE_R");
  EXPECT_EQ(tempRootOf('Q'), "/srv/q");
  EXPECT_EQ(tempRootOf('R'), "");
  unsetenv("KV_DRIVE_Q");
}

TEST_F(akyStartup, UnusableTemporaryRootIsFatal8) {
  state.settings.tempDrive = 'R';
  unsetenv("KV_DRIVE_R");
  // Without the console the message goes to standard error.
  shutdownConsole();
  EXPECT_EXIT(ensureTempDir(state), testing::ExitedWithCode(255),
              "Unable to make R:\\\\AKY\\.AKY");

  const std::string file = root_ + "/plainfile";
  std::ofstream(file) << "x";
  setenv("KV_DRIVE_R", file.c_str(), 1);
  EXPECT_EXIT(ensureTempDir(state), testing::ExitedWithCode(255),
              "Unable to make .*/plainfile/AKY\\.XXXXXX");
  unsetenv("KV_DRIVE_R");
}

}  // namespace
