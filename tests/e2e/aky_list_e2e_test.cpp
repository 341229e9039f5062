// aky's entry list and its operations in a pseudo-terminal, on archives made
// by zip(1), jlha(1) and arj(1), through the real archiver bridge and the real
// lvx: moving, spelling, tagging, extracting, deleting, viewing, and inner
// archives opened as a second level.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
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

// 1-based row and column on the list screen of a 25-row terminal: the box
// from column 19, row 3; entry rows 4 to 21; names from column 22.
constexpr int firstRow = 4, nameColumn = 22;

class akyListE2e : public AkyE2eTest {
 protected:
  akyListE2e() : AkyE2eTest("aky_list") {}
  void SetUp() override {
    AkyE2eTest::SetUp();
    if (HasFatalFailure()) return;
    src_ = install_.root + "/src";
    fs::create_directory(src_);
  }

  // An archive in the working directory holding the files, made by the
  // format's own tool from a scratch folder; names with "/" make folders.
  std::string makeArchive(
      const std::string& name,
      const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string dir = src_ + "/" + name + ".d";
    fs::create_directories(dir);
    std::string list;
    for (const auto& [member, body] : files) {
      if (member.back() == '/')
        fs::create_directories(dir + "/" + member);
      else
        writeFile(dir + "/" + member, body);
      list += " " + shellQuoted(member);
    }
    const std::string path = install_.work + "/" + name;
    const std::string ext = name.substr(name.size() - 3);
    std::string command = "cd " + shellQuoted(dir) + " && ";
    if (ext == "zip")
      command += "zip -q -X " + shellQuoted(path) + list;
    else if (ext == "lzh")
      command += "jlha -aq " + shellQuoted(path) + list;
    else
      command += "arj a -y -i " + shellQuoted(path) + list + " >/dev/null";
    EXPECT_EQ(system(command.c_str()), 0) << command;
    return path;
  }
  std::string makeZip(const std::string& name, int count,
                      const std::string& prefix = "f") {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 1; i <= count; ++i) {
      char member[32];
      snprintf(member, sizeof member, "%s%02d.txt", prefix.c_str(), i);
      files.push_back({member, "body " + std::to_string(i) + "\n"});
    }
    return makeArchive(name, files);
  }

  // Adds data.zip holding files to outer.zip in the working directory (made
  // when missing) and removes data.zip.
  void addDataZip(
      const std::vector<std::pair<std::string, std::string>>& files) {
    makeArchive("data.zip", files);
    const std::string command = "cd " + shellQuoted(install_.work) +
                                " && zip -q outer.zip data.zip && rm data.zip";
    ASSERT_EQ(system(command.c_str()), 0) << command;
  }

  // The one temporary directory of the run and what it holds.
  std::vector<std::string> inTemp() const {
    std::vector<std::string> names;
    for (const auto& dir : fs::directory_iterator(install_.temp))
      for (const auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    return names;
  }
  std::vector<std::string> inWork() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(install_.work))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The window row (1-based) of the highlight bar, or 0.
  static int highlightRow(const Terminal& term) {
    for (int r = 1; r <= 18; ++r) {
      const CellInfo c = term.cell(firstRow + r - 2, nameColumn - 1);
      if (c.bgPc() == 2) return r;
    }
    return 0;
  }
  // The name shown on the highlight bar.
  static std::string highlighted(const Terminal& term) {
    const int r = highlightRow(term);
    if (r == 0) return "";
    std::string name = shown(term, firstRow + r - 1, nameColumn, 12);
    return name.substr(0, name.find_last_not_of(' ') + 1);
  }

  static void quit(Terminal& term, Key key = Key::escape,
                   bool checkCursor = true) {
    ASSERT_TRUE(term.sendKey(key));
    EXPECT_EQ(term.waitForExit(), 0) << term.screenText();
    term.waitForQuiet(std::chrono::milliseconds(100));
    EXPECT_FALSE(term.altScreen());
    if (checkCursor) {
      EXPECT_TRUE(term.cursor().visible);
    }
    EXPECT_EQ(term.modeDifferences(), "");
  }

  std::string src_;
};

TEST_F(akyListE2e, TheListOfARealZip) {
  const std::string zip =
      makeArchive("test.zip", {{"read.me", "hello\n"},
                               {"data.zip", "x"},
                               {"docs/", ""},
                               {"docs/guide.txt", "guide\n"}});
  auto term = start(zip);
  ASSERT_TRUE(term);
  EXPECT_TRUE(term->find("\u2500 TEST.ZIP \u2500").has_value())
      << term->screenText();
  EXPECT_EQ(shown(*term, 3, 20, 1), "4");
  EXPECT_EQ(shown(*term, 3, 56, 4), "ZIP1");
  EXPECT_EQ(shown(*term, 22, 21, 38), "F1Help F2ExtractF3View F8DeleteF10Quit");
  EXPECT_EQ(shown(*term, 4, 22, 13), "read     me \u2502");
  EXPECT_EQ(shown(*term, 5, 22, 12), "data     zip");
  EXPECT_EQ(shown(*term, 6, 22, 12), "<sub>       ");
  EXPECT_EQ(shown(*term, 7, 22, 12), "guide    txt");
  EXPECT_EQ(term->cell(3, 21).bgPc(), 2);   // highlighted
  EXPECT_EQ(term->cell(4, 21).fgPc(), 15);  // inner archive
  EXPECT_EQ(term->cell(5, 21).fgPc(), 8);   // subdirectory
  EXPECT_EQ(term->cell(6, 21).fgPc(), 0);   // plain file
  // Rows below the list: the rules alone.
  EXPECT_EQ(shown(*term, 12, 22, 13), "            \u2502");
  quit(*term);
  EXPECT_TRUE(fs::is_empty(install_.temp));
}

