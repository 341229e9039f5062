// aky on terminals of other sizes and with names the 12-column window cannot
// hold: thousands of members, a larger window and a resize, the full-name
// line, UTF-8 and wide characters, and the prompt naming a long member and
// members by their UTF-8 names.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/aky_install.h"
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Columns (1-based) of the list: names from 22, the first rule at 34.
constexpr int nameColumn = 22, firstRuleColumn = 34;

class akyScreenE2e : public AkyE2eTest {
 protected:
  akyScreenE2e() : AkyE2eTest("aky_screen") {}

  // A ZIP made by zip(1) in the working directory, members in the order
  // given; names with "/" make folders.
  std::string makeZip(
      const std::string& name,
      const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string dir = install_.root + "/src/" + name + ".d";
    fs::create_directories(dir);
    std::string list;
    for (const auto& [member, body] : files) {
      writeFile(dir + "/" + member, body);
      list += " " + shellQuoted(member);
    }
    const std::string path = install_.work + "/" + name;
    const std::string command =
        "cd " + shellQuoted(dir) + " && zip -q -X " + shellQuoted(path) + list;
    EXPECT_EQ(system(command.c_str()), 0) << command;
    return path;
  }

  // aky in a UTF-8 locale on a terminal of rows x columns.
  std::unique_ptr<Terminal> start(const std::string& archive, int rows = 25,
                                  int columns = 80) {
    return AkyE2eTest::start(archive, {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}, rows,
                             columns);
  }

  // The screen row of the highlight bar, or 0.
  static int highlightRow(const Terminal& term) {
    for (int r = 1; r <= term.rows(); ++r)
      if (term.cell(r - 1, nameColumn - 1).bgPc() == 2) return r;
    return 0;
  }
  static std::string trimmed(std::string text) {
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  // The name field on the highlight bar, `width` columns.
  static std::string highlighted(const Terminal& term, int width = 12) {
    const int r = highlightRow(term);
    return r == 0 ? "" : trimmed(shown(term, r, nameColumn, width));
  }

  static void quit(Terminal& term) {
    ASSERT_TRUE(term.sendKey(Key::escape));
    EXPECT_EQ(term.waitForExit(), 0) << term.screenText();
  }
};

TEST_F(akyScreenE2e, EveryOfTwoThousandFiveHundredMembersIsReachable) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 1; i <= 2500; ++i) {
    char member[32];
    std::snprintf(member, sizeof member, "f%04d.txt", i);
    files.push_back({member, "x"});
  }
  auto term = start(makeZip("many.zip", files));
  ASSERT_TRUE(term);
  EXPECT_EQ(shown(*term, 3, 20, 5), "2500\u2500");
  EXPECT_TRUE(term->find("\u2500 MANY.ZIP \u2500").has_value());
  press(*term, Key::end);
  EXPECT_EQ(highlightRow(*term), 21);  // the window's last row
  EXPECT_EQ(highlighted(*term), "f2500    txt");
  EXPECT_EQ(trimmed(shown(*term, 24, 20, 40)), "f2500.txt");
  press(*term, Key::pageUp);
  EXPECT_EQ(highlighted(*term), "f2482    txt");
  press(*term, Key::home);
  EXPECT_EQ(highlighted(*term), "f0001    txt");
  for (char c : std::string("f2500")) send(*term, std::string(1, c));
  EXPECT_EQ(highlighted(*term), "f2500    txt");
  quit(*term);
}

TEST_F(akyScreenE2e, ALargerTerminalGrowsTheBoxAndShowsNamesInFull) {
  const std::string longName = "a member name far beyond twelve.text";
  auto term = start(makeZip("wide.zip", {{"docs/" + longName, "1"},
                                         {"a/readme.txt", "2"},
                                         {"b/readme.txt", "3"}}),
                    50, 120);
  ASSERT_TRUE(term);
  // Rows 3 to 47 (the 25-row screen's margins), columns 20 to 99 (the 40
  // extra columns in the name field).
  EXPECT_EQ(shown(*term, 47, 20, 1), "\u2514") << term->screenText();
  EXPECT_EQ(shown(*term, 47, 99, 1), "\u2518");
  EXPECT_EQ(shown(*term, 48, 20, 80), std::string(80, ' '));
  EXPECT_EQ(shown(*term, 47, 21, 38), "F1Help F2ExtractF3View F8DeleteF10Quit");
  EXPECT_EQ(shown(*term, 46, firstRuleColumn + 40, 1), "\u2502");
  // The name in full, the extension in the field's last three places.
  EXPECT_EQ(shown(*term, 4, nameColumn, 53),
            "a member name far beyond twelve                 text\u2502");
  EXPECT_EQ(trimmed(shown(*term, 49, 20, 80)), "docs/" + longName);
  // The two readme.txt rows read the same; the name line tells them apart.
  EXPECT_EQ(trimmed(shown(*term, 5, nameColumn, 52)),
            trimmed(shown(*term, 6, nameColumn, 52)));
  press(*term, Key::down);
  EXPECT_EQ(trimmed(shown(*term, 49, 20, 80)), "a/readme.txt");
  press(*term, Key::down);
  EXPECT_EQ(trimmed(shown(*term, 49, 20, 80)), "b/readme.txt");
  quit(*term);
}

