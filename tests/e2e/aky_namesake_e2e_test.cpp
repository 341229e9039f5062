// aky in a pseudo-terminal on an archive holding two inner archives whose
// names end alike, "inner.zip" and "../inner.zip": the copy opened at the
// second level goes back into the member it came from, by its stored name,
// and the namesake is left as it was.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/e2e/aky_install.h"
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

bool run(const std::string& command) { return system(command.c_str()) == 0; }

// The list screen's name column (0-based row and column): entries from row
// 3, names from column 21, the highlight bar in colour 2.
constexpr int firstRow = 3, nameColumn = 21;

class akyNamesakeE2e : public AkyE2eTest {
 protected:
  akyNamesakeE2e() : AkyE2eTest("aky_namesake") {}

  // The window row (0-based) of the highlight bar, or -1.
  static int highlightRow(const Terminal& term) {
    for (int r = firstRow; r < firstRow + 18; ++r)
      if (term.cell(r, nameColumn).bgPc() == 2) return r;
    return -1;
  }
  static std::string highlighted(const Terminal& term) {
    const int r = highlightRow(term);
    if (r < 0) return "";
    std::string name = term.textAt(r, nameColumn, 12);
    return name.substr(0, name.find_last_not_of(' ') + 1);
  }
};

TEST_F(akyNamesakeE2e, AnInnerArchiveGoesBackToItsOwnMemberNotItsNamesake) {
  const std::string src = install_.root + "/src";
  fs::create_directories(src);
  writeFile(src + "/top.txt", "top\n");
  writeFile(src + "/keep.txt", "keep\n");
  writeFile(src + "/drop.txt", "drop\n");
  const std::string outer = install_.work + "/outer.zip";
  // zip(1) takes "../" off a name; Python's zipfile stores it as given.
  ASSERT_TRUE(run("cd " + shellQuoted(src) +
                  " && zip -q -X top.zip top.txt"
                  " && zip -q -X up.zip keep.txt drop.txt"
                  " && python3 -c 'import sys, zipfile\n"
                  "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                  "    z.write(\"top.zip\", \"inner.zip\")\n"
                  "    z.write(\"up.zip\", \"../inner.zip\")' " +
                  shellQuoted(outer)));
  const std::string topBefore = readFile(src + "/top.zip");

  auto term = start(outer);
  ASSERT_TRUE(term);
  // Both entries show as INNER.ZIP; the second is "../inner.zip".
  press(*term, Key::down);
  ASSERT_EQ(highlightRow(*term), firstRow + 1) << term->screenText();
  press(*term, Key::enter);
  ASSERT_TRUE(term->waitForText("ZIP2")) << term->screenText();
  term->waitForQuiet();
  type(*term, "d");
  ASSERT_EQ(highlighted(*term), "drop     txt") << term->screenText();
  press(*term, Key::f8);
  type(*term, "y");
  ASSERT_TRUE(term->waitFor(
      [&] { return term->textAt(2, 19, 1) == "1"; }))  // one entry left
      << term->screenText();
  press(*term, Key::escape);
  ASSERT_TRUE(term->waitForText("ZIP1")) << term->screenText();
  term->waitForQuiet();
  ASSERT_TRUE(term->sendKey(Key::escape));
  EXPECT_EQ(term->waitForExit(), 0) << term->screenText();

  // Read back with unzip, which takes each member by its exact name when
  // piping it out.
  const std::string check = install_.root + "/check";
  fs::create_directories(check);
  ASSERT_TRUE(run("cd " + shellQuoted(check) + " && unzip -p " + shellQuoted(outer) +
                  " inner.zip > top.zip && unzip -p " + shellQuoted(outer) +
                  " ../inner.zip > up.zip && unzip -Z1 " + shellQuoted(outer) +
                  " > names && unzip -Z1 up.zip > up.names"));
  EXPECT_EQ(readFile(check + "/names"), "inner.zip\n../inner.zip\n");
  EXPECT_EQ(readFile(check + "/top.zip"), topBefore);
  EXPECT_EQ(readFile(check + "/up.names"), "keep.txt\n");
}

}  // namespace
}  // namespace e2e