TEST_F(akyListE2e, MovesOnFiftyEntries) {
  auto term = start(makeZip("many.zip", 50));
  ASSERT_TRUE(term);
  press(*term, Key::up);
  EXPECT_EQ(highlighted(*term), "f01      txt");
  for (int i = 0; i < 9; ++i) press(*term, Key::down);
  EXPECT_EQ(highlighted(*term), "f10      txt");
  press(*term, Key::pageDown);
  EXPECT_EQ(highlighted(*term), "f28      txt");
  press(*term, Key::home);
  for (int i = 0; i < 19; ++i) press(*term, Key::down);
  EXPECT_EQ(highlighted(*term), "f20      txt");
  press(*term, Key::pageDown);
  EXPECT_EQ(highlighted(*term), "f50      txt");
  EXPECT_EQ(highlightRow(*term), 18);
  press(*term, Key::down);
  EXPECT_EQ(highlighted(*term), "f50      txt");
  for (int i = 0; i < 20; ++i) press(*term, Key::up);
  EXPECT_EQ(highlighted(*term), "f30      txt");
  press(*term, Key::pageUp);
  EXPECT_EQ(highlighted(*term), "f01      txt");
  EXPECT_EQ(highlightRow(*term), 1);
  // Scrolling makes ncurses save the cursor (ESC 7) while it is hidden;
  // libvterm keeps that save in the slot that leaving the alternate screen
  // restores, visibility included, so it reports the cursor hidden although
  // the program showed it just before. Real terminals keep no visibility in
  // that save; the line modes and the screen are checked all the same.
  quit(*term, Key::escape, false);
}

TEST_F(akyListE2e, EndFromTheFirstRowOfTwentyShowsEntriesThreeToTwenty) {
  auto term = start(makeZip("twenty.zip", 20));
  ASSERT_TRUE(term);
  press(*term, Key::end);
  EXPECT_EQ(shown(*term, firstRow, nameColumn, 3), "f03");
  EXPECT_EQ(shown(*term, firstRow + 17, nameColumn, 3), "f20");
  EXPECT_EQ(highlightRow(*term), 18);
  quit(*term, Key::f10);
}

TEST_F(akyListE2e, ShortListSpellOutAndTags) {
  const std::string zip = makeArchive("spell.zip", {{"read.me", "1"},
                                                    {"alpha.txt", "2"},
                                                    {"report.doc", "3"},
                                                    {"beta.txt", "4"},
                                                    {"sub/", ""},
                                                    {"rex.c", "5"}});
  auto term = start(zip);
  ASSERT_TRUE(term);
  press(*term, Key::end);  // a list shorter than the window: no scrolling
  EXPECT_EQ(highlightRow(*term), 6);
  EXPECT_EQ(highlighted(*term), "rex      c");
  press(*term, Key::up);
  press(*term, Key::up);  // beta
  type(*term, "r");
  EXPECT_EQ(highlighted(*term), "rex      c");
  type(*term, "ep");  // wraps to report
  EXPECT_EQ(highlighted(*term), "report   doc");
  EXPECT_EQ(shown(*term, firstRow + 2, nameColumn, 3), "rep");
  EXPECT_TRUE(term->cell(firstRow + 1, nameColumn - 1).blink);
  const int bells = term->bells();
  type(*term, "z");  // nothing continues with it
  EXPECT_GT(term->bells(), bells);
  EXPECT_EQ(highlighted(*term), "report   doc");
  EXPECT_FALSE(term->cell(firstRow + 1, nameColumn - 1).blink);
  type(*term, "a");  // a new prefix
  EXPECT_EQ(highlighted(*term), "alpha    txt");
  press(*term, Key::backspace);  // empties it: the highlight stays
  EXPECT_EQ(highlighted(*term), "alpha    txt");
  type(*term, "<");
  EXPECT_EQ(highlighted(*term), "<sub>");

  // Ins on the last entry tags it and keeps the highlight there.
  press(*term, Key::end);
  press(*term, Key::insert);
  EXPECT_EQ(highlightRow(*term), 6);
  EXPECT_EQ(highlighted(*term), "rex     \u2502c");
  press(*term, Key::home);
  EXPECT_EQ(term->cell(firstRow + 4, nameColumn - 1).fgPc(), 14);  // tagged
  quit(*term);
}

// The table is no longer cut at the 800 entries of the DOS memory: every
// member is listed and the title has no cut mark.
TEST_F(akyListE2e, AListingPastEightHundredIsShownWhole) {
  auto term = start(makeZip("huge.zip", 801, "m"));
  ASSERT_TRUE(term);
  EXPECT_TRUE(term->find("\u2500 HUGE.ZIP \u2500").has_value())
      << term->screenText();
  EXPECT_EQ(shown(*term, 3, 20, 3), "801");
  quit(*term);
}

TEST_F(akyListE2e, F2ExtractsOnlyTheHighlightedEntryIntoTheStartDirectory) {
  const std::string zip = makeArchive(
      "x.zip", {{"a.txt", "first\n"}, {"read.me", "hello\n"}, {"c.txt", "c"}});
  auto term = start(zip);
  ASSERT_TRUE(term);
  press(*term, Key::down);
  press(*term, Key::f2);
  EXPECT_TRUE(term->find(" Extract read.me? ").has_value())
      << term->screenText();
  type(*term, "n");
  EXPECT_EQ(inWork(), std::vector<std::string>{"x.zip"});
  press(*term, Key::f2);
  press(*term, Key::escape);
  EXPECT_EQ(inWork(), std::vector<std::string>{"x.zip"});
  press(*term, Key::f2);
  press(*term, Key::enter);  // Yes
  ASSERT_TRUE(term->waitForText("F10Quit"));
  term->waitForQuiet();
  EXPECT_EQ(inWork(), (std::vector<std::string>{"read.me", "x.zip"}));
  EXPECT_EQ(readFile(install_.work + "/read.me"), "hello\n");
  // The list comes back with the highlight where it was and no tags.
  EXPECT_EQ(highlighted(*term), "read     me");
  EXPECT_EQ(shown(*term, firstRow + 1, nameColumn + 8, 1), " ");
  quit(*term);
}

