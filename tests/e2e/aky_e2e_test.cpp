// aky started in a pseudo-terminal with the real archiver bridge: the usage
// screen, the setup screen on "/S" and on a first start, the fatal errors,
// and the temporary directory left behind by none of them.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/aky_install.h"
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The suite names carry "aky" so that ctest -R aky selects them.
//
// A private install of aky (a copy, so that its home directory and settings
// file are the test's own) beside links to the bridge and lvx, a working
// directory and a temporary root.
class akyStartupE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(install_.make("aky_e2e"));
    root_ = install_.root;
    home_ = install_.home;
    work_ = install_.work;
    temp_ = install_.temp;
  }
  void TearDown() override { install_.remove(); }

  std::string settingsPath() const { return home_ + "/AKY.INI"; }
  void writeSettings(const std::string& text = defaultSettings) const {
    writeFile(settingsPath(), text);
  }

  // A ZIP archive in the working directory made by zip(1).
  std::string makeZip(const std::string& name) const {
    writeFile(work_ + "/read.me", "hello\n");
    writeFile(work_ + "/notes.txt", "some notes\n");
    std::string command = "cd '" + work_ + "' && zip -q -X '" + name +
                          "' read.me notes.txt && rm read.me notes.txt";
    EXPECT_EQ(system(command.c_str()), 0);
    return work_ + "/" + name;
  }

  std::unique_ptr<Terminal> start(const std::vector<std::string>& args,
                                  std::vector<std::string> env = {}) const {
    Launch launch;
    launch.program = home_ + "/aky";
    launch.args = args;
    launch.workDir = work_;
    env.insert(env.begin(), "TMPDIR=" + temp_);  // a test's own comes later
    launch.env = env;
    std::string error;
    auto term = Terminal::start(launch, &error);
    EXPECT_TRUE(term) << error;
    return term;
  }

  // Names left in the temporary root.
  std::vector<std::string> leftInTemp() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp_))
      names.push_back(entry.path().filename().string());
    return names;
  }

  // Ends aky by a signal, which must leave neither a temporary directory
  // nor the terminal's mode changed.
  void endBySignal(Terminal& term, int signal) const {
    term.sendSignal(signal);
    EXPECT_EQ(term.waitForExit(), 128 + signal);
    EXPECT_TRUE(leftInTemp().empty());
    EXPECT_EQ(term.modeDifferences(), "");
  }

  // Waits for the list of the archive made by makeZip and leaves it.
  void quitList(Terminal& term) const {
    EXPECT_TRUE(term.waitForText("read     me")) << term.screenText();
    EXPECT_TRUE(term.waitForText("notes    txt")) << term.screenText();
    term.sendKey(Key::escape);
  }

  AkyInstall install_;
  std::string root_, home_, work_, temp_;
};

TEST_F(akyStartupE2e, UsageGoesToStandardOutputWithExitCode255) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"?"}, {"/?"}, {"x?y", "/KV125"}}) {
    SCOPED_TRACE(args.empty() ? std::string("no arguments") : args[0]);
    auto term = start(args);
    ASSERT_TRUE(term);
    EXPECT_EQ(term->waitForExit(), 255);
    EXPECT_TRUE(term->waitForText("Arkly 2.2"));
    EXPECT_TRUE(
        term->find("  SYNTAX \u250C AKY [PATH]FILE_NAME[.EXT]").has_value())
        << term->screenText();
    EXPECT_TRUE(term->find("To setup Arkly, type AKY /S").has_value());
    EXPECT_TRUE(leftInTemp().empty());
  }
}

