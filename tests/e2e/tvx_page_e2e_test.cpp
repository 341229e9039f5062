// The text finder's screenfuls on terminals of other sizes than 80x24: the
// prompt comes after 23 rows, or on a shorter terminal when the rows since
// the last one fill its height less the prompt's own rows, also after the
// terminal was resized, so that no row of the report scrolls away unseen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/e2e/tvx_report_testing.h"
#include "tests/support/temp_tree.h"

namespace e2e {
namespace {

const std::string& prompt = tvxPrompt;

// The rows the prompt takes at a width.
int promptRows(int columns) {
  return static_cast<int>((prompt.size() + columns - 1) / columns);
}

// The number of the last hit line on the screen and its row.
std::pair<int, int> lastHitShown(const Terminal& term) {
  for (int n = 200; n > 0; --n)
    if (auto at = term.find(numbered(n))) return {n, at->row};
  return {0, -1};
}

std::unique_ptr<Terminal> startTvx(const std::string& dir, int rows,
                                   int columns) {
  Launch launch;
  launch.program = binDir() + "/tvx";
  launch.args = {dir, "hit"};
  launch.rows = rows;
  launch.columns = columns;
  std::string error;
  auto term = Terminal::start(launch, &error);
  EXPECT_TRUE(term) << error;
  return term;
}

// Waits for the prompt's start, which stays on one row at every width
// here.
bool promptShown(Terminal& term) {
  return term.waitForText(prompt.substr(0, 20)) && term.waitForQuiet();
}

// Every screenful fills a terminal of up to 24 rows: the first one from
// the banner on row 1 down to the prompt on the last rows, each later one
// from row 1 with the row after the last one shown before. A taller
// terminal keeps screenfuls of 23 rows.
TEST(TvxPages, EveryScreenfulFillsTheTerminalsHeight) {
  TempDir tree;
  tree.write("f.txt", hitLines(150));
  const struct {
    int rows, columns;
  } sizes[] = {{20, 50}, {20, 80}, {30, 80}, {50, 120}, {24, 40}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" +
                 std::to_string(size.rows));
    auto term = startTvx(tree.path(), size.rows, size.columns);
    ASSERT_TRUE(term);
    ASSERT_TRUE(promptShown(*term)) << term->screenText();
    const int page =
        std::min(size.rows, 24) - promptRows(size.columns);
    EXPECT_EQ(term->rowText(0).substr(0, 10), "Trovex 1.0")
        << term->screenText();
    // Banner, "Searching" line (wrapped where narrow) and the file's
    // header come first, then the hits down to the row above the prompt.
    auto first = term->find(numbered(1));
    ASSERT_TRUE(first) << term->screenText();
    auto [last, row] = lastHitShown(*term);
    EXPECT_EQ(row, page - 1) << term->screenText();
    EXPECT_EQ(last, page - first->row) << term->screenText();
    EXPECT_EQ(term->rowText(page).substr(0, 10), prompt.substr(0, 10));

    ASSERT_TRUE(term->sendText("x"));
    ASSERT_TRUE(term->waitFor([&] {
      return term->find(numbered(last + page)).has_value();
    })) << term->screenText();
    ASSERT_TRUE(promptShown(*term)) << term->screenText();
    auto next = term->find(numbered(last + 1));
    ASSERT_TRUE(next) << term->screenText();
    // Where the screenful fills the terminal, the rows before it are gone.
    if (size.rows <= 24) {
      EXPECT_EQ(next->row, 0) << term->screenText();
    }
    EXPECT_EQ(lastHitShown(*term).first, last + page) << term->screenText();
    term->sendCtrl('c');
    EXPECT_EQ(term->waitForExit(), 0);
    EXPECT_EQ(term->modeDifferences(), "");
  }
}

// Resized at a prompt, the terminal's new height makes the next
// screenful, smaller or larger.
TEST(TvxPages, TheScreenfulAfterAResizeFollowsTheNewHeight) {
  TempDir tree;
  tree.write("f.txt", hitLines(150));
  for (int rows : {16, 40}) {
    SCOPED_TRACE("resized to 80x" + std::to_string(rows));
    auto term = startTvx(tree.path(), 24, 80);
    ASSERT_TRUE(term);
    ASSERT_TRUE(promptShown(*term)) << term->screenText();
    const int last = lastHitShown(*term).first;
    ASSERT_EQ(last, 20) << term->screenText();
    term->resize(rows, 80);
    ASSERT_TRUE(term->waitForQuiet());
    ASSERT_TRUE(term->sendText("x"));
    const int page = std::min(rows, 24) - 1;
    ASSERT_TRUE(term->waitFor([&] {
      return term->find(numbered(last + page)).has_value();
    })) << term->screenText();
    ASSERT_TRUE(promptShown(*term)) << term->screenText();
    EXPECT_EQ(lastHitShown(*term).first, last + page) << term->screenText();
    auto next = term->find(numbered(last + 1));
    ASSERT_TRUE(next) << term->screenText();
    if (rows <= 24) {
      EXPECT_EQ(next->row, 0) << term->screenText();
      EXPECT_EQ(term->rowText(rows - 1).substr(0, prompt.size()), prompt);
    }
    term->sendCtrl('c');
    EXPECT_EQ(term->waitForExit(), 0);
  }
}

}  // namespace
}  // namespace e2e