TEST_F(akyListE2e, F8DeletesThreeTaggedEntriesAndListsAgain) {
  const std::string zip = makeZip("del.zip", 5);
  auto term = start(zip);
  ASSERT_TRUE(term);
  press(*term, Key::insert);  // f01
  press(*term, Key::down);
  press(*term, Key::insert);  // f03
  press(*term, Key::insert);  // f04
  const int bells = term->bells();
  press(*term, Key::f8);
  EXPECT_TRUE(term->find(" Delete tagged files? ").has_value())
      << term->screenText();
  EXPECT_GT(term->bells(), bells);  // the warning tone
  // Arrows in the box: Up from Yes is No, Down again Yes.
  press(*term, Key::up);
  press(*term, Key::down);
  press(*term, Key::enter);
  ASSERT_TRUE(term->waitFor([&] {
    return shown(*term, 3, 20, 2) == "2\u2500";
  })) << term->screenText();
  EXPECT_EQ(shown(*term, firstRow, nameColumn, 3), "f02");
  EXPECT_EQ(shown(*term, firstRow + 1, nameColumn, 3), "f05");
  EXPECT_EQ(highlightRow(*term), 1);
  const std::string listing = commandOutput("unzip -Z1 " + shellQuoted(zip));
  EXPECT_EQ(listing, "f02.txt\nf05.txt\n");
  quit(*term);
}

TEST_F(akyListE2e, F3ViewsAMemberInLvxAndTheCopyGoesAfterwards) {
  const std::string zip =
      makeArchive("v.zip", {{"docs/notes.txt", "line one\nline two\n"}});
  auto term = start(zip);
  ASSERT_TRUE(term);
  press(*term, Key::f3);
  ASSERT_TRUE(term->waitForText("line two")) << term->screenText();
  EXPECT_TRUE(term->find("NOTES.TXT").has_value()) << term->screenText();
  EXPECT_EQ(inTemp(), std::vector<std::string>{"notes.txt"});
  press(*term, Key::f10);
  ASSERT_TRUE(term->waitForText("F10Quit"));
  term->waitForQuiet();
  EXPECT_TRUE(inTemp().empty());
  EXPECT_EQ(shown(*term, 3, 56, 4), "ZIP1");
  quit(*term);
}

TEST_F(akyListE2e, LevelTwoChangesGoBackIntoTheOuterZip) {
  const std::string outer = makeArchive("outer.zip", {{"a.txt", "a"}});
  ASSERT_NO_FATAL_FAILURE(
      addDataZip({{"one.txt", "1"}, {"two.txt", "2"}, {"three.txt", "3"}}));
  auto term = start(outer);
  ASSERT_TRUE(term);
  press(*term, Key::down);
  EXPECT_EQ(highlighted(*term), "data     zip");
  press(*term, Key::enter);
  ASSERT_TRUE(term->waitForText("ZIP2")) << term->screenText();
  term->waitForQuiet();
  EXPECT_TRUE(term->find("\u2500 DATA.ZIP \u2500").has_value());
  EXPECT_EQ(shown(*term, 3, 20, 1), "3");
  press(*term, Key::down);  // two.txt
  press(*term, Key::f8);
  type(*term, "y");
  ASSERT_TRUE(term->waitFor([&] { return shown(*term, 3, 20, 1) == "2"; }))
      << term->screenText();
  press(*term, Key::escape);
  ASSERT_TRUE(term->waitForText("ZIP1")) << term->screenText();
  term->waitForQuiet();
  EXPECT_EQ(highlightRow(*term), 1);
  const std::string check = src_ + "/check";
  fs::create_directories(check);
  ASSERT_EQ(system(("unzip -q -o " + shellQuoted(outer) + " data.zip -d " +
                    shellQuoted(check))
                       .c_str()),
            0);
  EXPECT_EQ(commandOutput("unzip -Z1 " + shellQuoted(check + "/data.zip")),
            "one.txt\nthree.txt\n");
  EXPECT_TRUE(inTemp().empty());
  quit(*term);
}

TEST_F(akyListE2e, AltXAtLevelTwoDropsTheChange) {
  ASSERT_NO_FATAL_FAILURE(addDataZip({{"one.txt", "1"}, {"two.txt", "2"}}));
  const std::string outer = install_.work + "/outer.zip";
  const std::string before = readFile(outer);
  auto term = start(outer);
  ASSERT_TRUE(term);
  press(*term, Key::enter);
  ASSERT_TRUE(term->waitForText("ZIP2"));
  term->waitForQuiet();
  press(*term, Key::f8);
  type(*term, "y");
  ASSERT_TRUE(term->waitFor([&] { return shown(*term, 3, 20, 1) == "1"; }));
  ASSERT_TRUE(term->sendAlt('x'));
  EXPECT_EQ(term->waitForExit(), 0);
  EXPECT_EQ(readFile(outer), before);
  EXPECT_TRUE(fs::is_empty(install_.temp));
}

