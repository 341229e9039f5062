/*
 * Tests for the one-line field editor and the setup screen, run against an in-memory console whose
 * key script and recorded tones stand in for the keyboard and speaker. akyConsole installs a fresh
 * 25×80 backend for each test and drives editField key by key. akySetup adds a scratch tree of
 * home, program and drive directories, then runs setupScreen with scripted keys and checks the
 * settings, the beeps and the saved file. Where a test must look at the screen mid-edit, it lets
 * the script run dry: the next key read throws KeyScriptExhausted and leaves the screen as it was
 * drawn.
 */
#include "archive_viewer/setup_screen.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive_viewer/profiles.h"
#include "archive_viewer/settings.h"
#include "archive_viewer/temp_dir.h"
#include "console/memory_backend.h"
#include "console/screen.h"
#include "console/strings.h"

namespace {

namespace fs = std::filesystem;

// A key given as its key code: extended keys are scan codes with 0x80.
void push(MemoryBackend& backend, KeyCode code) {
  // Codes of 0x80 and above go in as scan codes with the top bit dropped, the reverse of keyOfCode
  // in the setup screen; smaller codes go in as characters.
  if (code >= 0x80)
    backend.pushScan(static_cast<uint8_t>(code & 0x7F));
  else
    backend.pushChar(code);
}

// Each test gets a new 25-row, 80-column backend, installed as the console before the test body
// and shut down after it, and a default AkyState.
class akyConsole : public testing::Test {
 protected:
  void SetUp() override { initConsole(backend); }
  void TearDown() override { shutdownConsole(); }

  // Keys are queued in the order given; each readKeyCode takes the next one.
  void keys(std::initializer_list<KeyCode> codes) {
    for (KeyCode code : codes) push(backend, code);
  }
  // readAt takes the count first; this helper takes row and column first, like cellAt.
  std::string text(int row, int column, int count) {
    return readAt(count, row, column);
  }
  // Only 900 Hz tones are counted, the ones the tests treat as error beeps, so the 220 Hz warning
  // of a failed save is never counted as a beep.
  int beeps() const {
    int n = 0;
    for (auto [frequency, ms] : backend.tones) n += frequency == 900 ? 1 : 0;
    return n;
  }

