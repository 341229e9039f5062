/*
 * Exercises the archive operations against an in-memory console whose RecordingBackend saves the
 * screen each time a key is read, so tests can check what was shown while the program waited. The
 * fixture builds a private directory tree and writes shell scripts under the archiver and viewer
 * names in the home directory; each script logs its arguments, separated by '|', as one line per
 * run. A test sets entries and tags, queues the keys it expects to be read, then calls one
 * operation. Afterwards it checks the log lines, the tags, the recorded screens and tones, and the
 * files left behind. Keys must be queued before the call, and an empty key queue afterwards shows
 * that every queued key was read.
 */
#include "archive_viewer/operations.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "archive_viewer/entry_list.h"
#include "archive_viewer/entry_table.h"
#include "archive_viewer/listing_reader.h"
#include "archive_viewer/messages.h"
#include "archive_viewer/profiles.h"
#include "console/memory_backend.h"
#include "console/screen.h"
#include "console/strings.h"

namespace {

namespace fs = std::filesystem;

// Scan codes go in the second field of a KeyEvent for keys that have no character, as in {0,
// scanF10}.
constexpr uint8_t scanF2 = 0x3C, scanF8 = 0x42, scanF10 = 0x44, scanHome = 0x47,
                  scanUp = 0x48, scanPgUp = 0x49, scanLeft = 0x4B,
                  scanRight = 0x4D, scanEnd = 0x4F, scanDown = 0x50,
                  scanPgDn = 0x51;
// Tones are compared as the pairs recorded in backend->tones; warning must be the first tone when
// deletion of tagged files is confirmed.
const std::pair<int, int> warning{220, 100}, beepHigh{900, 25};

// Builds the line an entry shows: the lowered name in dir style fitted to 12 columns, then fixed
// size, date and time fields. Only the name part matters to the prompts tested here.
std::string displayLine(const std::string& name) {
  return fitWidth(dirStyleName(lowerCase(name)), 12) + "\xB3" + "    1234\xB3" +
         "01-02-93\xB3" + "12:00 ";
}

// Reads a whole file as bytes. A missing file reads as empty, so logLines() gives no lines after
// the log has been removed.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Mode 0755 lets the operations start the script as a program.
void writeScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  chmod(path.c_str(), 0755);
}