TEST_F(akyListE2e, AnInnerLzhInAnArjGoesBackIntoTheArj) {
  makeArchive("inner.lzh", {{"keep.txt", "k"}, {"drop.txt", "d"}});
  const std::string outer = install_.work + "/outer.arj";
  ASSERT_EQ(
      system(("cd " + shellQuoted(install_.work) +
              " && arj a -y outer.arj inner.lzh >/dev/null && rm inner.lzh")
                 .c_str()),
      0);
  auto term = start(outer);
  ASSERT_TRUE(term);
  EXPECT_EQ(shown(*term, 3, 56, 4), "ARJ1");
  press(*term, Key::enter);
  ASSERT_TRUE(term->waitForText("LZH2")) << term->screenText();
  term->waitForQuiet();
  EXPECT_TRUE(term->find("\u2500 INNER.LZH \u2500").has_value());
  type(*term, "d");
  EXPECT_EQ(highlighted(*term), "drop     txt");
  press(*term, Key::f8);
  type(*term, "y");
  ASSERT_TRUE(term->waitFor([&] { return shown(*term, 3, 20, 1) == "1"; }))
      << term->screenText();
  press(*term, Key::f10);
  ASSERT_TRUE(term->waitForText("ARJ1"));
  term->waitForQuiet();
  const std::string check = src_ + "/check";
  fs::create_directories(check);
  ASSERT_EQ(system(("cd " + shellQuoted(check) + " && arj e -y " +
                    shellQuoted(outer) + " >/dev/null")
                       .c_str()),
            0);
  const std::string listing =
      commandOutput("jlha -l " + shellQuoted(check + "/inner.lzh"));
  EXPECT_NE(listing.find("keep.txt"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("drop.txt"), std::string::npos) << listing;
  quit(*term);
}

// An inner archive in a folder of the outer one goes back in its own place,
// not as a new member at the top, and its namesake at the top is left alone.
TEST_F(akyListE2e, AnInnerZipInAFolderGoesBackToThatMember) {
  makeArchive("inner.zip", {{"keep.txt", "k"}, {"drop.txt", "d"}});
  ASSERT_EQ(system(("cd " + shellQuoted(install_.work) +
                    " && mkdir sub && mv inner.zip sub/")
                       .c_str()),
            0);
  makeArchive("inner.zip", {{"top.txt", "t"}});
  const std::string topBefore = readFile(install_.work + "/inner.zip");
  const std::string outer = install_.work + "/outer.zip";
  ASSERT_EQ(system(("cd " + shellQuoted(install_.work) +
                    " && zip -q outer.zip inner.zip sub/inner.zip && rm -r "
                    "inner.zip sub")
                       .c_str()),
            0);
  auto term = start(outer);
  ASSERT_TRUE(term);
  press(*term, Key::home);
  press(*term, Key::down);
  press(*term, Key::enter);
  ASSERT_TRUE(term->waitForText("ZIP2")) << term->screenText();
  term->waitForQuiet();
  type(*term, "d");
  ASSERT_EQ(highlighted(*term), "drop     txt") << term->screenText();
  press(*term, Key::f8);
  type(*term, "y");
  ASSERT_TRUE(term->waitFor([&] { return shown(*term, 3, 20, 1) == "1"; }))
      << term->screenText();
  press(*term, Key::f10);
  ASSERT_TRUE(term->waitForText("ZIP1"));
  term->waitForQuiet();
  EXPECT_TRUE(inTemp().empty());
  quit(*term);

  const std::string listing = commandOutput("unzip -l " + shellQuoted(outer));
  EXPECT_NE(listing.find("   sub/inner.zip\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("   inner.zip\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("2 files"), std::string::npos) << listing;
  const std::string check = src_ + "/check";
  fs::create_directories(check);
  ASSERT_EQ(
      system(("cd " + shellQuoted(check) + " && unzip -q " + shellQuoted(outer))
                 .c_str()),
      0);
  EXPECT_EQ(readFile(check + "/inner.zip"), topBefore);
  const std::string inner =
      commandOutput("unzip -l " + shellQuoted(check + "/sub/inner.zip"));
  EXPECT_NE(inner.find("keep.txt"), std::string::npos) << inner;
  EXPECT_EQ(inner.find("drop.txt"), std::string::npos) << inner;
}

TEST_F(akyListE2e, AnArchiveOfTheSameKindAtLevelTwoIsNotOpened) {
  makeArchive("deep.zip", {{"x.txt", "x"}});
  ASSERT_EQ(
      system(("cd " + shellQuoted(install_.work) +
              " && echo a > a.txt && zip -q data.zip deep.zip a.txt && rm "
              "deep.zip a.txt && zip -q "
              "outer.zip data.zip && rm data.zip")
                 .c_str()),
      0);
  auto term = start(install_.work + "/outer.zip");
  ASSERT_TRUE(term);
  press(*term, Key::enter);
  ASSERT_TRUE(term->waitForText("ZIP2"));
  term->waitForQuiet();
  EXPECT_EQ(term->cell(3, 21).bgPc(), 2);
  press(*term, Key::down);
  EXPECT_EQ(term->cell(3, 21).fgPc(), 8);  // not openable: subdirectory grey
  press(*term, Key::up);
  press(*term, Key::enter);
  ASSERT_TRUE(
      term->waitForText("Can only view compressed files to the second level"))
      << term->screenText();
  type(*term, " ");  // closes the message
  EXPECT_EQ(shown(*term, 3, 56, 4), "ZIP2");
  press(*term, Key::escape);
  ASSERT_TRUE(term->waitForText("ZIP1"));
  quit(*term);
}

TEST_F(akyListE2e, AFailedExtractionLeavesLevelOneAndTheHighlight) {
  // data.zip stored uncompressed, then one byte of it changed in the outer
  // archive: its checksum no longer matches and the extraction fails.
  makeArchive("data.zip", {{"one.txt", "some text that is long enough"}});
  const std::string outer = install_.work + "/outer.zip";
  ASSERT_EQ(system(("cd " + shellQuoted(install_.work) +
                    " && echo hi > a.txt && zip -q -0 outer.zip a.txt data.zip "
                    "&& rm a.txt "
                    "data.zip")
                       .c_str()),
            0);
  std::string bytes = readFile(outer);
  const size_t at = bytes.find("some text");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'S';
  writeFile(outer, bytes);
  auto term = start(outer);
  ASSERT_TRUE(term);
  press(*term, Key::down);
  press(*term, Key::enter);
  // The archiver's own reason, not a program that could not be started.
  ASSERT_TRUE(term->waitForText("Cannot extract data.zip: "))
      << term->screenText();
  EXPECT_TRUE(term->waitForText("CRC error")) << term->screenText();
  EXPECT_FALSE(term->find("Unable to access"));
  press(*term, Key::enter);
  EXPECT_EQ(shown(*term, 3, 56, 4), "ZIP1");
  EXPECT_EQ(highlighted(*term), "data     zip");
  EXPECT_TRUE(inTemp().empty());
  quit(*term);
}

// A ZIP archive with members named as given, made by Python's zipfile so
// that any stored name can be had.
std::string makeRawZip(
    const std::string& path,
    const std::vector<std::pair<std::string, std::string>>& members) {
  std::string script =
      "import zipfile\nz = zipfile.ZipFile(" + shellQuoted(path) + ", 'w')\n";
  auto pyBytes = [](const std::string& text) {
    std::string out = "b'";
    for (unsigned char c : text) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
    return out + "'";
  };
  for (const auto& [name, body] : members)
    script += "z.writestr(zipfile.ZipInfo(" + pyBytes(name) +
              ".decode('latin-1')), " + pyBytes(body) + ")\n";
  script += "z.close()\n";
  writeFile(path + ".py", script);
  EXPECT_EQ(system(("python3 " + shellQuoted(path + ".py")).c_str()), 0);
  fs::remove(path + ".py");
  return path;
}

TEST_F(akyListE2e, HostileAndOddMemberNamesExtractOnlyIntoTheStartDirectory) {
  const std::string outside = "/tmp/aky_evil_" + std::to_string(getpid());
  const std::vector<std::pair<std::string, std::string>> members = {
      {"../up.txt", "up\n"},
      {outside, "abs\n"},
      {"with blank.txt", "blank\n"},
      {"quo'te\"s.txt", "quotes\n"},
      {"ctl\x01\x1b[31m.txt", "control\n"},
      {"tab\tname.txt", "tab\n"},
      {"deep/a/b/c/d/file.txt", "deep\n"},
      {"averyveryverylongname.text", "long\n"},
      {"Case.TXT", "upper\n"},
      {"case.txt", "lower\n"},
      {"$(touch pwned).txt", "dollar\n"},
  };
  const std::string zip = makeRawZip(install_.work + "/odd.zip", members);
  auto term = start(zip);
  ASSERT_TRUE(term);
  EXPECT_EQ(shown(*term, 3, 20, 2), "11");
  for (size_t i = 0; i < members.size(); ++i) press(*term, Key::insert);
  press(*term, Key::f2);
  ASSERT_TRUE(term->find(" Extract tagged files? ").has_value())
      << term->screenText();
  type(*term, "y");
  ASSERT_TRUE(term->waitForText("F10Quit"));
  term->waitForQuiet();
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(install_.root + "/up.txt"));
  EXPECT_FALSE(fs::exists(install_.work + "/pwned"));
  EXPECT_EQ(readFile(install_.work + "/up.txt"), "up\n");
  EXPECT_EQ(readFile(install_.work + "/" + outside.substr(5)), "abs\n");
  EXPECT_EQ(readFile(install_.work + "/with blank.txt"), "blank\n");
  EXPECT_EQ(readFile(install_.work + "/quo'te\"s.txt"), "quotes\n");
  EXPECT_EQ(readFile(install_.work + "/file.txt"), "deep\n");
  EXPECT_EQ(readFile(install_.work + "/averyveryverylongname.text"), "long\n");
  EXPECT_EQ(readFile(install_.work + "/Case.TXT"), "upper\n");
  EXPECT_EQ(readFile(install_.work + "/$(touch pwned).txt"), "dollar\n");
  // Each case twin by its own name; the control bytes of a DOS name in a
  // ZIP are its code-page glyphs, and the copy has that name.
  EXPECT_EQ(readFile(install_.work + "/case.txt"), "lower\n");
  EXPECT_EQ(readFile(install_.work + "/ctl\u263a\u2190[31m.txt"), "control\n");
  // A TAB stays a control byte; the listing escapes it, and the copy has
  // the name the listing gave.
  EXPECT_EQ(readFile(install_.work + "/tab%09name.txt"), "tab\n");
  EXPECT_EQ(inWork().size(), 12u);  // the archive and its eleven members
  for (const std::string& name : inWork())
    EXPECT_TRUE(
        fs::is_regular_file(fs::symlink_status(install_.work + "/" + name)))
        << name;
  std::vector<std::string> atRoot;
  for (const auto& e : fs::directory_iterator(install_.root))
    atRoot.push_back(e.path().filename().string());
  std::sort(atRoot.begin(), atRoot.end());
  EXPECT_EQ(atRoot, (std::vector<std::string>{"home", "src", "temp", "work"}));

  // Viewing the one in a deep folder finds its copy under its last name.
  press(*term, Key::home);
  type(*term, "f");
  EXPECT_EQ(highlighted(*term), "file     txt");
  press(*term, Key::f3);
  ASSERT_TRUE(term->waitForText("deep")) << term->screenText();
  press(*term, Key::f10);
  ASSERT_TRUE(term->waitForText("F10Quit"));
  term->waitForQuiet();
  EXPECT_TRUE(inTemp().empty());
  quit(*term);
}

TEST_F(akyListE2e, AnArchiverThatStopsHalfWayThroughATaggedWalk) {
  const std::string zip = makeZip("walk.zip", 3);
  // The extractor is gone after its first run.
  fs::remove(install_.home + "/PKUNZIP.EXE");
  writeFile(install_.home + "/PKUNZIP.EXE",
            "#!/bin/bash\nrm -f \"$0\"\nexec -a \"$0\" " + binDir() +
                "/archiver_bridge \"$@\"\n");
  fs::permissions(install_.home + "/PKUNZIP.EXE", fs::perms::owner_all);
  auto term = start(zip);
  ASSERT_TRUE(term);
  for (int i = 0; i < 3; ++i) press(*term, Key::insert);
  press(*term, Key::f2);
  type(*term, "y");
  ASSERT_TRUE(
      term->waitForText("Unable to access " + install_.home + "/PKUNZIP.EXE"))
      << term->screenText();
  press(*term, Key::enter);
  EXPECT_EQ(inWork(), (std::vector<std::string>{"f01.txt", "walk.zip"}));
  // The first two have lost their tags, the third keeps its.
  EXPECT_EQ(shown(*term, firstRow, nameColumn + 8, 1), " ");
  EXPECT_EQ(shown(*term, firstRow + 1, nameColumn + 8, 1), " ");
  EXPECT_EQ(shown(*term, firstRow + 2, nameColumn + 8, 1), "\u2502");
  quit(*term);
}

TEST_F(akyListE2e, AViewerThatCrashesOrIsMissing) {
  const std::string zip = makeArchive("v.zip", {{"read.me", "hello\n"}});
  writeFile(install_.home + "/CRASH", "#!/bin/sh\nkill -SEGV $$\n");
  fs::permissions(install_.home + "/CRASH", fs::perms::owner_all);
  writeFile(install_.home + "/AKY.INI",
            "\x01"
            "C\r\n&\r\n&\r\n&\r\n&\r\n&CRASH\r\n");
  {
    auto term = start(zip);
    ASSERT_TRUE(term);
    press(*term, Key::f3);
    ASSERT_TRUE(term->waitForText("F10Quit"));
    term->waitForQuiet();
    EXPECT_TRUE(inTemp().empty());
    EXPECT_EQ(shown(*term, 4, 22, 11), "read     me");
    quit(*term);
  }
  writeFile(install_.home + "/AKY.INI",
            "\x01"
            "C\r\n&\r\n&\r\n&\r\n&\r\n" +
                install_.home + "/NOVIEWER\r\n");
  auto term = start(zip);
  ASSERT_TRUE(term);
  press(*term, Key::enter);
  EXPECT_TRUE(
      term->waitForText("Unable to access " + install_.home + "/NOVIEWER"))
      << term->screenText();
  press(*term, Key::escape);
  EXPECT_TRUE(inTemp().empty());
  quit(*term);
}

TEST_F(akyListE2e, AnEmptyArchiveShowsAnEmptyList) {
  const std::string zip = install_.work + "/empty.zip";
  writeFile(zip, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  for (Key last : {Key::escape, Key::f10}) {
    auto term = start(zip);
    ASSERT_TRUE(term);
    EXPECT_EQ(shown(*term, 3, 20, 2), "0\u2500");
    press(*term, Key::down);
    press(*term, Key::end);
    press(*term, Key::enter);
    press(*term, Key::insert);
    type(*term, "a");
    press(*term, Key::f1);
    EXPECT_TRUE(term->find("Arkly 2.2").has_value()) << term->screenText();
    type(*term, " ");
    term->sendKey(Key::f10, shift);
    ASSERT_TRUE(term->waitForText("Temp Drive")) << term->screenText();
    term->waitForQuiet();
    press(*term, Key::escape);
    ASSERT_TRUE(term->waitForText("F10Quit")) << term->screenText();
    quit(*term, last);
  }
  auto term = start(zip);
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->sendAlt('x'));
  EXPECT_EQ(term->waitForExit(), 0);
  EXPECT_TRUE(fs::is_empty(install_.temp));
}

// A member that looks like an archive but cannot be listed as one is no
// dead end: why is shown, and level 1 comes back as it was.
TEST_F(akyListE2e, AMemberThatIsNoArchiveStaysAtLevelOne) {
  struct Case {
    const char* what;
    const char* outer;
    const char* member;
    std::string bytes;
    const char* shown;  // the entry as the list shows it
  };
  const std::vector<Case> cases = {
      {"text named .zip in a ZIP", "outer.zip", "bad.zip",
       "this is not an archive at all\n", "bad      zip"},
      {"a DOS program in an ARJ", "outer.arj", "TEST.EXE",
       std::string("MZ\x90\0\3\0\0\0", 8) + std::string(200, '\xCC'),
       "test     exe"},
      {"a damaged ZIP", "outer.zip", "cut.zip", "", "cut      zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(src_);
    fs::create_directory(src_);
    std::string bytes = c.bytes;
    if (bytes.empty()) {  // a real ZIP cut in half
      makeArchive("whole.zip", {{"x.txt", std::string(4000, 'x')}});
      bytes = readFile(install_.work + "/whole.zip");
      bytes.resize(bytes.size() / 2);
      fs::remove(install_.work + "/whole.zip");
    }
    const std::string outer =
        makeArchive(c.outer, {{"a.txt", "alpha line\n"}, {c.member, bytes}});
    const std::string before = readFile(outer);
    auto term = start(outer);
    ASSERT_TRUE(term);
    press(*term, Key::down);
    ASSERT_EQ(highlighted(*term), c.shown);
    press(*term, Key::enter);
    ASSERT_TRUE(term->waitFor([&] { return term->bells() > 0; }))
        << term->screenText();
    term->waitForQuiet();
    // The message names the member, not its copy in the temporary folder.
    EXPECT_TRUE(term->find(c.member)) << term->screenText();
    EXPECT_FALSE(term->find("AKY.")) << term->screenText();
    EXPECT_FALSE(term->find("Unable to access")) << term->screenText();
    press(*term, Key::enter);
    EXPECT_EQ(shown(*term, 3, 59, 1), "1") << term->screenText();
    EXPECT_EQ(highlighted(*term), c.shown);
    EXPECT_TRUE(inTemp().empty());
    EXPECT_EQ(readFile(outer), before);
    // Level 1 works on as before.
    press(*term, Key::up);
    press(*term, Key::f3);
    ASSERT_TRUE(term->waitForText("alpha line")) << term->screenText();
    press(*term, Key::f10);
    ASSERT_TRUE(term->waitForText("F10Quit"));
    quit(*term);
    fs::remove(outer);
  }
}

TEST_F(akyListE2e, ShiftF10RunsTheSetupAndMakesTheTemporaryDirectoryAgain) {
  const std::string zip = makeArchive("s.zip", {{"read.me", "hello\n"}});
  auto term = start(zip);
  ASSERT_TRUE(term);
  std::vector<fs::path> made;
  for (const auto& e : fs::directory_iterator(install_.temp))
    made.push_back(e.path());
  ASSERT_EQ(made.size(), 1u);
  fs::remove_all(made[0]);
  term->sendKey(Key::f10, shift);
  ASSERT_TRUE(term->waitForText("Temp Drive")) << term->screenText();
  term->waitForQuiet();
  press(*term, Key::escape);
  ASSERT_TRUE(term->waitForText("F10Quit"));
  // A fresh private directory, under a new name.
  std::vector<fs::path> now;
  for (const auto& e : fs::directory_iterator(install_.temp))
    now.push_back(e.path());
  ASSERT_EQ(now.size(), 1u);
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(now[0])));
  EXPECT_EQ(now[0].filename().string().substr(0, 4), "AKY.");
  EXPECT_EQ(fs::status(now[0]).permissions() & fs::perms::all,
            fs::perms::owner_all);
  // Viewing works again.
  press(*term, Key::f3);
  ASSERT_TRUE(term->waitForText("hello")) << term->screenText();
  press(*term, Key::f10);
  ASSERT_TRUE(term->waitForText("F10Quit"));
  EXPECT_TRUE(fs::is_empty(now[0]));
  quit(*term);
  EXPECT_TRUE(fs::is_empty(install_.temp));
}