  MemoryBackend backend{25, 80};
  AkyState state;
};

// One editField run: text is the field's starting text, keys is the whole script, result and key
// are the expected text and ending key, and cancelled is whether the edit was cancelled.
struct EditCase {
  const char* name;
  std::string text;
  int width;
  std::vector<KeyCode> keys;
  std::string result;
  KeyCode key;
  bool cancelled = false;
};

// The expected key is the upper-cased code, so the one-character case ends on 'D' while its text
// keeps the typed 'd'. '~' (0x7E) lies outside the 0x20..0x7D range that empties a fresh field, so
// it is inserted at cursor 0, giving "~ab". F1 leaves the field fresh, so the 'x' after it still
// replaces the text. The first Esc restores the text and the fresh state, and a second Esc on
// unchanged text cancels.
TEST_F(akyConsole, EditFieldKeyByKey) {
  const KeyCode right = Key::Right, left = Key::Left;
  const std::vector<EditCase> cases = {
      {"first character replaces",
       "abc",
       10,
       {'x', Key::Enter},
       "x",
       Key::Enter},
      {"typed as is, compared upper-cased",
       "",
       10,
       {'a', 'B', Key::Enter},
       "aB",
       Key::Enter},
      {"a move keeps the text",
       "abc",
       10,
       {right, 'x', Key::Enter},
       "axbc",
       Key::Enter},
      {"backspace at the end",
       "abc",
       10,
       {Key::End, Key::Backspace, Key::Tab},
       "ab",
       Key::Tab},
      {"backspace at the start",
       "abc",
       10,
       {right, left, Key::Backspace, Key::Down},
       "abc",
       Key::Down},
      {"del under the cursor",
       "abc",
       10,
       {right, Key::Home, Key::Del, Key::Up},
       "bc",
       Key::Up},
      {"del on a fresh field empties it",
       "abc",
       10,
       {Key::Del, Key::Enter},
       "",
       Key::Enter},
      {"ctrl-end cuts the rest",
       "abcdef",
       10,
       {right, right, Key::CtrlEnd, Key::F2},
       "ab",
       Key::F2},
      {"left stops at the start",
       "abc",
       10,
       {left, left, 'x', Key::F3},
       "xabc",
       Key::F3},
      {"right stops after the end",
       "ab",
       10,
       {right, right, right, right, 'x', Key::ShiftTab},
       "abx",
       Key::ShiftTab},
      {"full field takes no more",
       "",
       3,
       {'a', 'b', 'c', 'd', Key::Enter},
       "abc",
       Key::Enter},
      {"one-character field ends on a character", "C", 1, {'d'}, "d", 'D'},
      {"tilde does not empty a fresh field",
       "ab",
       10,
       {'~', Key::Enter},
       "~ab",
       Key::Enter},
      {"unknown keys are ignored",
       "ab",
       10,
       {Key::F5, Key::PgDn, Key::Enter},
       "ab",
       Key::Enter},
      {"F1 outside the setup is ignored",
       "ab",
       10,
       {Key::F1, 'x', Key::Enter},
       "x",
       Key::Enter},
      {"esc undoes an edit",
       "abc",
       10,
       {'x', Key::Esc, Key::Enter},
       "abc",
       Key::Enter},
      {"esc twice cancels",
       "abc",
       10,
       {'x', Key::Esc, Key::Esc},
       "",
       Key::Esc,
       true},
      {"F10 cancels", "abc", 10, {'x', Key::F10}, "", Key::F10, true},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A case that fails early may leave keys behind; clearing them keeps them out of the next
    // case.
    backend.keys.clear();
    for (KeyCode code : c.keys) push(backend, code);
    FieldEdit edit = editField(state, 5, 10, c.width, c.text);
    EXPECT_EQ(edit.text, c.result);
    EXPECT_EQ(edit.key, c.key);
    EXPECT_EQ(edit.cancelled, c.cancelled);
    // An empty queue shows the field ended on the last scripted key and read nothing past it.
    EXPECT_TRUE(backend.keys.empty());
    // Once the field ends it is drawn in entry 2, filled with blanks.
    const uint8_t entry2 = colourPalette()[2];
    // Cancelled cases expect an empty result, so their whole width must be blank.
    for (int i = 0; i < c.width; ++i) {
      EXPECT_EQ(cellAt(5, 10 + i).attr, entry2);
      char ch = i < static_cast<int>(c.result.size()) ? c.result[i] : ' ';
      EXPECT_EQ(cellAt(5, 10 + i).ch, static_cast<uint8_t>(ch));
    }
  }
}

// With setupMode set, F1 ends the field at once and the text comes back untouched.
TEST_F(akyConsole, EditFieldF1EndsOnlyInSetupMode) {
  state.setupMode = true;
  keys({Key::F1});
  FieldEdit edit = editField(state, 5, 10, 10, "abc");
  EXPECT_EQ(edit.key, Key::F1);
  EXPECT_EQ(edit.text, "abc");
}

// With no keys at all, the field is drawn fresh before the first read. The text cells use entry 0,
// and the blank past the text (column 13, after "abc" at 10..12) uses entry 2.
TEST_F(akyConsole, EditFieldShowsAFreshTextInEntryZero) {
  // The script runs dry at the first key, leaving the field as drawn.
  EXPECT_THROW(editField(state, 5, 10, 6, "abc"), KeyScriptExhausted);
  EXPECT_EQ(text(5, 10, 6), "abc   ");
  EXPECT_EQ(cellAt(5, 10).attr, colourPalette()[0]);
  EXPECT_EQ(cellAt(5, 12).attr, colourPalette()[0]);
  EXPECT_EQ(cellAt(5, 13).attr, colourPalette()[2]);

  backend.keys.clear();
  // End ends the fresh state without clearing, so the redraw before the next read uses entry 2 and
  // puts the cursor after the text: 10 + 3 = 13.
  keys({Key::End});
  EXPECT_THROW(editField(state, 5, 10, 6, "abc"), KeyScriptExhausted);
  EXPECT_EQ(cellAt(5, 10).attr, colourPalette()[2]);
  EXPECT_EQ(backend.cursorColumn, 13);
}

// The setup screen over a home directory with the ZIP programs and the
// viewer, a temporary root for drive C and another for drive D.
class akySetup : public akyConsole {
 protected:
  // mkdtemp fills in the X's of the writable buffer in place and returns null on failure.
  void SetUp() override {
    akyConsole::SetUp();
    std::string dir = "/tmp/aky_setup_XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    root_ = dir;
    // /empty holds only PKZIP.EXE, one of the two ZIP programs, so a directory check that needs
    // both must refuse it.
    for (const char* sub : {"/home", "/util", "/empty", "/c", "/d"})
      fs::create_directory(root_ + sub);
    for (const char* file :
         {"/home/PKZIP.EXE", "/home/PKUNZIP.EXE", "/home/LVX.EXE",
          "/util/ARJ.EXE", "/util/PKZIP.EXE", "/util/PKUNZIP.EXE",
          "/empty/PKZIP.EXE"})
      std::ofstream(root_ + file) << "x";
    // These tests take TMPDIR as drive C's root and KV_DRIVE_D as drive D's; clearing KV_DRIVE_E
    // leaves drive E with no root.
    saveEnv("TMPDIR", root_ + "/c");
    saveEnv("KV_DRIVE_D", root_ + "/d");
    saveEnv("KV_DRIVE_E", "");
    state.profiles = builtInProfiles();
    state.homeDir = root_ + "/home/";
    state.settingsPath = root_ + "/home/AKY.INI";
    // The defaults the tests rely on are drive C, "&" for each program directory and "&LVX.EXE"
    // for the viewer.
    applyDefaultSettings(state);
  }
  // Each variable goes back to its old value, or is unset if it had none; the error_code overload
  // keeps a failed removal from throwing here.
  void TearDown() override {
    for (auto& [name, value] : savedEnv_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    akyConsole::TearDown();
  }
  // The old value is saved before any change, so TearDown can restore it; an empty value means
  // unset.
  void saveEnv(const std::string& name, const std::string& value) {
    const char* old = getenv(name.c_str());
    savedEnv_.emplace_back(
        name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value.empty())
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), value.c_str(), 1);
  }
  // Unlike keys, this queues plain characters, one per byte of text.
  void type(const std::string& text) { backend.pushText(text); }
  std::string fileText() const {
    std::ifstream in(state.settingsPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Same arithmetic as setupScreen: 25 / 2 - 6 = 6 on this 25-row screen.
  int top() const { return 25 / 2 - 6; }

  std::string root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

TEST_F(akySetup, LayoutAndColours) {
  // programDir[2] is drawn on row top + 4 + 2, the LHA row checked below.
  state.settings.programDir[2] = "/some/where/";
  EXPECT_THROW(setupScreen(state), KeyScriptExhausted);
  const int t = top();
  const ColourPalette& p = colourPalette();
  EXPECT_NE(text(t, 6, 68).find(" Setup - " + state.settingsPath + " "),
            std::string::npos);
  EXPECT_EQ(text(t + 1, 9, 10), "Temp Drive");
  EXPECT_EQ(cellAt(t + 1, 9).attr, p[5]);
  EXPECT_EQ(text(t + 2, 23, 10), "C:\\AKY.AKY");
  EXPECT_EQ(cellAt(t + 2, 24).attr, p[7]);
  EXPECT_EQ(text(t + 4, 9, 11), "Directories");
  EXPECT_EQ(text(t + 5, 9, 13), "PK[UN]ZIP.EXE");
  EXPECT_EQ(text(t + 6, 9, 7), "LHA.EXE");
  EXPECT_EQ(text(t + 6, 23, 48), "/some/where/" + std::string(36, ' '));
  EXPECT_EQ(cellAt(t + 6, 23).attr, p[2]);
  EXPECT_EQ(text(t + 7, 9, 7), "ARJ.EXE");
  EXPECT_EQ(text(t + 8, 9, 7), "PAK.EXE");
  EXPECT_EQ(text(t + 10, 9, 11), "File Viewer");
  EXPECT_EQ(text(t + 11, 23, 8), "&LVX.EXE");
  // The control bytes in the key bar choose colours and take no cells, so "F1Help" fills six.
  EXPECT_EQ(text(t + 12, 8, 6), "F1Help");
  EXPECT_EQ(cellAt(t + 12, 8).attr, p[18]);
  EXPECT_EQ(cellAt(t + 12, 10).attr, p[7]);
  EXPECT_EQ(text(t + 12, 16, 6), "F2Save");
  EXPECT_EQ(text(t + 12, 63, 9), "F10Cancel");
  EXPECT_TRUE(backend.cursorVisible);
}

// A deep settings path loses its middle; the title never reaches the
// box's corners.
TEST_F(akySetup, ALongSettingsPathFitsTheTitleBetweenTheCorners) {
  state.settingsPath = "/home/someone";
  for (int i = 0; i < 8; ++i) state.settingsPath += "/a-deep-folder";
  state.settingsPath += "/AKY.INI";
  EXPECT_THROW(setupScreen(state), KeyScriptExhausted);
  const int t = top();
  EXPECT_EQ(text(t, 7, 1), "\xDA");
  EXPECT_EQ(text(t, 72, 1), "\xBF");
  const std::string title = text(t, 8, 64);
  EXPECT_NE(
      title.find(" Setup - /home/.../a-deep-folder/a-deep-folder/AKY.INI "),
      std::string::npos)
      << title;
}

TEST_F(akySetup, HelpPageOnF1) {
  // F1 in the drive field ends it because setupMode is set; the help box is drawn and its read of
  // a key throws, leaving the help on screen at top 25 / 2 - 7 = 5.
  keys({Key::F1});
  EXPECT_THROW(setupScreen(state), KeyScriptExhausted);
  const int t = 25 / 2 - 7;
  EXPECT_NE(text(t, 4, 72).find(" Arkly Setup "), std::string::npos);
  EXPECT_EQ(text(t + 1, 7, 10), "Temp Drive");
  EXPECT_EQ(cellAt(t + 1, 7).attr, colourPalette()[20]);
  // The \x03 marks around "only" take no cells; "only" starts at column 27 and uses entry 22.
  EXPECT_EQ(text(t + 7, 7, 24), "Enter the full path only");
  EXPECT_EQ(cellAt(t + 7, 27).attr, colourPalette()[22]);
  EXPECT_EQ(
      text(t + 12, 7, 65),
      "Enter the full path and name for the file viewer you want to use.");
  EXPECT_EQ(cellAt(t + 12, 27).attr, colourPalette()[22]);
  EXPECT_EQ(text(t + 14, 7, 31), "home directory, like: &LVX.EXE ");
  EXPECT_FALSE(backend.cursorVisible);
}

// 'a' and 'b' fail letter > 'B', and 'e' has no root; each beeps and the field is asked for again.
// 'd' is upper-cased to D and ends the one-cell field. Its key 'D' matches no case in setupScreen,
// so the screen stays on field 1 until F10.
TEST_F(akySetup, DriveMustExistAndBeAfterB) {
  // a and b are refused, E has no root, d is taken as D; then F10 ends.
  type("abed");
  keys({Key::F10});
  setupScreen(state);
  EXPECT_EQ(state.settings.tempDrive, 'D');
  EXPECT_EQ(beeps(), 3);
  EXPECT_FALSE(state.setupMode);
  EXPECT_EQ(cursorShape(), 0x2000);
}

TEST_F(akySetup, EmptiedDriveKeepsItsLetter) {
  // Del on the fresh field empties it, and an empty entry keeps the current letter, with no beep.
  keys({Key::Del, Key::Enter, Key::F10});
  setupScreen(state);
  EXPECT_EQ(state.settings.tempDrive, 'C');
  EXPECT_EQ(beeps(), 0);
}

TEST_F(akySetup, EnteringTheDriveFieldRemovesTheTemporaryDirectory) {
  // At level 1, entering the drive field removes the temporary directory and clears its path even
  // when only F10 follows.
  state.tempDir = root_ + "/c/AKY.test";
  fs::create_directory(state.tempDir);
  std::ofstream(state.tempDir + "/AKY.TMP") << "x";
  keys({Key::F10});
  setupScreen(state);
  EXPECT_FALSE(fs::exists(root_ + "/c/AKY.test"));
  EXPECT_EQ(state.tempDir, "");
}

// At level 2 the temporary directory holds the open inner archive's copy,
// which may carry a change not yet put back: the setup screen keeps it,
// also when another drive is chosen.
TEST_F(akySetup, AtLevelTwoTheTemporaryDirectoryWithTheInnerCopyStays) {
  // Level 2 skips the removal, so the copy survives even though the drive changes to D.
  state.context.level = 2;
  state.tempDir = root_ + "/c/AKY.test";
  fs::create_directory(state.tempDir);
  std::ofstream(state.tempDir + "/inner.zip") << "changed copy";
  type("d");
  keys({Key::F10});
  setupScreen(state);
  EXPECT_EQ(state.tempDir, root_ + "/c/AKY.test");
  EXPECT_TRUE(fs::exists(state.tempDir + "/inner.zip"));
  EXPECT_EQ(state.settings.tempDrive, 'D');
}

TEST_F(akySetup, ProgramDirectoriesAreChecked) {
  // stored is the setting after the edit; shown is what the field's row holds after Enter, which
  // is the text as typed, not as stored.
  struct Case {
    const char* name;
    int field;  // 2..5
    std::string typed;
    std::string stored;
    int beeps;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"both programs there", 2, root_ + "/util", root_ + "/util/", 0,
       root_ + "/util"},
      {"trailing slash kept", 4, root_ + "/util/", root_ + "/util/", 0,
       root_ + "/util/"},
      {"one program missing", 2, root_ + "/empty", "/before/", 1, ""},
      {"no such directory", 3, "/no/such/dir", "/before/", 1, ""},
      {"home holds them", 2, "&", "&", 0, "&"},
      {"home lacks them", 3, "&", "&", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Blank fields pass untested on the way to the one under test.
    state.settings.programDir = {"", "", "", "", ""};
    // Field 2 edits kind 1, so the field under test is programDir[field - 1].
    state.settings.programDir[c.field - 1] = "/before/";
    backend.keys.clear();
    backend.tones.clear();
    for (int i = 1; i < c.field; ++i) keys({Key::Tab});
    type(c.typed);
    keys({Key::Enter, Key::F10});
    setupScreen(state);
    EXPECT_EQ(state.settings.programDir[c.field - 1], c.stored);
    EXPECT_EQ(beeps(), c.beeps);
    // The field as drawn before the box closed is gone; draw it again by
    // running into the empty script on the same field.
    backend.keys.clear();
    state.settings.programDir = {"", "", "", "", ""};
    for (int i = 1; i < c.field; ++i) keys({Key::Tab});
    type(c.typed);
    keys({Key::Enter});
    EXPECT_THROW(setupScreen(state), KeyScriptExhausted);
    // Fields 2..5 sit at offsets 5..8 from the top, that is 3 + field.
    EXPECT_EQ(text(top() + 3 + c.field, 23, 48), padRight(c.shown, 48));
  }
}

TEST_F(akySetup, BlankDirectoryLeavesTheSetting) {
  // Del on the fresh field gives a blank entry, which leaves the setting unchanged.
  state.settings.programDir[1] = "/kept/";
  keys({Key::Tab, Key::Del, Key::Enter, Key::F10});
  setupScreen(state);
  EXPECT_EQ(state.settings.programDir[1], "/kept/");
  EXPECT_EQ(beeps(), 0);
}

TEST_F(akySetup, ViewerMustBeAFile) {
  struct Case {
    std::string typed;
    std::string stored;
    int beeps;
  };
  // A refused "&" entry is still stored, as the home form always is; a refused plain path keeps
  // the default, and the test expects a directory to be refused.
  const std::vector<Case> cases = {
      {"&LVX.EXE", "&LVX.EXE", 0},
      {root_ + "/home/LVX.EXE", root_ + "/home/LVX.EXE", 0},
      {"&NOPE.EXE", "&NOPE.EXE", 1},
      {root_ + "/home", "&LVX.EXE", 1},
      {"/no/such/viewer", "&LVX.EXE", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Each case starts again from the defaults, because the case before it may have stored a new
    // viewer.
    applyDefaultSettings(state);
    backend.tones.clear();
    // Up from field 1 wraps to field 6, the viewer.
    keys({Key::Up});
    type(c.typed);
    keys({Key::Enter, Key::F10});
    setupScreen(state);
    EXPECT_EQ(state.settings.viewerPath, c.stored);
    EXPECT_EQ(beeps(), c.beeps);
  }
}

// F2 right after an entry that fails its check saves nothing blank: the
// field is asked for again, and the setting it had is what F2 then saves.
TEST_F(akySetup, F2OnARefusedEntryAsksForTheFieldAgain) {
  // move is the key that reaches the field from field 1: Up wraps to the viewer at row 11, and Tab
  // reaches field 2 at row 5.
  struct Case {
    const char* what;
    KeyCode move;  // from field 1 to the field
    int row;       // below the box's top row
    std::string typed;
    std::string line;  // the field's line in the saved file
  };
  const std::vector<Case> cases = {
      {"viewer", Key::Up, 11, "/no/such/viewer", "&LVX.EXE"},
      {"program directory", Key::Tab, 5, "/no/such/dir", "&"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With the file removed, its absence shows that the first F2 saved nothing.
    fs::remove(state.settingsPath);
    applyDefaultSettings(state);
    backend.keys.clear();
    backend.tones.clear();
    keys({c.move});
    type(c.typed);
    keys({Key::F2});
    // The refused entry turns F2 into no key, so the screen stays in the same field and the next
    // read throws.
    EXPECT_THROW(setupScreen(state), KeyScriptExhausted);
    EXPECT_FALSE(fs::exists(state.settingsPath));
    EXPECT_EQ(beeps(), 1);
    // Still in that field, which shows the setting kept; F2 now saves it.
    const int row = top() + c.row;
    EXPECT_EQ(text(row, 23, 48), padRight(c.line, 48));
    // The new run starts at field 1, and F2 there saves every setting, including the one that was
    // kept.
    keys({Key::F2});
    setupScreen(state);
    EXPECT_NE(fileText().find("\r\n" + c.line + "\r\n"), std::string::npos);
    // No empty line means no setting was saved blank.
    EXPECT_EQ(fileText().find("\r\n\r\n"), std::string::npos);
  }
}

TEST_F(akySetup, F2SavesAllSixSettingsFromAnyField) {
  // On the way the LHA field ("&", but no LHA.EXE at home) beeps and keeps
  // its "&".
  keys({Key::Down, Key::Down, Key::Down});
  type(root_ + "/util");
  keys({Key::F2});
  setupScreen(state);
  EXPECT_EQ(fileText(),
            "\x01"
            "C\r\n&\r\n&\r\n" +
                root_ +
                "/util/\r\n&\r\n"
                "&LVX.EXE\r\n");
  EXPECT_EQ(beeps(), 1);
  // No 220 Hz warning tone means the save succeeded.
  for (auto tone : backend.tones) EXPECT_NE(tone.first, 220);
}

TEST_F(akySetup, EscUndoesThenLeavesAndTheFileWins) {
  // Saving first gives the reload a file holding the defaults.
  ASSERT_TRUE(saveSettings(state));
  keys({Key::Tab});
  type(root_ + "/util");
  keys({Key::Esc, Key::Esc});
  EXPECT_TRUE(setupAndReload(state));
  EXPECT_EQ(state.settings.programDir[1], "&");

  // Edits made and left are dropped by the reload too.
  keys({Key::Tab});
  type(root_ + "/util");
  keys({Key::Enter, Key::F10});
  EXPECT_TRUE(setupAndReload(state));
  EXPECT_EQ(state.settings.programDir[1], "&");
}

TEST_F(akySetup, FailedSaveSoundsTheWarningTone) {
  // A directory at the settings path makes the save fail; F2 then sounds a single 220 Hz, 100 ms
  // tone, and the reload also fails.
  fs::create_directory(state.settingsPath);  // cannot be written as a file
  keys({Key::F2});
  EXPECT_FALSE(setupAndReload(state));
  ASSERT_EQ(backend.tones.size(), 1u);
  EXPECT_EQ(backend.tones[0], std::make_pair(220, 100));
}

}  // namespace