TEST_F(akyStartupE2e, SetupAloneSavesWithF2AndEnds) {
  auto term = start({"/s"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText(" Setup - " + settingsPath() + " "))
      << term->screenText();
  // The screen may still be arriving.
  EXPECT_TRUE(term->waitForText("F10Cancel"));
  EXPECT_TRUE(term->waitForText("Temp Drive"));
  EXPECT_TRUE(term->waitForText("PK[UN]ZIP.EXE"));
  EXPECT_TRUE(term->waitForText("C:\\AKY.AKY"));
  term->sendKey(Key::f2);
  EXPECT_EQ(term->waitForExit(), 0) << term->screenText();
  EXPECT_EQ(readFile(settingsPath()), defaultSettings);
  EXPECT_EQ(term->modeDifferences(), "");
}

TEST_F(akyStartupE2e, SetupAloneCancelledWithoutSettingsIsFatal5) {
  auto term = start({"/S"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText(" Setup - "));
  term->sendKey(Key::f10);
  ASSERT_TRUE(term->waitForText("AKY must be configured before use"))
      << term->screenText();
  term->sendKey(Key::enter);
  EXPECT_EQ(term->waitForExit(), 255);
  EXPECT_FALSE(fs::exists(settingsPath()));
  EXPECT_TRUE(leftInTemp().empty());
}

TEST_F(akyStartupE2e, FirstStartShowsSetupBeforeListing) {
  const std::string archive = makeZip("two.zip");
  auto term = start({"two"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText(" Setup - ")) << term->screenText();
  term->sendKey(Key::f2);
  ASSERT_TRUE(term->waitFor([&] { return fs::exists(settingsPath()); }));
  quitList(*term);
  EXPECT_EQ(term->waitForExit(), 0) << term->screenText();
  EXPECT_TRUE(leftInTemp().empty());
}

TEST_F(akyStartupE2e, ListsAnArchiveAndRemovesItsTemporaryDirectory) {
  writeSettings();
  makeZip("two.zip");
  auto term = start({"two.zip"});
  ASSERT_TRUE(term);
  quitList(*term);
  EXPECT_EQ(term->waitForExit(), 0) << term->screenText();
  EXPECT_TRUE(leftInTemp().empty());
  EXPECT_EQ(term->modeDifferences(), "");
}

TEST_F(akyStartupE2e, HelpOnDashHQuestionMarkAndDoubleDash) {
  for (const char* option : {"--help", "-h", "-?"}) {
    SCOPED_TRACE(option);
    auto term = start({option});
    ASSERT_TRUE(term);
    EXPECT_EQ(term->waitForExit(), 0);
    EXPECT_TRUE(term->waitForText("Arkly 2.2"));
    EXPECT_TRUE(term->waitForText("To setup Arkly, type AKY /S"));
    EXPECT_TRUE(term->waitForText("  MANUAL \u250C man aky"))
        << term->screenText();
    EXPECT_TRUE(leftInTemp().empty());
  }
}

// Only the host switch may follow the archive: a second archive, or "/S"
// in second place (which is not the setup call), is refused with the usage
// rather than ignored.
TEST_F(akyStartupE2e, ExtraArgumentsAreAnError) {
  writeSettings();
  makeZip("two.zip");
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  const std::vector<Case> cases = {
      {{"two.zip", "b.zip"}, "b.zip"},
      {{"two.zip", "/S"}, "/S"},
      {{"two.zip", "/KV225", "more"}, "more"},
      {{"/S", "extra"}, "extra"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    auto term = start(c.args);
    ASSERT_TRUE(term);
    EXPECT_EQ(term->waitForExit(), 255);
    EXPECT_TRUE(
        term->waitForText("aky: unexpected argument \"" + c.named + "\""))
        << term->screenText();
    EXPECT_TRUE(term->waitForText("SYNTAX \u250C AKY [PATH]FILE_NAME[.EXT]"));
    EXPECT_FALSE(term->find("Setup -"));
    EXPECT_TRUE(leftInTemp().empty());
  }
  // The host switch is still taken.
  auto term = start({"two.zip", "/KV225"});
  ASSERT_TRUE(term);
  quitList(*term);
  EXPECT_EQ(term->waitForExit(), 0) << term->screenText();
}

TEST_F(akyStartupE2e, ReadingAgainMakesAVanishedTemporaryDirectory) {
  writeSettings();
  makeZip("two.zip");
  auto term = start({"two.zip"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText("notes    txt")) << term->screenText();
  for (const std::string& name : leftInTemp())
    fs::remove_all(temp_ + "/" + name);
  term->sendKey(Key::f8);  // delete read.me, then list again
  ASSERT_TRUE(term->waitForText("Delete")) << term->screenText();
  term->sendText("Y");
  // The screen is blank while the archiver runs; then the new list.
  ASSERT_TRUE(term->waitFor([&] {
    return !term->find("read     me") && term->find("notes    txt");
  })) << term->screenText();
  EXPECT_EQ(leftInTemp().size(), 1u);
  term->sendKey(Key::escape);
  EXPECT_EQ(term->waitForExit(), 0) << term->screenText();
  EXPECT_TRUE(leftInTemp().empty());
}

TEST_F(akyStartupE2e, EndedBySignalLeavesNoTemporaryDirectory) {
  writeSettings();
  makeZip("two.zip");
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    auto term = start({"two.zip"});
    ASSERT_TRUE(term);
    ASSERT_TRUE(term->waitForText("notes    txt")) << term->screenText();
    ASSERT_EQ(leftInTemp().size(), 1u);
    endBySignal(*term, signal);
  }
}

// The setup screen (Shift+F10) removes the temporary directory and a new
// one is made when it closes; a signal must take that one too.
TEST_F(akyStartupE2e,
       EndedBySignalAfterTheSetupScreenLeavesNoTemporaryDirectory) {
  writeSettings();
  makeZip("two.zip");
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    auto term = start({"two.zip"});
    ASSERT_TRUE(term);
    ASSERT_TRUE(term->waitForText("notes    txt")) << term->screenText();
    const std::vector<std::string> before = leftInTemp();
    ASSERT_EQ(before.size(), 1u);
    term->sendKey(Key::f10, shift);
    ASSERT_TRUE(term->waitForText("Setup -")) << term->screenText();
    term->sendKey(Key::escape);
    ASSERT_TRUE(term->waitFor([&] {
      return !term->find("Setup -") && leftInTemp().size() == 1 &&
             leftInTemp() != before;
    })) << term->screenText();
    endBySignal(*term, signal);
  }
}

struct FatalCase {
  const char* name;
  std::string argument;
  std::string settings;
  std::string message;
};

TEST_F(akyStartupE2e, FatalErrorsShowTheirTextAndEndWith255) {
  fs::create_directory(work_ + "/empty");
  writeFile(work_ + "/junk.zip", "this is not an archive\n");
  writeFile(work_ + "/foo.arc", "arc\n");
  fs::create_directory(work_ + "/dir.zip");
  writeFile(work_ + "/Setup.EXE", "MZ not a self-extracting archive\n");
  writeFile(work_ + "/two.zip", "");
  const std::vector<FatalCase> cases = {
      {"missing archive", "missing", defaultSettings,
       "Unable to find " + work_ + "/missing.zip"},
      {"archive is a directory", "dir.zip", defaultSettings,
       "Unable to find " + work_ + "/dir.zip"},
      {"no archiver", "junk.zip",
       "\x01"
       "C\r\n" +
           work_ + "/empty/\r\n&\r\n&\r\n&\r\n&LVX.EXE\r\n",
       "Unable to execute PKZIP.EXE"},
      {"unreadable listing", "junk.zip", defaultSettings,
       "Unable to interpret output of PKZIP.EXE"},
      {"unknown kind", "foo.arc", defaultSettings,
       "Unable to handle files with .arc extension"},
      {"a dot with no extension after it", "foo.", defaultSettings,
       "Unable to handle files with . extension"},
      {"a dot in a folder only", "../work/plain", defaultSettings,
       "Unable to find " + work_ + "/plain.zip"},
      {"program that is no archive", "Setup.EXE", defaultSettings,
       "Unable to decompress " + work_ + "/Setup.EXE"},
      {"drive without a directory", "two.zip",
       "\x01"
       "E\r\n&\r\n&\r\n&\r\n&\r\n&LVX.EXE\r\n",
       "Unable to make E:\\AKY.AKY"},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeSettings(c.settings);
    auto term = start({c.argument});
    ASSERT_TRUE(term);
    ASSERT_TRUE(term->waitForText(c.message)) << term->screenText();
    EXPECT_EQ(term->bells(), 1);
    term->sendKey(Key::enter);
    EXPECT_EQ(term->waitForExit(), 255);
    EXPECT_TRUE(leftInTemp().empty());
    EXPECT_EQ(term->modeDifferences(), "");
    // The box went with the alternate screen; the shell keeps the reason.
    term->waitForQuiet(std::chrono::milliseconds(100));
    EXPECT_FALSE(term->altScreen());
    EXPECT_TRUE(term->find("aky: " + c.message)) << term->screenText();
  }
}

TEST_F(akyStartupE2e, TemporaryRootThatIsAFileIsFatal8) {
  writeSettings();
  makeZip("two.zip");
  writeFile(root_ + "/plain", "x");
  auto term = start({"two.zip"}, {"TMPDIR=" + root_ + "/plain"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText("Unable to make " + root_ + "/plain/AKY."))
      << term->screenText();
  term->sendKey(Key::enter);
  EXPECT_EQ(term->waitForExit(), 255);
}

TEST_F(akyStartupE2e, TemporaryRootThroughALinkWorks) {
  writeSettings();
  makeZip("two.zip");
  fs::create_directory_symlink(temp_, root_ + "/templink");
  auto term = start({"two.zip"}, {"TMPDIR=" + root_ + "/templink"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText("read     me")) << term->screenText();
  term->sendKey(Key::escape);
  EXPECT_EQ(term->waitForExit(), 0);
  EXPECT_TRUE(leftInTemp().empty());
}

TEST_F(akyStartupE2e, SettingsFileThatIsADirectoryEndsInFatal5) {
  fs::create_directory(settingsPath());
  makeZip("two.zip");
  auto term = start({"two.zip"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText(" Setup - ")) << term->screenText();
  term->sendKey(Key::f2);  // the save fails with the warning tone
  ASSERT_TRUE(term->waitForText("AKY must be configured before use"))
      << term->screenText();
  term->sendKey(Key::enter);
  EXPECT_EQ(term->waitForExit(), 255);
  EXPECT_TRUE(leftInTemp().empty());
}

// Names that a shell would take apart reach the archiver whole.
TEST_F(akyStartupE2e, AwkwardArchiveNamesAreListed) {
  writeSettings();
  const std::vector<std::string> names = {
      "my archive.zip", "it's \"quoted\".zip", "$(touch pwned).zip", "-rf.zip",
      "caf\xE9.zip"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    makeZip("plain.zip");
    fs::rename(work_ + "/plain.zip", work_ + "/" + name);
    auto term = start({name});
    ASSERT_TRUE(term);
    ASSERT_TRUE(term->waitForText("read     me")) << term->screenText();
    EXPECT_TRUE(term->waitForText("notes    txt"));
    term->sendKey(Key::escape);
    EXPECT_EQ(term->waitForExit(), 0);
    EXPECT_FALSE(fs::exists(work_ + "/pwned"));
    fs::remove(work_ + "/" + name);
  }
  EXPECT_TRUE(leftInTemp().empty());
}

// The sample archives of every kind the archive viewer handles.
TEST_F(akyStartupE2e, ListsEveryKind) {
  writeSettings();
  const std::string fixtures = KV_FIXTURE_DIR "/";
  struct Case {
    const char* file;
    const char* shown;
  };
  const Case cases[] = {
      {"lzh_lha213dos_subdir.lzh", "hello    txt"},
      {"arj_dos_stored_paths.arj", "test     jpg"},
      {"pak_crushed.pak", "license"},
      {"zip_junkprefix_libarchive.zip", "build    sh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(fs::exists(fixtures + c.file))
        << "the sample archive is missing: " << fixtures + c.file;
    fs::copy_file(fixtures + c.file, work_ + "/" + c.file,
                  fs::copy_options::overwrite_existing);
    auto term = start({c.file});
    ASSERT_TRUE(term);
    ASSERT_TRUE(term->waitForText(c.shown)) << term->screenText();
    term->sendKey(Key::escape);
    EXPECT_EQ(term->waitForExit(), 0);
  }
  EXPECT_TRUE(leftInTemp().empty());
}

// Leaving an inner archive after a delete there puts the changed copy back
// into the outer archive.
TEST_F(akyStartupE2e, ChangedInnerArchiveGoesBackIntoTheOuterOne) {
  writeSettings();
  makeZip("inner.zip");
  writeFile(work_ + "/other.txt", "x\n");
  ASSERT_EQ(system(("cd '" + work_ +
                    "' && zip -q -X outer.zip inner.zip other.txt && rm "
                    "inner.zip other.txt")
                       .c_str()),
            0);
  auto term = start({"outer.zip"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText("inner    zip")) << term->screenText();
  term->sendKey(Key::enter);  // the first entry: inner.zip
  ASSERT_TRUE(term->waitForText("notes    txt")) << term->screenText();
  term->sendKey(Key::f8);  // delete read.me, the first member of inner.zip
  ASSERT_TRUE(term->waitForText("Delete")) << term->screenText();
  term->sendText("Y");
  ASSERT_TRUE(term->waitFor([&] {
    return !term->find("read     me") && term->find("notes    txt");
  })) << term->screenText();
  term->sendKey(Key::escape);  // back to outer.zip, with the update
  ASSERT_TRUE(term->waitForText("other    txt")) << term->screenText();
  term->sendKey(Key::escape);
  EXPECT_EQ(term->waitForExit(), 0);
  EXPECT_TRUE(leftInTemp().empty());

  const std::string check = "cd '" + work_ +
                            "' && unzip -q -o outer.zip inner.zip && "
                            "unzip -l inner.zip > listing.txt";
  ASSERT_EQ(system(check.c_str()), 0);
  const std::string listing = readFile(work_ + "/listing.txt");
  EXPECT_EQ(listing.find("read.me"), std::string::npos) << listing;
  EXPECT_NE(listing.find("notes.txt"), std::string::npos) << listing;
}

}  // namespace
}  // namespace e2e