// The sample archives kept in the source tree, for the kind no tool here
// can make.
std::string sampleArchive(const std::string& name) {
  const std::string path = std::string(KV_FIXTURE_DIR) + "/" + name;
  return fs::exists(path) ? path : "";
}

TEST_F(akyListE2e, APakMemberIsExtractedAndViewed) {
  const std::string sample = sampleArchive("pak_crunched.pak");
  const std::string expected =
      sampleArchive("pak_arc_arj_expected_LICENSE.txt");
  ASSERT_FALSE(sample.empty() || expected.empty())
      << "the sample archives are missing: " << KV_FIXTURE_DIR;
  fs::copy_file(sample, install_.work + "/sample.pak");
  auto term = start(install_.work + "/sample.pak");
  ASSERT_TRUE(term);
  EXPECT_EQ(shown(*term, 3, 56, 4), "PAK1");
  EXPECT_EQ(highlighted(*term), "license");
  press(*term, Key::f2);
  // The prompt names the member as the archive stores it.
  EXPECT_TRUE(term->find(" Extract LICENSE? ").has_value())
      << term->screenText();
  type(*term, "y");
  ASSERT_TRUE(term->waitForText("F10Quit"));
  term->waitForQuiet();
  EXPECT_EQ(readFile(install_.work + "/LICENSE"), readFile(expected));
  press(*term, Key::f3);
  ASSERT_TRUE(term->waitForText("LICENSE")) << term->screenText();
  // The archiver names the member too, before it has finished and gone
  // with its own scratch folder: the copy alone is left once the viewer
  // runs.
  EXPECT_TRUE(term->waitFor([&] {
    try {
      return inTemp() == std::vector<std::string>{"LICENSE"};
    } catch (const fs::filesystem_error&) {
      return false;  // a folder went while it was read
    }
  })) << term->screenText();
  press(*term, Key::f10);
  ASSERT_TRUE(term->waitForText("PAK1"));
  term->waitForQuiet();
  EXPECT_TRUE(inTemp().empty());
  quit(*term);
}

