/*
 * Tests the fatal messages, the status box's place, colours and removal, shortenInMiddle, the
 * message box's tone and key, and that fatalError and finish exit with their codes after their
 * cleanup. Tests with a screen run on the AkyOnScreen fixture, whose state, memory backend and
 * root_ they use; the fatal-error test swaps in a backend of its own and restores the order of
 * console shutdown itself.
 */
#include "archive_viewer/messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "archive_viewer/aky_testing.h"
#include "archive_viewer/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class akyMessages : public AkyOnScreen {};

// Kind ARJ supplies "ARJ.EXE" as the archiver's name; drive E has no root here, so its label is
// used, while drive C gives root_ with the template.
TEST_F(akyMessages, FatalMessages) {
  state.programName = "AKY";
  state.context.archivePath = "/w/foo.exe";
  state.context.kind = kindArj;
  state.currentExtension = ".arc";
  state.settings.tempDrive = 'E';
  using enum FatalError;
  const std::vector<std::pair<FatalError, std::string>> cases = {
      {archiveNotFound, "Unable to find /w/foo.exe"},
      {archiverNotRun, "Unable to execute ARJ.EXE"},
      {cannotDecompress, "Unable to decompress /w/foo.exe"},
      {noMemoryForScreen, "Insufficient memory available"},
      {notConfigured, "AKY must be configured before use"},
      {noMemoryForTable, "Insufficient memory available"},
      {listingNotUnderstood, "Unable to interpret output of ARJ.EXE"},
      {tempDirNotMade, "Unable to make E:\\AKY.AKY"},
      {unknownExtension, "Unable to handle files with .arc extension"},
  };
  for (const auto& [error, message] : cases)
    EXPECT_EQ(fatalMessage(state, error), message) << static_cast<int>(error);
  state.settings.tempDrive = 'C';
  EXPECT_EQ(fatalMessage(state, tempDirNotMade),
            "Unable to make " + root_ + "/AKY.XXXXXX");
}

TEST_F(akyMessages, StatusBoxCentredAndRemoved) {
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
  // Column 35 is the padding between frame and text, column 36 the text, and row 11 the frame.
  EXPECT_EQ(cellAt(12, 35).attr, colourPalette()[14]);
  EXPECT_EQ(cellAt(11, 34).attr, colourPalette()[5]);  // the frame

  showStatus(state, "Another text");  // replaces the first box
  // Twelve characters: left is 40 - 6 - 3 = 31, so the text starts at 34.
  EXPECT_EQ(readAt(12, 12, 40 - 6 - 3 + 3), "Another text");
  showStatus(state, "");
  for (int i = 0; i < 25 * 80; ++i)
    ASSERT_EQ(cellAt(i / 80 + 1, i % 80 + 1), before[i]) << i;
}

TEST(akyShortenInMiddle, KeepsTheWordsAndTheEndOfThePath) {
  struct Case {
    const char* text;
    int width;
    const char* shown;
  } cases[] = {
      {"Unable to find /home/u/x.zip", 40, "Unable to find /home/u/x.zip"},
      {"Unable to find /home/user/a-rather-long-directory-name/sub/"
       "missing.zip",
       40, "Unable to find /home/.../sub/missing.zip"},
      {"Unable to find /home/user/a-rather-long-directory-name/sub/"
       "missing.zip",
       39, "Unable to find /home/.../missing.zip"},
      {"Cannot create /srv/work/deep/folder/b.txt: Permission denied", 50,
       "Cannot create /srv/.../b.txt: Permission denied"},
      {"/home/user/.config/aky/settings/AKY.INI", 30,
       "/home/.../aky/settings/AKY.INI"},
      // No path, or one whose end alone is too long: the middle goes.
      {"Unable to decompress a-very-long-name-without-any-folder.exe", 30,
       "Unable to deco...ny-folder.exe"},
      {"Unable to find /a-long-folder-name/another-very-long-file-name.zip", 30,
       "Unable to find...file-name.zip"},
      // A first folder too long to keep goes with the middle.
      {"Unable to find /a-long-first-folder/sub/file.zip", 40,
       "Unable to find /.../sub/file.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string shown = shortenInMiddle(c.text, c.width);
    EXPECT_EQ(shown, c.shown);
    // Whatever the case, the result never exceeds width.
    EXPECT_LE(shown.size(), static_cast<size_t>(c.width));
  }
}

TEST_F(akyMessages, StatusTextWiderThanTheScreenKeepsItsWordsAndFileName) {
  const std::string path = "/srv/" + std::string(100, 'd') + "/sub/archive.zip";
  // The text is far wider than the 72 columns allowed on 80, so the path's middle must go.
  showStatus(state, "Unable to find " + path);
  EXPECT_GE(state.statusLeft, 1);
  EXPECT_LE(state.statusRight + 2, 80);
  const std::string shown = "Unable to find /srv/.../sub/archive.zip";
  EXPECT_EQ(readAt(static_cast<int>(shown.size()), 12, state.statusLeft + 3),
            shown);
  showStatus(state, "");
}

TEST_F(akyMessages, MessageRingsWaitsForAKeyAndGoes) {
  backend.pushChar('x');
  backend.pushChar('y');
  showMessage(state, "Something failed");
  // Exactly one tone; one of the two queued keys is consumed and the other left.
  EXPECT_EQ(backend.tones, (std::vector<std::pair<int, int>>{{220, 100}}));
  EXPECT_EQ(backend.keys.size(), 1u);
  EXPECT_FALSE(state.statusSave.has_value());
  // The box's text cells are blank again once the key is read.
  EXPECT_EQ(readAt(16, 12, 35), std::string(16, ' '));
}

// The box of a fatal error goes with the alternate screen, so its text is
// written to standard error as well, once the terminal is the shell's again.
TEST_F(akyMessages, AFatalErrorReachesStandardErrorAfterTheTerminalIsBack) {
  struct MarkingBackend : MemoryBackend {
    using MemoryBackend::MemoryBackend;
    // The marker on standard error records when the terminal is given back, so the expected output
    // proves the message comes after it.
    void suspend() override {
      std::fputs("[terminal restored]\n", stderr);
      MemoryBackend::suspend();
    }
  };
  // The fixture's console is replaced by the marking one.
  shutdownConsole();
  MarkingBackend marking(25, 80);
  initConsole(marking);
  marking.pushChar('x');
  state.programName = "AKY";
  state.context.archivePath = "/w/missing.zip";
  ASSERT_TRUE(ensureTempDir(state));
  const std::string dir = state.tempDir;
  // The pattern is anchored at "$", so nothing may follow the message.
  EXPECT_EXIT(fatalError(state, FatalError::archiveNotFound),
              testing::ExitedWithCode(255),
              "\\[terminal restored\\]\n"
              "aky: Unable to find /w/missing.zip\n$");
  // The console must stop using marking before the local object is destroyed.
  shutdownConsole();  // before the backend goes
  removeTempDir(state);
}

TEST_F(akyMessages, FinishRemovesTheTemporaryDirectory) {
  ASSERT_TRUE(ensureTempDir(state));
  // A file inside makes the directory non-empty, so finish must remove its contents too.
  std::ofstream(state.tempDir + "/AKY.TMP") << "x";
  const std::string dir = state.tempDir;
  // The empty pattern matches any output; only the exit code and the missing directory are
  // checked.
  EXPECT_EXIT(finish(state, 0), testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