// Keeps every screen shown while the program waited for a key.
class RecordingBackend : public MemoryBackend {
 public:
  using MemoryBackend::MemoryBackend;
  // The snapshot is taken before the key is handed over, so it is the screen the user saw when
  // asked. screens.size() counts the waits for a key, and an empty list means no key was asked
  // for.
  KeyEvent readKey() override {
    screens.push_back(shown);
    return MemoryBackend::readKey();
  }
  std::vector<std::vector<Cell>> screens;
  // Cell characters are joined across the whole screen, row after row. A match therefore counts
  // only within one snapshot, but it may cross a row end.
  bool showedText(const std::string& text) const {
    for (const auto& screen : screens) {
      std::string all;
      for (const Cell& c : screen) all += static_cast<char>(c.ch);
      if (all.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// The run-wide state on the in-memory console, with stand-in archivers
// and a stand-in viewer (shell scripts that log how they were called) in
// a private home directory.
class akyOperations : public ::testing::Test {
 protected:
  // Sets up a 25 by 80 console. mkdtemp fills in the XXXXXX, and the ASSERT ends SetUp if no
  // directory could be made. The messages the tests expect show that '&' in programDir and
  // viewerPath resolves to homeDir, so "&VIEW" runs home + "VIEW".
  void SetUp() override {
    backend = std::make_unique<RecordingBackend>(25, 80);
    initConsole(*backend);
    std::string base = "/tmp/aky_ops_XXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    root = base;
    home = root + "/home/";
    start = root + "/start/";
    fs::create_directories(home);
    fs::create_directories(start);
    fs::create_directories(root + "/temp");
    log = root + "/log";

    state.programName = "AKY";
    state.homeDir = home;
    state.startDir = start;
    state.tempDir = root + "/temp";
    state.profiles = builtInProfiles();
    for (auto& dir : state.settings.programDir) dir = "&";
    state.settings.viewerPath = "&VIEW";
    state.context.archivePath = root + "/outer.zip";
    state.context.kind = kindZip;

    // Each run logs its arguments; the extractor makes the member's copy
    // under its last component, as the real ones do.
    const std::string logLine = "for a in \"$@\"; do printf '%s|' \"$a\" >> '" +
                                log + "'; done; echo >> '" + log + "'\n";
    writeScript(home + "PKUNZIP.EXE",
                logLine + "printf 'body of %s' \"$4\" > \"$3/${4##*/}\"\n");
    writeScript(home + "PKZIP.EXE", logLine);
    // This script joins $3 and the last component with no '/' between them.
    writeScript(home + "LHA.EXE",
                logLine + "printf 'body of %s' \"$4\" > \"$3${4##*/}\"\n");
    // The viewer logs its argument line and then appends the content of the file it was given, so
    // the log shows both the copy's path and its body.
    writeScript(home + "VIEW", logLine + "cat \"$1\" >> '" + log +
                                   "'; echo >> '" + log + "'\n");
  }
  // The error_code overload of remove_all keeps a cleanup failure from throwing out of TearDown.
  void TearDown() override {
    shutdownConsole();
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // Each entry gets its display line and stored name and starts untagged. currentEntry is 1-based:
  // 1 highlights entries[0], and the confirm test sets 2 to highlight entries[1].
  void setEntries(const std::vector<std::string>& names) {
    state.table.entries.clear();
    for (const std::string& name : names)
      state.table.entries.push_back({displayLine(name), name, false});
    state.table.entryCount = static_cast<int>(names.size());
    state.table.currentEntry = 1;
  }
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Lists the names left in the temporary directory; the view and open tests use it to check that
  // no copy is left over.
  std::vector<std::string> tempFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(state.tempDir))
      names.push_back(e.path().filename());
    return names;
  }

  std::unique_ptr<RecordingBackend> backend;
  AkyState state;
  std::string root, home, start, log;
};

// The cases show that the dot is needed (plain "zip" is no archive name), that a partial extension
// such as ".zi" does not match, that ".arc" is not among the extensions, and that case is ignored.
TEST(akyOperationNames, IsArchiveNameIgnoresCase) {
  struct Case {
    const char* text;
    bool archive;
  } cases[] = {{".zip", true}, {".ZIP", true}, {".Lzh", true}, {".arj", true},
               {".pak", true}, {".exe", true}, {".EXE", true}, {".txt", false},
               {"zip", false}, {".zi", false}, {"", false},    {".arc", false}};
  for (const Case& c : cases)
    EXPECT_EQ(isArchiveName(c.text), c.archive) << c.text;
}

// Both "/" and "\" separate. Leading "..", "/" and folders are all dropped, and a name ending in a
// separator gives an empty copy name.
TEST(akyOperationNames, CopyNameIsTheLastComponent) {
  struct Case {
    const char* member;
    const char* copy;
  } cases[] = {
      {"read.me", "read.me"},          {"docs/Read Me.TXT", "Read Me.TXT"},
      {"../../evil", "evil"},          {"/etc/x", "x"},
      {"dos\\path\\file.c", "file.c"}, {"dir/", ""}};
  for (const Case& c : cases) EXPECT_EQ(copyNameOf(c.member), c.copy);
}

// Each case fills the table with Yes and No and starts with answer 'Y', so Yes is highlighted
// first. Enter takes the highlighted choice and a hot letter answers at once in either case. Esc
// gives 27, and F10 gives the character expected for it. Moving past either end wraps between the
// two choices. A key that is neither navigation nor a hot letter makes a beep, which is recorded
// as two tones.
TEST_F(akyOperations, ChoiceBoxKeys) {
  struct Case {
    const char* what;
    std::vector<KeyEvent> keys;
    char answer;
    size_t beeps;
  } cases[] = {
      {"Enter takes Yes", {{13, 0}}, 'Y', 0},
      {"N answers at once", {{'n', 0}}, 'N', 0},
      {"Y answers at once", {{'Y', 0}}, 'Y', 0},
      {"Esc", {{27, 0}}, 27, 0},
      {"F10", {{0, scanF10}}, static_cast<char>(0xC4), 0},
      {"Up from Yes is No", {{0, scanUp}, {13, 0}}, 'N', 0},
      {"Down from No is Yes", {{0, scanUp}, {0, scanDown}, {13, 0}}, 'Y', 0},
      {"Left wraps", {{0, scanLeft}, {13, 0}}, 'N', 0},
      {"Right wraps", {{0, scanRight}, {0, scanRight}, {13, 0}}, 'Y', 0},
      {"End", {{0, scanEnd}, {13, 0}}, 'N', 0},
      {"PgDn", {{0, scanPgDn}, {13, 0}}, 'N', 0},
      {"Home", {{0, scanEnd}, {0, scanHome}, {13, 0}}, 'Y', 0},
      {"PgUp", {{0, scanEnd}, {0, scanPgUp}, {13, 0}}, 'Y', 0},
      {"another letter beeps", {{'q', 0}, {'1', 0}, {'n', 0}}, 'N', 2},
  };
  // The table is refilled on every pass because choiceBox empties it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    backend->tones.clear();
    backend->keys.assign(c.keys.begin(), c.keys.end());
    state.choiceTable[0] = "Yes";
    state.choiceTable[1] = "No";
    char answer = 'Y';
    choiceBox(state, "Extract read.me?", answer);
    EXPECT_EQ(answer, c.answer);
    EXPECT_TRUE(backend->keys.empty());
    EXPECT_EQ(backend->tones.size(), 2 * c.beeps);
    for (const std::string& choice : state.choiceTable)
      EXPECT_TRUE(choice.empty());
  }
}

// Down and then Esc make exactly two key waits, so screens[0] shows Yes highlighted and screens[1]
// shows No highlighted. The at lambda maps a 1-based row and column into the row-major cell
// vector, which is 80 wide.
TEST_F(akyOperations, ChoiceBoxLayoutAndColours) {
  state.choiceTable[0] = "Yes";
  state.choiceTable[1] = "No";
  backend->pushScan(scanDown);
  backend->pushChar(27);
  char answer = 'Y';
  choiceBox(state, "Delete tagged files?", answer);
  ASSERT_EQ(backend->screens.size(), 2u);
  auto at = [&](size_t screen, int row, int column) {
    return backend
        ->screens[screen][static_cast<size_t>((row - 1) * 80 + column - 1)];
  };
  auto text = [&](size_t screen, int row, int column, int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
      s += static_cast<char>(at(screen, row, column + i).ch);
    return s;
  };
  // w = 22 (the title); box from column 4, row 8 to column 31, row 11.
  EXPECT_EQ(text(0, 8, 5, 26), "\xDA\xC4 Delete tagged files? \xC4\xBF");
  EXPECT_EQ(at(0, 8, 5).attr, 0x78);
  EXPECT_EQ(text(0, 9, 6, 24), " Yes" + std::string(20, ' '));
  // In the highlighted row the hot letter, at the second column after the leading space, has its
  // own attribute; the cells on either side keep the row's attribute.
  EXPECT_EQ(at(0, 9, 6).attr, 0x20);
  EXPECT_EQ(at(0, 9, 7).attr, 0x24);
  EXPECT_EQ(at(0, 9, 8).attr, 0x20);
  EXPECT_EQ(text(0, 10, 6, 4), " No ");
  EXPECT_EQ(at(0, 10, 6).attr, 0x70);
  EXPECT_EQ(at(0, 10, 7).attr, 0x74);
  EXPECT_EQ(at(0, 10, 8).attr, 0x70);
  EXPECT_EQ(at(0, 12, 6).attr, 0x08);  // shadow
  // After Down: No highlighted, Yes drawn normally.
  EXPECT_EQ(at(1, 9, 6).attr, 0x70);
  EXPECT_EQ(at(1, 9, 7).attr, 0x74);
  EXPECT_EQ(at(1, 10, 6).attr, 0x20);
  EXPECT_EQ(at(1, 10, 7).attr, 0x24);
  // Closed: the screen under it is back.
  updateScreen();
  // Index 7*80+4 is row 8, column 5, the box's top-left corner. After updateScreen it holds a
  // blank with attribute 7 again, which shows the box restored what was under it.
  EXPECT_EQ(backend->shown[static_cast<size_t>(7 * 80 + 4)], (Cell{' ', 7}));
}

// With entries[1] highlighted and no tags, the prompt names that member, and Yes tags only that
// entry.
TEST_F(akyOperations, ConfirmAsksForTheHighlightedEntryAndTagsItOnYes) {
  setEntries({"a.txt", "read.me", "c.txt"});
  state.table.currentEntry = 2;
  backend->pushChar('y');
  EXPECT_TRUE(confirmOperation(state, Key::F2));
  EXPECT_TRUE(backend->showedText(" Extract read.me? "));
  EXPECT_TRUE(state.table.entries[1].tagged);
  EXPECT_FALSE(state.table.entries[0].tagged || state.table.entries[2].tagged);
  EXPECT_TRUE(backend->tones.empty());  // no tone for extract
}

// The same table is reused across No, Esc and F10, so a tag left by any of them would also fail
// the later passes.
TEST_F(akyOperations, ConfirmNoOrEscLeavesNothingTagged) {
  setEntries({"a.txt", "read.me"});
  for (KeyEvent key :
       {KeyEvent{'n', 0}, KeyEvent{27, 0}, KeyEvent{0, scanF10}}) {
    backend->keys.push_back(key);
    EXPECT_FALSE(confirmOperation(state, Key::F2));
    EXPECT_FALSE(anyTagged(state.table));
  }
}

// With tags present the prompt speaks of tagged files and the warning tone sounds first. Enter
// takes Yes, and the highlighted untagged entry is not added.
TEST_F(akyOperations, ConfirmDeleteOfTaggedFilesSoundsTheWarningFirst) {
  setEntries({"a.txt", "b.txt", "c.txt", "d.txt"});
  for (int i : {0, 2, 3})
    state.table.entries[static_cast<size_t>(i)].tagged = true;
  state.table.currentEntry = 2;
  backend->pushChar(13);
  EXPECT_TRUE(confirmOperation(state, Key::F8));
  EXPECT_TRUE(backend->showedText(" Delete tagged files? "));
  ASSERT_FALSE(backend->tones.empty());
  EXPECT_EQ(backend->tones[0], warning);
  EXPECT_FALSE(state.table.entries[1].tagged);  // the highlight is not added
  EXPECT_FALSE(state.context.innerModified);    // level 1
}

// At level 2 only a confirmed F8 sets innerModified. Answering No leaves it clear, and so does a
// confirmed F2.
TEST_F(akyOperations, ConfirmedDeleteAtLevelTwoMarksTheInnerArchiveChanged) {
  setEntries({"a.txt"});
  state.context.level = 2;
  backend->pushChar('n');
  EXPECT_FALSE(confirmOperation(state, Key::F8));
  EXPECT_FALSE(state.context.innerModified);
  backend->pushChar('y');
  EXPECT_TRUE(confirmOperation(state, Key::F8));
  EXPECT_TRUE(backend->showedText(" Delete a.txt? "));
  EXPECT_TRUE(state.context.innerModified);
  state.context.innerModified = false;
  backend->pushChar('y');
  EXPECT_TRUE(confirmOperation(state, Key::F2));
  EXPECT_FALSE(state.context.innerModified);
}

// The "<sub>" display line marks the highlighted entry as a stored subdirectory. With nothing
// tagged, the message is shown, one key closes it, and nothing is tagged. Once another entry is
// tagged, confirmation goes ahead and the subdirectory stays untagged.
TEST_F(akyOperations, ConfirmOnAStoredSubdirectoryShowsTheMessage) {
  setEntries({"docs/", "a.txt"});
  state.table.entries[0].line = displayLine("<sub>");
  backend->pushChar('x');  // closes the message
  EXPECT_FALSE(confirmOperation(state, Key::F8));
  EXPECT_TRUE(backend->showedText(subdirectoryMessage));
  EXPECT_FALSE(anyTagged(state.table));
  // With a tag elsewhere the subdirectory under the highlight is no matter.
  state.table.entries[1].tagged = true;
  backend->pushChar('y');
  EXPECT_TRUE(confirmOperation(state, Key::F2));
  EXPECT_FALSE(state.table.entries[0].tagged);
}

// Each tagged entry gives one extractor run with -o, the archive, startDir without its trailing
// separator and the stored name, in table order. The untagged c.txt is skipped, and the copy of
// the folder member lands under its last component in startDir.
TEST_F(akyOperations, ExtractWalksTheTaggedEntriesByStoredName) {
  setEntries({"a.txt", "Docs/Long Name.Text", "c.txt", "d.txt"});
  for (int i : {0, 1, 3})
    state.table.entries[static_cast<size_t>(i)].tagged = true;
  extractTaggedEntries(state);
  const std::string dir = state.startDir.substr(0, state.startDir.size() - 1);
  const std::string pkunzip = home + "PKUNZIP.EXE";
  const std::string outer = state.context.archivePath;
  EXPECT_EQ(logLines(), (std::vector<std::string>{
                            "-o|" + outer + "|" + dir + "|a.txt|",
                            "-o|" + outer + "|" + dir + "|Docs/Long Name.Text|",
                            "-o|" + outer + "|" + dir + "|d.txt|"}));
  EXPECT_FALSE(anyTagged(state.table));
  EXPECT_TRUE(fs::exists(start + "Long Name.Text"));
  EXPECT_TRUE(backend->screens.empty());  // no message, no key
  // The archivers never get the terminal: nothing of theirs can show.
  EXPECT_EQ(backend->suspendCount, 0);
}

// The script deletes itself on its first run, so the second run cannot start. The failed entry is
// untagged along with the done one, the walk stops there, and entries[2] keeps its tag. The
// message names the program by its full path.
TEST_F(akyOperations, AWalkStopsAtTheFirstArchiverThatCannotRun) {
  setEntries({"a.txt", "b.txt", "c.txt"});
  for (auto& e : state.table.entries) e.tagged = true;
  // The extractor is gone after its first run.
  writeScript(home + "PKUNZIP.EXE",
              "printf '%s\\n' \"$4\" >> '" + log + "'; rm \"$0\"\n");
  backend->pushChar('x');
  extractTaggedEntries(state);
  EXPECT_EQ(logLines(), std::vector<std::string>{"a.txt"});
  EXPECT_FALSE(state.table.entries[0].tagged);
  EXPECT_FALSE(state.table.entries[1].tagged);
  EXPECT_TRUE(state.table.entries[2].tagged);
  EXPECT_TRUE(backend->showedText("Unable to access " + home + "PKUNZIP.EXE"));
}

// Deletion runs the maintainer with -d, the archive and the stored name, and passes no folder. In
// the second half the program is gone: the message names it, and the single tag is still cleared.
TEST_F(akyOperations, DeleteWalkRunsTheMaintainerAndNamesItOnFailure) {
  setEntries({"a.txt", "Sub/b.txt"});
  for (auto& e : state.table.entries) e.tagged = true;
  deleteTaggedEntries(state);
  const std::string outer = state.context.archivePath;
  EXPECT_EQ(logLines(),
            (std::vector<std::string>{"-d|" + outer + "|a.txt|",
                                      "-d|" + outer + "|Sub/b.txt|"}));
  EXPECT_FALSE(anyTagged(state.table));

  fs::remove(home + "PKZIP.EXE");
  state.table.entries[1].tagged = true;
  backend->pushChar('x');
  deleteTaggedEntries(state);
  EXPECT_TRUE(backend->showedText("Unable to access " + home + "PKZIP.EXE"));
  EXPECT_FALSE(anyTagged(state.table));
}

// F2 never puts a member in the place of the archive that is open (or, at
// level 2, of the outer one): the walk stops there with a message and
// nothing is written.
TEST_F(akyOperations, ExtractionOverTheOpenArchiveIsRefused) {
  // Refused cases end after one logged run (first.txt), show the message, and leave the archive's
  // bytes unchanged and last.txt tagged. Other cases log all three runs and clear every tag.
  struct Case {
    const char* what;
    int level;
    const char* member;
    bool refused;
  } cases[] = {
      {"the open archive's own name", 1, "selfref.zip", true},
      {"the same name in a folder", 1, "old/selfref.zip", true},
      {"the open archive through a linked folder", 1, "@selfref.zip", true},
      {"a link to the archive is replaced, not the archive", 1, "link.zip",
       false},
      {"the outer archive at level 2", 2, "selfref.zip", true},
      {"another name", 1, "other.zip", false},
  };
  fs::create_symlink(start, root + "/linked");
  const std::string archive = start + "selfref.zip";
  // As the real extractors do, the copy is renamed into its place, which
  // replaces a link there rather than writing through it.
  writeScript(home + "PKUNZIP.EXE",
              "printf '%s\\n' \"$4\" >> '" + log +
                  "'; printf x > \"$3/.new\" && mv -f \"$3/.new\" "
                  "\"$3/${4##*/}\"\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(archive, "the open archive");
    fs::remove(start + "link.zip");
    fs::create_symlink(archive, start + "link.zip");
    fs::remove(log);
    backend->screens.clear();
    std::string member = c.member;
    state.context = {};
    state.context.kind = kindZip;
    state.context.level = c.level;
    state.context.archivePath = archive;
    // A leading '@' marks the case that opens the same archive through the linked folder, so its
    // path differs from start + "selfref.zip" only by the link.
    if (member[0] == '@') {
      member = member.substr(1);
      state.context.archivePath = root + "/linked/selfref.zip";
    }
    // At level 2 the real file is the outer archive and the open one is a copy in the temporary
    // directory, so a refusal here must compare against the outer path.
    if (c.level == 2) {
      state.context.outerArchivePath = state.context.archivePath;
      state.context.archivePath = state.tempDir + "/inner.zip";
    }
    setEntries({"first.txt", member, "last.txt"});
    for (auto& e : state.table.entries) e.tagged = true;
    // A key is queued only when the message is expected; the empty-queue check then proves the
    // message appeared exactly when it was expected.
    if (c.refused) backend->pushChar('x');
    extractTaggedEntries(state);
    EXPECT_EQ(backend->showedText("Unable to extract selfref.zip over the "
                                  "open archive"),
              c.refused);
    EXPECT_TRUE(backend->keys.empty());
    EXPECT_EQ(readFile(archive), "the open archive");
    EXPECT_EQ(logLines().size(), c.refused ? 1u : 3u);
    EXPECT_EQ(state.table.entries[2].tagged, c.refused);
  }
}

// Viewing extracts into tempDir, runs the viewer on tempDir + "/" + the last component, then
// removes the copy. It leaves the level at 1, does not set nestedOpened, and shows nothing that
// waits for a key.
TEST_F(akyOperations, ViewExtractsRunsTheViewerAndDeletesTheCopy) {
  state.context.selectedMember = "Docs/Read Me.txt";
  openOrView(state);
  const std::string temp = state.tempDir;
  EXPECT_EQ(
      logLines(),
      (std::vector<std::string>{
          "-o|" + state.context.archivePath + "|" + temp + "|Docs/Read Me.txt|",
          temp + "/Read Me.txt|", "body of Docs/Read Me.txt"}));
  EXPECT_TRUE(tempFiles().empty());
  EXPECT_FALSE(state.context.nestedOpened);
  EXPECT_EQ(state.context.level, 1);
  EXPECT_TRUE(backend->screens.empty());
}

// The viewer cannot be started: the message names it under the home directory, and the extracted
// copy is still removed.
TEST_F(akyOperations, AViewerThatCannotRunIsNamedAndTheCopyStillGoes) {
  state.settings.viewerPath = "&NOVIEWER";
  state.context.selectedMember = "read.me";
  backend->pushChar('x');
  viewMember(state);
  EXPECT_TRUE(backend->showedText("Unable to access " + home + "NOVIEWER"));
  EXPECT_TRUE(tempFiles().empty());
}

// A viewer ended by a signal produces no message, and the copy is removed all the same.
TEST_F(akyOperations, AViewerThatCrashesLeavesNoCopyAndNoMessage) {
  writeScript(home + "VIEW", "kill -SEGV $$\n");
  state.context.selectedMember = "read.me";
  viewMember(state);
  EXPECT_TRUE(backend->screens.empty());
  EXPECT_TRUE(tempFiles().empty());
}

// A program that cannot be started is named as such; an archiver that ran
// and failed is shown with its own reason, whatever it was doing.
struct FailureCase {
  const char* what;
  const char* script;  // nullptr: no program at all
  const char* shown;   // after the home directory for "Unable to access "
};

// In each pattern '@' stands for the home directory and "@@" for the copy's expected path. The
// cases show the reason taken from the program's own output, even from standard error among other
// stdout lines and a trailing blank line. They also cover falling back to the exit code or signal
// number, and a successful run that leaves no copy.
std::vector<FailureCase> extractorFailures() {
  return {
      {"missing extractor", nullptr, "Unable to access @PKUNZIP.EXE"},
      {"a reason on standard output",
       "echo 'Skipping read.me: wrong password'; exit 1\n",
       "Skipping read.me: wrong password"},
      {"a reason on standard error, then blank lines",
       "echo working; echo 'Cannot extract read.me: CRC error' >&2; echo; "
       "exit 3\n",
       "Cannot extract read.me: CRC error"},
      {"no reason", "exit 4\n", "PKUNZIP.EXE failed with exit code 4"},
      {"killed", "kill -KILL $$\n", "PKUNZIP.EXE was ended by signal 9"},
      {"ends well but writes no copy", "echo done\n", "Unable to find @@"},
  };
}

// "@@" is replaced and returned first, since the single '@' search would otherwise match its first
// character.
std::string expected(const std::string& pattern, const std::string& home,
                     const std::string& copy) {
  std::string text = pattern;
  if (size_t at = text.find("@@"); at != std::string::npos)
    return text.replace(at, 2, copy);
  if (size_t at = text.find('@'); at != std::string::npos)
    text.replace(at, 1, home);
  return text;
}

// These scripts have no logging line and the log is removed first, so a log file afterwards could
// only come from the viewer running.
TEST_F(akyOperations, AFailedExtractionForViewingShowsWhyAndViewsNothing) {
  for (const FailureCase& c : extractorFailures()) {
    SCOPED_TRACE(c.what);
    fs::remove(home + "PKUNZIP.EXE");
    if (c.script) writeScript(home + "PKUNZIP.EXE", c.script);
    fs::remove(log);
    backend->screens.clear();
    state.context.selectedMember = "read.me";
    backend->pushChar('x');
    viewMember(state);
    EXPECT_TRUE(backend->showedText(
        expected(c.shown, home, state.tempDir + "/read.me")));
    EXPECT_TRUE(backend->keys.empty());
    EXPECT_FALSE(fs::exists(log)) << "the viewer must not run";
    EXPECT_TRUE(tempFiles().empty());
  }
}

// A failed opening leaves the whole context at the outer archive and does not set quitRequested.
TEST_F(akyOperations, AFailedOpeningShowsWhyAndStaysAtLevelOne) {
  for (const FailureCase& c : extractorFailures()) {
    SCOPED_TRACE(c.what);
    fs::remove(home + "PKUNZIP.EXE");
    if (c.script) writeScript(home + "PKUNZIP.EXE", c.script);
    backend->screens.clear();
    state.quitRequested = false;
    state.context.selectedMember = "data.zip";
    backend->pushChar('x');
    openOrView(state);
    EXPECT_TRUE(backend->showedText(
        expected(c.shown, home, state.tempDir + "/data.zip")));
    EXPECT_EQ(state.context.level, 1);
    EXPECT_FALSE(state.context.nestedOpened);
    EXPECT_FALSE(state.quitRequested);
    EXPECT_EQ(state.context.archivePath, root + "/outer.zip");
    EXPECT_EQ(state.context.kind, kindZip);
  }
}

// The case pattern lets any run whose arguments contain a.txt succeed, so the second member is the
// one that fails. In the expected text '@' becomes startDir without its trailing separator and '^'
// becomes the archive path. Either walk must stop after b.txt with c.txt still tagged.
TEST_F(akyOperations, AFailingArchiverStopsTheWalkWithItsReason) {
  struct Case {
    const char* what;
    bool remove;  // F8, else F2
    const char* script;
    const char* shown;
  } cases[] = {
      {"extraction into a folder that cannot be written", false,
       "echo \"Cannot create $3/$4: Permission denied\"; exit 1\n",
       "Cannot create @/b.txt: Permission denied"},
      {"delete from a read-only archive", true,
       "echo \"Archive $2 is read-only; not changed\"; exit 1\n",
       "Archive ^ is read-only; not changed"},
      {"a self-extracting program", true,
       "echo 'Cannot change a self-extracting program' >&2; exit 1\n",
       "Cannot change a self-extracting program"},
  };
  const std::string dir = state.startDir.substr(0, state.startDir.size() - 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setEntries({"a.txt", "b.txt", "c.txt"});
    for (auto& e : state.table.entries) e.tagged = true;
    // The first member goes well, the second fails.
    const std::string program = home + (c.remove ? "PKZIP.EXE" : "PKUNZIP.EXE");
    writeScript(
        program,
        std::string("case \"$@\" in *a.txt*) exit 0;; esac\n") + c.script);
    backend->screens.clear();
    backend->pushChar('x');
    if (c.remove)
      deleteTaggedEntries(state);
    else
      extractTaggedEntries(state);
    std::string shown = c.shown;
    if (size_t at = shown.find('@'); at != std::string::npos)
      shown.replace(at, 1, dir);
    if (size_t at = shown.find('^'); at != std::string::npos)
      shown.replace(at, 1, state.context.archivePath);
    EXPECT_TRUE(backend->showedText(shown));
    EXPECT_TRUE(backend->keys.empty());
    EXPECT_FALSE(state.table.entries[0].tagged);
    EXPECT_FALSE(state.table.entries[1].tagged);
    EXPECT_TRUE(state.table.entries[2].tagged);
  }
}

// Opening moves to level 2, sets nestedOpened and quitRequested, and saves the outer path and
// kind. The new kind comes from the member's extension (old.lzh gives kindLzh).
TEST_F(akyOperations, EnterOnAnArchiveAtLevelOneOpensIt) {
  // The copy is kept at the member's stored path under the temporary
  // directory (the update that puts it back names the member by it), unless
  // a folder of that path is no plain name.
  struct Case {
    const char* member;
    const char* kept;
  } cases[] = {
      {"DATA.ZIP", "DATA.ZIP"},      {"sub/setup.exe", "sub/setup.exe"},
      {"old.lzh", "old.lzh"},        {"a/b c/In.Zip", "a/b c/In.Zip"},
      {"../up.zip", "up.zip"},       {"a/../up.zip", "up.zip"},
      {"a//up.zip", "up.zip"},       {"/abs/up.zip", "up.zip"},
      {"dos\\dir/up.zip", "up.zip"},
  };
  for (const Case& c : cases) {
    const std::string member = c.member;
    SCOPED_TRACE(member);
    state.context = {};
    state.context.archivePath = root + "/outer.zip";
    state.context.kind = kindZip;
    state.context.selectedMember = member;
    state.quitRequested = false;
    openOrView(state);
    const std::string kept = state.tempDir + "/" + c.kept;
    EXPECT_EQ(state.context.level, 2);
    EXPECT_TRUE(state.context.nestedOpened);
    EXPECT_TRUE(state.quitRequested);
    EXPECT_EQ(state.context.archivePath, kept);
    EXPECT_EQ(state.context.outerArchivePath, root + "/outer.zip");
    EXPECT_EQ(state.context.outerKind, kindZip);
    EXPECT_EQ(state.context.kind, member == "old.lzh" ? kindLzh : kindZip);
    EXPECT_TRUE(fs::is_regular_file(kept));
    // No second copy may remain under the bare last component unless that is the kept path itself.
    EXPECT_FALSE(fs::exists(state.tempDir + "/" + copyNameOf(member)) &&
                 kept != state.tempDir + "/" + copyNameOf(member));
    // The temporary directory is emptied between cases so each kept path is checked on its own.
    fs::remove_all(state.tempDir);
    fs::create_directory(state.tempDir);
  }
}

// At level 2 a member of the open archive's kind is refused whatever its case, while other kinds,
// including .exe and plain files, are viewed. nestedOpened is cleared either way and the level
// stays 2.
TEST_F(akyOperations, AtLevelTwoOnlyTheOpenKindIsRefused) {
  state.context.level = 2;
  state.context.archivePath = state.tempDir + "/data.zip";
  state.context.outerArchivePath = root + "/outer.zip";
  struct Case {
    const char* member;
    bool refused;
  } cases[] = {{"inner.zip", true},  {"INNER.Zip", true},  {"data.zip", true},
               {"inner.lzh", false}, {"setup.exe", false}, {"read.me", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    fs::remove(log);
    backend->screens.clear();
    state.context.selectedMember = c.member;
    state.context.nestedOpened = true;
    if (c.refused) backend->pushChar('x');
    openOrView(state);
    EXPECT_EQ(backend->showedText(
                  "Can only view compressed files to the second level"),
              c.refused);
    EXPECT_EQ(fs::exists(log), !c.refused) << "viewed";
    EXPECT_FALSE(state.context.nestedOpened);
    EXPECT_EQ(state.context.level, 2);
    EXPECT_TRUE(backend->keys.empty());
  }
}

// The member's last component equals the open copy's name. The test checks that the refusal
// message appears, that the extractor never runs, and that the open copy's bytes are unchanged.
TEST_F(akyOperations, AMemberNamedLikeTheOpenCopyIsNotExtractedOverIt) {
  // A self-extracting archive that holds a member of its own name.
  state.context.level = 2;
  state.context.archivePath = state.tempDir + "/setup.exe";
  writeFile(state.context.archivePath, "the open inner archive");
  state.context.selectedMember = "bin/setup.exe";
  backend->pushChar('x');
  openOrView(state);
  EXPECT_TRUE(backend->showedText(
      "Can only view compressed files to the second level"));
  EXPECT_FALSE(fs::exists(log));
  EXPECT_EQ(readFile(state.context.archivePath), "the open inner archive");
}

}  // namespace