// What an archiver writes is kept in the temporary directory: nothing of it
// shows behind the list, and none is left in the shell's screen when aky
// has ended.
TEST_F(akyListE2e, ArchiverOutputNeverReachesTheTerminal) {
  const std::string zip =
      makeArchive("quiet.zip", {{"read.me", "hello\n"}, {"two.txt", "2\n"}});
  auto term = start(zip);
  ASSERT_TRUE(term);
  press(*term, Key::f2);
  type(*term, "y");
  ASSERT_TRUE(
      term->waitFor([&] { return fs::exists(install_.work + "/read.me"); }));
  press(*term, Key::f3);
  ASSERT_TRUE(term->waitForText("hello")) << term->screenText();
  press(*term, Key::f10);
  ASSERT_TRUE(term->waitForText("F10Quit"));
  press(*term, Key::down);
  press(*term, Key::f8);
  type(*term, "y");
  ASSERT_TRUE(term->waitFor([&] { return !term->find("two      txt"); }))
      << term->screenText();
  EXPECT_FALSE(term->find("Extracted")) << term->screenText();
  quit(*term);
  // The shell's screen again: the archivers' lines would be here.
  EXPECT_FALSE(term->find("Extracted")) << term->screenText();
  EXPECT_FALSE(term->find(install_.temp)) << term->screenText();
}