TEST_F(akyScreenE2e, AResizeRedrawsTheListWithTheHighlightInView) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 1; i <= 40; ++i) {
    char member[32];
    std::snprintf(member, sizeof member, "f%02d.txt", i);
    files.push_back({member, "x"});
  }
  auto term = start(makeZip("resize.zip", files));
  ASSERT_TRUE(term);
  press(*term, Key::end);
  EXPECT_EQ(highlighted(*term), "f40      txt");

  term->resize(40, 100);
  ASSERT_TRUE(term->waitFor([&] {
    return shown(*term, 37, 79, 1) == "\u2518";
  })) << term->screenText();
  term->waitForQuiet();
  EXPECT_EQ(shown(*term, 37, 21, 7), "F1Help ");
  EXPECT_EQ(highlightRow(*term), 36);
  // The name field has the 20 extra columns.
  EXPECT_EQ(highlighted(*term, 32), "f40" + std::string(26, ' ') + "txt");
  EXPECT_EQ(trimmed(shown(*term, 39, 20, 60)), "f40.txt");
  press(*term, Key::up);
  EXPECT_EQ(highlighted(*term, 32), "f39" + std::string(26, ' ') + "txt");

  term->resize(25, 80);
  ASSERT_TRUE(term->waitFor([&] {
    return shown(*term, 22, 59, 1) == "\u2518" &&
           shown(*term, 37, 79, 1) != "\u2518";
  })) << term->screenText();
  term->waitForQuiet();
  EXPECT_EQ(highlighted(*term), "f39      txt");
  EXPECT_EQ(trimmed(shown(*term, 24, 20, 40)), "f39.txt");
  quit(*term);
}

TEST_F(akyScreenE2e, AUtf8NameShowsByItsCharactersAndIsSpelledOut) {
  const std::string zip = makeZip(
      "utf.zip", {{"plain.txt", "1"}, {"H\u00e9llo.txt", "2"}, {"z.txt", "3"}});
  {
    auto term = start(zip);
    ASSERT_TRUE(term);
    EXPECT_EQ(shown(*term, 5, nameColumn, 13), "h\u00e9llo    txt\u2502");
    // Typed in capitals, found without regard to case.
    send(*term, "H");
    send(*term, "\u00c9");
    EXPECT_EQ(highlighted(*term), "h\u00e9llo    txt");
    EXPECT_EQ(trimmed(shown(*term, 24, 20, 40)), "H\u00e9llo.txt");
    EXPECT_EQ(shown(*term, 5, nameColumn, 2), "h\u00e9");
    EXPECT_TRUE(term->cell(4, nameColumn).blink);
    // Backspace takes the whole "é" back: "h" stays spelled.
    press(*term, Key::backspace);
    EXPECT_TRUE(term->cell(4, nameColumn - 1).blink);
    EXPECT_FALSE(term->cell(4, nameColumn).blink);
    quit(*term);
  }
  auto term = start(zip, 30, 100);
  ASSERT_TRUE(term);
  EXPECT_EQ(shown(*term, 5, nameColumn, 33),
            "h\u00e9llo" + std::string(24, ' ') + "txt\u2502");
  quit(*term);
}

