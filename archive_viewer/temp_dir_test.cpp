/*
 * Exercises the temporary directory against the real file system. The tests cover its private mode
 * and its fresh name per run, removal that spares link targets outside it, and the fatal exit when
 * no root can be used. They also cover the check against the drive set now, the file and folder
 * helpers, and removal on SIGTERM or SIGHUP. The fixture tests use its state and root_, and the
 * default drive's directory is made under root_.
 */
#include "archive_viewer/temp_dir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "archive_viewer/aky_testing.h"
#include "archive_viewer/messages.h"

namespace {

namespace fs = std::filesystem;

class akyTempDir : public AkyOnScreen {};

// What start-up does with the temporary directory.
void makeOrEnd(AkyState& state) {
  // fatalError ends the process; the exit tests below expect code 255.
  if (!ensureTempDir(state)) fatalError(state, FatalError::tempDirNotMade);
}

TEST_F(akyTempDir, TemporaryDirectoryIsPrivateAndFresh) {
  ASSERT_TRUE(ensureTempDir(state));
  ASSERT_FALSE(state.tempDir.empty());
  // rfind at position 0 is a prefix test: the name must start with root_ followed by "/AKY.".
  EXPECT_EQ(state.tempDir.rfind(root_ + "/AKY.", 0), 0u) << state.tempDir;
  struct stat st;
  ASSERT_EQ(lstat(state.tempDir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Only the owner may read, write or enter the directory, as mkdtemp sets it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::string first = state.tempDir;
  ASSERT_TRUE(ensureTempDir(state));
  EXPECT_EQ(state.tempDir, first);  // an existing one is kept

  // A second run gets a directory of its own.
  AkyState other;
  ASSERT_TRUE(ensureTempDir(other));
  EXPECT_NE(other.tempDir, first);
  removeTempDir(other);
  removeTempDir(state);
  EXPECT_FALSE(fs::exists(first));
}

TEST_F(akyTempDir, RemovalNeverFollowsALinkOut) {
  const std::string outside = root_ + "/outside";
  fs::create_directory(outside);
  std::ofstream(outside + "/precious") << "keep";
  ASSERT_TRUE(ensureTempDir(state));
  const std::string dir = state.tempDir;
  std::ofstream(dir + "/AKY.TMP") << "x";
  std::ofstream(dir + "/.hidden") << "x";
  fs::create_directories(dir + "/sub/deeper");
  std::ofstream(dir + "/sub/deeper/file") << "x";
  // Links to a directory and to a file, at the top and one level down, all point at outside.
  // Removal must delete the links without touching their targets.
  fs::create_directory_symlink(outside, dir + "/linkdir");
  fs::create_symlink(outside + "/precious", dir + "/linkfile");
  fs::create_directory_symlink(outside, dir + "/sub/link");

  removeTempDir(state);
  EXPECT_EQ(state.tempDir, "");
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(fs::exists(outside + "/precious"));
}

TEST_F(akyTempDir, TemporaryDirectoryThatBecameALinkIsNotEntered) {
  const std::string outside = root_ + "/outside";
  fs::create_directory(outside);
  std::ofstream(outside + "/precious") << "keep";
  // tempDir is itself a link here, as if it had been swapped after it was made. removeTempDir must
  // not empty what the link points to.
  state.tempDir = root_ + "/AKY.link";
  fs::create_directory_symlink(outside, state.tempDir);
  removeTempDir(state);
  EXPECT_TRUE(fs::exists(outside + "/precious"));
}

TEST(akyTempRoot, DrivesStandForDirectories) {
  setenv("KV_DRIVE_Q", "/srv/q", 1);
  unsetenv("KV_DRIVE_R");
  EXPECT_EQ(tempRootOf('Q'), "/srv/q");
  EXPECT_EQ(tempRootOf('R'), "");
  unsetenv("KV_DRIVE_Q");
}

TEST_F(akyTempDir, UnusableTemporaryRootIsFatal8) {
  state.settings.tempDrive = 'R';
  unsetenv("KV_DRIVE_R");
  // Without the console the message goes to standard error.
  shutdownConsole();
  // With no KV_DRIVE_R the root is empty, and the message names the drive's label. Backslashes are
  // doubled for the regex.
  EXPECT_EXIT(makeOrEnd(state), testing::ExitedWithCode(255),
              "Unable to make R:\\\\AKY\\.AKY");

  const std::string file = root_ + "/plainfile";
  std::ofstream(file) << "x";
  // A plain file as root lets the root lookup succeed but makes mkdtemp fail, so the message shows
  // the pattern path.
  setenv("KV_DRIVE_R", file.c_str(), 1);
  EXPECT_EXIT(makeOrEnd(state), testing::ExitedWithCode(255),
              "Unable to make .*/plainfile/AKY\\.XXXXXX");
  unsetenv("KV_DRIVE_R");
}

// A drive changed on the setup screen at level 2 leaves the directory where
// it was until level 2 is left; this tells when it must move.
TEST_F(akyTempDir, OnTheCurrentDriveOnlyUnderThatDrivesRoot) {
  EXPECT_FALSE(tempDirOnCurrentDrive(state));  // none made yet
  ASSERT_TRUE(ensureTempDir(state));
  EXPECT_TRUE(tempDirOnCurrentDrive(state));
  const std::string other = root_ + "/other";
  fs::create_directory(other);
  EnvironmentVariable driveD("KV_DRIVE_D", other);
  state.settings.tempDrive = 'D';
  EXPECT_FALSE(tempDirOnCurrentDrive(state));
  state.settings.tempDrive = 'E';  // a drive that does not exist
  EXPECT_FALSE(tempDirOnCurrentDrive(state));
  // Back on C, the directory made at the start lies under that drive's root again.
  state.settings.tempDrive = 'C';
  EXPECT_TRUE(tempDirOnCurrentDrive(state));
  removeTempDir(state);
}

TEST_F(akyTempDir, FilesAndTheFoldersOfACopy) {
  ASSERT_TRUE(ensureTempDir(state));
  const std::string dir = state.tempDir;
  std::ofstream(dir + "/AKY.TMP") << "x";
  std::ofstream(dir + "/inner.zip") << "x";
  deleteTempFile(state, "AKY.TMP");
  deleteTempFile(state, dir + "/inner.zip");
  deleteTempFile(state, "missing");
  EXPECT_FALSE(fs::exists(dir + "/AKY.TMP"));
  EXPECT_FALSE(fs::exists(dir + "/inner.zip"));

  EXPECT_EQ(makeTempFolders(state, {"a", "b"}), dir + "/a/b");
  EXPECT_EQ(makeTempFolders(state, {"a", "b"}), dir + "/a/b");  // already
  std::ofstream(dir + "/plain") << "x";
  // mkdir of plain/c fails because plain is a file, so the call returns empty.
  EXPECT_EQ(makeTempFolders(state, {"plain", "c"}), "");
  EXPECT_EQ(makeTempFolders(state, {"plain"}), "");
  fs::create_directories(dir + "/a/keep");
  std::ofstream(dir + "/a/b/inner.zip") << "x";
  deleteTempCopy(state, dir + "/a/b/inner.zip");
  EXPECT_FALSE(fs::exists(dir + "/a/b"));
  EXPECT_TRUE(fs::exists(dir + "/a/keep"));  // a folder not empty stays
  EXPECT_TRUE(fs::exists(dir));
  // Only the last component of the stored name is kept.
  EXPECT_EQ(tempCopyPath(state, "docs/inner.zip"), dir + "/inner.zip");
}

// Whichever way the directory was made, first or again after it was
// removed (as the setup screen does), a SIGTERM or SIGHUP takes it along.
TEST_F(akyTempDir, EveryDirectoryMadeGoesWithATerminatingSignal) {
  for (int signal : {SIGTERM, SIGHUP}) {
    for (bool again : {false, true}) {
      SCOPED_TRACE(std::to_string(signal) + (again ? " made again" : ""));
      std::string made;
      // EXPECT_EXIT runs the block in a child process, so the path the child made is passed back
      // through the file root_/made.
      EXPECT_EXIT(
          {
            ensureTempDir(state);
            if (again) {
              // Removing the directory and making it again exercises the withdrawal and the fresh
              // registration in ensureTempDir.
              removeTempDir(state);
              ensureTempDir(state);
            }
            std::ofstream(state.tempDir + "/AKY.TMP") << "x";
            std::ofstream(root_ + "/made") << state.tempDir;
            raise(signal);
          },
          testing::KilledBySignal(signal), "");
      std::ifstream(root_ + "/made") >> made;
      ASSERT_FALSE(made.empty());
      // The parent checks that the child's directory is gone after the signal killed the child.
      EXPECT_FALSE(fs::exists(made));
      EXPECT_FALSE(fs::exists(made + "/AKY.TMP"));
    }
  }
}

}  // namespace