// An archiver that runs and fails is a failed operation, shown with the
// archiver's own reason; "Unable to access" is kept for a program that
// cannot be started.
TEST_F(akyListE2e, AFailingArchiverIsShownWithItsReason) {
  struct Case {
    const char* what;
    std::function<void(const std::string& zip)> prepare;
    std::vector<Key> keys;
    std::string reason;
  };
  const std::string zip = install_.work + "/f.zip";
  const std::vector<Case> cases = {
      {"delete from a read-only archive",
       [](const std::string& z) {
         fs::permissions(z, fs::perms::owner_read | fs::perms::group_read);
       },
       {Key::f8},
       "Archive " + zip + " is read-only; not changed"},
      {"extraction onto a folder of the member's name",
       [this](const std::string&) {
         fs::create_directory(install_.work + "/a.txt");
       },
       {Key::f2},
       "cannot replace " + install_.work + "/a.txt: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(src_);
    fs::create_directory(src_);
    makeArchive("f.zip", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    c.prepare(zip);
    const std::string before = readFile(zip);
    auto term = start(zip);
    ASSERT_TRUE(term);
    for (Key key : c.keys) press(*term, key);
    type(*term, "y");
    ASSERT_TRUE(term->waitForText(c.reason)) << term->screenText();
    EXPECT_FALSE(term->find("Unable to access"));
    press(*term, Key::enter);
    EXPECT_TRUE(term->waitForText("a        txt")) << term->screenText();
    EXPECT_EQ(readFile(zip), before);
    quit(*term);
    fs::permissions(zip, fs::perms::owner_all);
    fs::remove(zip);
    fs::remove_all(install_.work + "/a.txt");
  }
}

// A delete at level 2 that cannot be put back into the outer archive is
// said, not silently lost.
TEST_F(akyListE2e, AnOuterArchiveThatCannotBeWrittenIsSaidOnLeavingLevelTwo) {
  ASSERT_NO_FATAL_FAILURE(addDataZip({{"one.txt", "1"}, {"two.txt", "2"}}));
  const std::string outer = install_.work + "/outer.zip";
  auto term = start(outer);
  ASSERT_TRUE(term);
  press(*term, Key::enter);
  ASSERT_TRUE(term->waitForText("ZIP2"));
  term->waitForQuiet();
  press(*term, Key::f8);
  type(*term, "y");
  ASSERT_TRUE(term->waitFor([&] { return shown(*term, 3, 20, 1) == "1"; }));
  fs::permissions(outer, fs::perms::owner_read);
  const std::string before = readFile(outer);
  press(*term, Key::escape);
  ASSERT_TRUE(
      term->waitForText("Archive " + outer + " is read-only; not changed"))
      << term->screenText();
  press(*term, Key::enter);
  ASSERT_TRUE(term->waitForText("ZIP1")) << term->screenText();
  EXPECT_EQ(readFile(outer), before);
  quit(*term);
}

// The setup screen at level 2 keeps the open inner archive's copy: the
// delete made there still goes back into the outer archive, and members
// can still be viewed. A drive chosen meanwhile takes over once level 2 is
// left.
TEST_F(akyListE2e, TheSetupScreenAtLevelTwoKeepsTheInnerArchive) {
  ASSERT_NO_FATAL_FAILURE(
      addDataZip({{"one.txt", "first\n"}, {"two.txt", "second\n"}}));
  const std::string outer = install_.work + "/outer.zip";
  const std::string driveD = install_.root + "/d";
  fs::create_directory(driveD);
  auto term = start(outer, {"KV_DRIVE_D=" + driveD});
  ASSERT_TRUE(term);
  press(*term, Key::enter);
  ASSERT_TRUE(term->waitForText("ZIP2"));
  term->waitForQuiet();
  press(*term, Key::f8);  // one.txt
  type(*term, "y");
  ASSERT_TRUE(term->waitFor([&] { return shown(*term, 3, 20, 1) == "1"; }));
  term->sendKey(Key::f10, shift);
  ASSERT_TRUE(term->waitForText("Temp Drive")) << term->screenText();
  term->waitForQuiet();
  type(*term, "d");
  press(*term, Key::f2);
  ASSERT_TRUE(term->waitForText("ZIP2")) << term->screenText();
  term->waitForQuiet();
  press(*term, Key::f3);  // two.txt
  ASSERT_TRUE(term->waitForText("second")) << term->screenText();
  press(*term, Key::f10);
  ASSERT_TRUE(term->waitForText("ZIP2"));
  term->waitForQuiet();
  EXPECT_FALSE(term->find("Unable to")) << term->screenText();
  press(*term, Key::escape);
  ASSERT_TRUE(term->waitForText("ZIP1")) << term->screenText();
  term->waitForQuiet();
  EXPECT_FALSE(term->find("Unable to")) << term->screenText();
  EXPECT_EQ(commandOutput("unzip -p " + shellQuoted(outer) + " data.zip > " +
                          shellQuoted(src_ + "/d.zip") + " && unzip -Z1 " +
                          shellQuoted(src_ + "/d.zip")),
            "two.txt\n");
  // The temporary directory has moved to drive D.
  EXPECT_TRUE(fs::is_empty(install_.temp));
  EXPECT_EQ(
      std::distance(fs::directory_iterator(driveD), fs::directory_iterator()),
      1);
  quit(*term);
  EXPECT_TRUE(fs::is_empty(driveD));
}

// An archive that holds a member of its own name, viewed from its own
// folder: F2 on that member is refused and the archive stays as it was.
TEST_F(akyListE2e, F2NeverReplacesTheOpenArchive) {
  writeFile(src_ + "/selfref.zip", "not the archive\n");
  writeFile(src_ + "/a.txt", "a\n");
  const std::string zip = install_.work + "/selfref.zip";
  ASSERT_EQ(system(("cd " + shellQuoted(src_) + " && zip -q " +
                    shellQuoted(zip) + " a.txt selfref.zip")
                       .c_str()),
            0);
  const std::string before = readFile(zip);
  auto term = start("selfref.zip");
  ASSERT_TRUE(term);
  press(*term, Key::down);
  EXPECT_EQ(highlighted(*term), "selfref  zip");
  press(*term, Key::f2);
  type(*term, "y");
  ASSERT_TRUE(
      term->waitForText("Unable to extract selfref.zip over the open archive"))
      << term->screenText();
  press(*term, Key::enter);
  EXPECT_EQ(readFile(zip), before);
  // The archive still works.
  press(*term, Key::up);
  press(*term, Key::f2);
  type(*term, "y");
  EXPECT_TRUE(
      term->waitFor([&] { return fs::exists(install_.work + "/a.txt"); }));
  EXPECT_FALSE(term->find("Unable to")) << term->screenText();
  quit(*term);
}

}  // namespace
}  // namespace e2e