TEST_F(akyScreenE2e, WideCharactersAreCutWhole) {
  // "a" and five CJK characters fill eleven columns; the sixth would
  // straddle the twelfth and goes.
  auto term = start(makeZip("cjk.zip", {{"a\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57"
                                         "\u6f22\u5b57.txt",
                                         "1"}}));
  ASSERT_TRUE(term);
  EXPECT_EQ(term->charAt(3, nameColumn - 1), U'a');
  EXPECT_EQ(term->charAt(3, nameColumn), U'\u6f22');
  EXPECT_EQ(term->charAt(3, nameColumn + 8), U'\u6f22');  // the fifth
  EXPECT_EQ(term->charAt(3, nameColumn + 10), U' ');
  EXPECT_EQ(shown(*term, 4, firstRuleColumn, 1), "\u2502");
  quit(*term);
}

TEST_F(akyScreenE2e, ThePromptNamesALongMemberShortenedInTheMiddle) {
  const std::string name =
      "the-beginning-of-a-member-name-that-runs-on-and-on-past-the-screen-"
      "to-its-end.txt";
  auto term = start(makeZip("long.zip", {{"dir/" + name, "1"}}));
  ASSERT_TRUE(term);
  press(*term, Key::f2);
  const auto at = term->find(" Extract dir/the-beginning-of");
  ASSERT_TRUE(at.has_value()) << term->screenText();
  const std::string title = term->rowText(at->row);
  EXPECT_NE(title.find("..."), std::string::npos) << title;
  EXPECT_NE(title.find("-to-its-end.txt? "), std::string::npos) << title;
  EXPECT_EQ(title.find(name), std::string::npos) << title;
  EXPECT_NE(title.find("\u2510"), std::string::npos) << title;  // framed
  send(*term, "N");
  quit(*term);
  EXPECT_FALSE(fs::exists(install_.work + "/" + name));
}

// Names code page 437 lacks show in the F2 and F8 prompts by their
// characters, wide ones two columns: the box's frame closes right after
// the title, and a long name loses its middle on character boundaries.
TEST_F(akyScreenE2e, ThePromptNamesAUtf8MemberByItsCharacters) {
  const std::string cyrillic = "\u041f\u0440\u0438\u0432\u0435\u0442.txt";
  std::string cjk;
  for (int i = 0; i < 20; ++i) cjk += "\u6f22";
  for (int i = 0; i < 20; ++i) cjk += "\u5b57";
  cjk += ".txt";  // 84 columns
  auto term = start(makeZip("names.zip", {{cyrillic, "1"}, {cjk, "2"}}));
  ASSERT_TRUE(term);

  // The box's top row (0-based) found by the prompt's verb.
  auto promptRow = [&](const std::string& verb) {
    const auto at = term->find(" " + verb + " ");
    return at ? at->row : -1;
  };

  // " Delete Привет.txt? " takes 20 columns; the frame from column 5 (1-based)
  // closes right after it.
  press(*term, Key::f8);
  int row = promptRow("Delete");
  ASSERT_GE(row, 0) << term->screenText();
  EXPECT_EQ(term->textAt(row, 4, 24),
            "\u250c\u2500 Delete " + cyrillic + "? \u2500\u2510");
  EXPECT_EQ(term->charAt(row, 14), U'\u041f');
  send(*term, "N");
  EXPECT_FALSE(term->find(" Delete ").has_value()) << term->screenText();

  // Room for 58 columns of name: 28 of its start (14 characters), "...",
  // and 26 of its end (11 characters and ".txt"; a twelfth would cross the
  // limit). The title takes 68 columns, the frame 72.
  press(*term, Key::down);
  press(*term, Key::f2);
  row = promptRow("Extract");
  ASSERT_GE(row, 0) << term->screenText();
  std::string head, tail;
  for (int i = 0; i < 14; ++i) head += "\u6f22";
  for (int i = 0; i < 11; ++i) tail += "\u5b57";
  EXPECT_EQ(term->textAt(row, 4, 72), "\u250c\u2500 Extract " + head + "..." +
                                          tail + ".txt? \u2500\u2510");
  EXPECT_EQ(term->charAt(row, 15), U'\u6f22');
  EXPECT_EQ(term->charAt(row, 15 + 26), U'\u6f22');
  EXPECT_EQ(term->charAt(row, 15 + 28), U'.');
  EXPECT_EQ(term->charAt(row, 15 + 31), U'\u5b57');
  EXPECT_EQ(term->charAt(row, 75), U'\u2510');
  send(*term, "N");
  quit(*term);
  EXPECT_FALSE(fs::exists(install_.work + "/" + cjk));
  EXPECT_FALSE(fs::exists(install_.work + "/" + cyrillic));
}

}  // namespace
}  // namespace e2e
