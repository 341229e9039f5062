// The text finder on a real pseudo-terminal: the pause after every
// screenful, Esc and the other keys at the prompt, Ctrl+C at the prompt and
// during the search, high intensity for file names, and the terminal handed
// back in its normal mode however the program ends.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/e2e/tvx_report_testing.h"
#include "tests/support/temp_tree.h"

namespace e2e {
namespace {

const std::string& prompt = tvxPrompt;

std::unique_ptr<Terminal> startTvx(const std::vector<std::string>& args,
                                   bool stdinIsTerminal = true,
                                   int columns = 80) {
  Launch launch;
  launch.program = binDir() + "/tvx";
  launch.args = args;
  launch.stdinIsTerminal = stdinIsTerminal;
  // 24 rows: a screenful is 23 rows of the report and the prompt's row.
  launch.rows = 24;
  launch.columns = columns;
  std::string error;
  auto term = Terminal::start(launch, &error);
  EXPECT_TRUE(term) << error;
  return term;
}

void expectEndedCleanly(Terminal& term) {
  EXPECT_EQ(term.waitForExit(), std::optional<int>(0)) << term.screenText();
  EXPECT_EQ(term.modeDifferences(), "");
}

TEST(TvxTerminal, PausesAfterEvery23RowsAndEscLetsTheRestRun) {
  TempDir tree;
  tree.write("f.txt", hitLines(60));
  auto term = startTvx({tree.path(), "hit"});
  ASSERT_TRUE(term);
  // Banner, "Searching" line, header and 20 hit lines make 23 rows.
  ASSERT_TRUE(term->waitForText(prompt)) << term->screenText();
  EXPECT_TRUE(term->find(numbered(20)));
  EXPECT_FALSE(term->find(numbered(21)));
  EXPECT_EQ(term->rowText(23).substr(0, prompt.size()), prompt);

  // Any other key: the next screenful, written over the prompt.
  term->sendText("x");
  ASSERT_TRUE(term->waitFor([&] {
    return term->find(numbered(43)).has_value();
  })) << term->screenText();
  ASSERT_TRUE(term->waitForText(prompt));
  EXPECT_FALSE(term->find(numbered(44)));
  auto row21 = term->find(numbered(21));
  ASSERT_TRUE(row21);
  EXPECT_EQ(term->rowText(row21->row).find('^'), std::string::npos);

  term->sendKey(Key::escape);
  ASSERT_TRUE(term->waitForText("Found \"HIT\" 60 times in 1 file"))
      << term->screenText();
  EXPECT_FALSE(term->find(prompt));
  expectEndedCleanly(*term);
}

// The row of the last hit line on the screen, and its number.
std::pair<int, int> lastHitShown(const Terminal& term) {
  for (int n = 200; n > 0; --n)
    if (auto at = term.find(numbered(n))) return {at->row, n};
  return {-1, 0};
}

// A header that wraps counts every row it takes: nothing written before the
// first prompt scrolls away, the banner included.
TEST(TvxTerminal, WrappedHeaderCountsAllItsRows) {
  TempDir tree;
  const std::string sub(170, 'd');
  tree.write(sub + "/f.txt", hitLines(60));
  auto term = startTvx({tree.path(), "hit", "/S"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText(prompt)) << term->screenText();
  std::size_t header = tree.path().size() + 1 + sub.size() + 6;
  int headerRows = static_cast<int>((header + 79) / 80);
  ASSERT_GE(headerRows, 3);
  EXPECT_EQ(term->rowText(0).substr(0, 10), "Trovex 1.0") << term->screenText();
  // Banner, "Searching" line and header leave 18 of 23 rows for hits.
  EXPECT_EQ(lastHitShown(*term).second, 23 - 2 - headerRows)
      << term->screenText();
  EXPECT_EQ(term->rowText(23).substr(0, prompt.size()), prompt);
}

// On a terminal narrower than the prompt, the prompt takes two rows and
// the report one row less; the prompt is cleared whole, and the next
// screenful goes on with the row after the last one shown, which fills
// the terminal so that the earlier one has just scrolled away.
TEST(TvxTerminal, NarrowTerminalKeepsEveryRowAndClearsTheWholePrompt) {
  TempDir tree;
  tree.write("f.txt", hitLines(60));
  auto term = startTvx({tree.path(), "hit"}, true, 40);
  ASSERT_TRUE(term);
  const std::string promptStart = prompt.substr(0, 40);
  ASSERT_TRUE(term->waitForText(prompt.substr(40))) << term->screenText();
  EXPECT_EQ(term->rowText(0).substr(0, 10), "Trovex 1.0") << term->screenText();
  auto promptAt = term->find(promptStart);
  ASSERT_TRUE(promptAt);
  auto [lastRow, lastHit] = lastHitShown(*term);
  ASSERT_GT(lastHit, 0);
  EXPECT_EQ(promptAt->row, lastRow + 1);

  term->sendText("x");
  ASSERT_TRUE(term->waitFor([&] {
    return term->find(numbered(lastHit + 1)).has_value() &&
           term->find(prompt.substr(40)).has_value();
  })) << term->screenText();
  auto after = term->find(numbered(lastHit + 1));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->row, 0) << term->screenText();
  // Only the new prompt is on the screen.
  auto again = term->find(promptStart);
  ASSERT_TRUE(again);
  EXPECT_GT(again->row, after->row);
  term->sendCtrl('c');
  expectEndedCleanly(*term);
}

TEST(TvxTerminal, FileNameInHighIntensity) {
  TempDir tree;
  tree.write("name.txt", "hit\n");
  auto term = startTvx({tree.path(), "hit"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText("Found \"HIT\" 1 time in 1 file"));
  auto at = term->find(tree.path() + "/name.txt");
  ASSERT_TRUE(at);
  int nameColumn = at->column + static_cast<int>(tree.path().size()) + 1;
  EXPECT_FALSE(term->cell(at->row, at->column).bold);
  EXPECT_FALSE(term->cell(at->row, nameColumn - 1).bold);  // the "/"
  for (int c = nameColumn; c < nameColumn + 8; ++c)
    EXPECT_TRUE(term->cell(at->row, c).bold) << c;
  EXPECT_FALSE(term->cell(at->row + 1, 4).bold);  // the hit line
  expectEndedCleanly(*term);
}

// Control codes from a file never reach the terminal: the 8-bit ones as
// UTF-8 (U+009B is a CSI on terminals that honour C1 controls) and as lone
// bytes show as the glyphs of their byte values, like the 7-bit ones;
// other UTF-8 passes as it is.
TEST(TvxTerminal, ControlCodesShowAsGlyphs) {
  TempDir tree;
  tree.write("f.txt",
             "hit \xc2\x9b"
             "2J utf8\n"
             "hit \x9b"
             "2J raw\n"
             "hit \xc2\x85 \x85 \xc3\xa9 \xc2\xa0|\n"
             "hit \x1b[2J \x7f\n");
  auto term = startTvx({tree.path(), "hit"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText("Found \"HIT\" 4 times in 1 file"))
      << term->screenText();
  for (const char* row : {"    1  hit \u00a22J utf8", "    2  hit \u00a22J raw",
                          "    3  hit \u00e0 \u00e0 \u00e9 \u00a0|",
                          "    4  hit \u2190[2J \u2302"})
    EXPECT_TRUE(term->find(row)) << row << "\n" << term->screenText();
  EXPECT_TRUE(term->find("Trovex 1.0")) << term->screenText();
  expectEndedCleanly(*term);
}

// A UTF-8 text is echoed upper-cased as characters and finds its letter in
// either case, never a letter that shares bytes with it (З and У differ
// from Ж only in the byte after the lead).
TEST(TvxTerminal, Utf8TextShownAndFoundAsCharacters) {
  TempDir tree;
  tree.write("f.txt",
             "\xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C\n"  // Жизнь
             "\xD0\x97\xD0\xB8\xD0\xBC\xD0\xB0\n"          // Зима
             "\xD0\xA3\xD1\x85\xD0\xBE\n"                  // Ухо
             "\xD0\xB6\xD0\xB8\xD1\x80\n");                // жир
  auto term = startTvx({tree.path(), "\xD0\xB6"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText("Found \"\u0416\" 2 times in 1 file"))
      << term->screenText();
  EXPECT_TRUE(term->find("for \u0416")) << term->screenText();
  EXPECT_TRUE(term->find("    1  \u0416\u0438\u0437\u043d\u044c"));
  EXPECT_TRUE(term->find("    4  \u0436\u0438\u0440"));
  EXPECT_FALSE(term->find("\u0417\u0438\u043c\u0430"));
  EXPECT_FALSE(term->find("\u0423\u0445\u043e"));
  expectEndedCleanly(*term);
}

TEST(TvxTerminal, CtrlCAtThePromptEndsWithTheCountsSoFar) {
  TempDir tree;
  tree.write("f.txt", hitLines(60));
  auto term = startTvx({tree.path(), "hit"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText(prompt));
  term->sendCtrl('c');
  ASSERT_TRUE(
      term->waitForText("Found \"HIT\" 20 times in 1 file (user cancelled)"))
      << term->screenText();
  expectEndedCleanly(*term);
}

// One file of 16 MB without the text under 4096 names (hard links) keeps
// the search busy for many seconds on 16 MB of disk. (Holes do not: they
// are skipped.)
void treeWithEndlessFile(const TempDir& tree) {
  tree.write("a.txt", "hit\n");
  std::string line = "abc 0123456789 xyz\n", content;
  while (content.size() < (16u << 20)) content += line;
  std::string first = tree.write("sub/big0.txt", content);
  for (int i = 1; i < 4096; ++i)
    ASSERT_EQ(
        link(first.c_str(),
             (tree.path() + "/sub/big" + std::to_string(i) + ".txt").c_str()),
        0);
}

TEST(TvxTerminal, CtrlCDuringTheSearchEndsAtOnce) {
  TempDir tree;
  treeWithEndlessFile(tree);
  auto term = startTvx({tree.path(), "hit", "/S"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText("    1  hit"));
  term->waitForQuiet(300ms);
  term->sendCtrl('c');
  ASSERT_TRUE(
      term->waitForText("Found \"HIT\" 1 time in 1 file (user cancelled)", 5s))
      << term->screenText();
  expectEndedCleanly(*term);
}

TEST(TvxTerminal, KeysComeFromTheTerminalWhenStdinIsNotOne) {
  TempDir tree;
  tree.write("f.txt", hitLines(30));
  auto term = startTvx({tree.path(), "hit"}, /*stdinIsTerminal=*/false);
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText(prompt));
  term->sendKey(Key::escape);
  ASSERT_TRUE(term->waitForText("Found \"HIT\" 30 times in 1 file"))
      << term->screenText();
  expectEndedCleanly(*term);
}

TEST(TvxTerminal, CursorKeyAtThePromptIsNotEsc) {
  TempDir tree;
  tree.write("f.txt", hitLines(60));
  auto term = startTvx({tree.path(), "hit"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText(prompt));
  // Up arrow begins with ESC, but it is a key of its own: next screenful,
  // pausing stays on.
  term->sendKey(Key::up);
  ASSERT_TRUE(
      term->waitFor([&] { return term->find(numbered(43)).has_value(); }));
  ASSERT_TRUE(term->waitForText(prompt));
  term->sendCtrl('c');
  ASSERT_TRUE(term->waitForText("(user cancelled)"));
  expectEndedCleanly(*term);
}

// Stopped at the prompt and continued (the shell's fg after Ctrl+Z): the
// shell has put the terminal in line mode and written its lines, so the
// finder takes raw mode back and draws the prompt again; a key without
// Enter shows the next screenful.
TEST(TvxTerminal, ContinuedAtThePromptTakesRawModeBackAndDrawsThePrompt) {
  TempDir tree;
  tree.write("f.txt", hitLines(60));
  auto term = startTvx({tree.path(), "hit"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText(prompt)) << term->screenText();
  term->sendSignal(SIGSTOP);
  // What the shell does meanwhile: its own terminal mode and its lines.
  int tty = open(("/proc/" + std::to_string(term->pid()) + "/fd/0").c_str(),
                 O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(tty, 0);
  ASSERT_EQ(tcsetattr(tty, TCSANOW, &term->initialModes()), 0);
  const std::string shell = "\r\n[1]+  Stopped\r\n$ fg\r\n";
  ASSERT_EQ(write(tty, shell.data(), shell.size()),
            static_cast<ssize_t>(shell.size()));
  close(tty);
  ASSERT_TRUE(term->waitForText("$ fg"));
  term->sendSignal(SIGCONT);
  ASSERT_TRUE(term->waitFor([&] {
    auto fg = term->find("$ fg");
    return fg && term->rowText(fg->row + 1).substr(0, prompt.size()) == prompt;
  })) << term->screenText();
  EXPECT_EQ(term->terminalModes().c_lflag & (ICANON | ECHO), 0u);
  term->sendText("x");
  ASSERT_TRUE(
      term->waitFor([&] { return term->find(numbered(21)).has_value(); }))
      << term->screenText();
  term->sendCtrl('c');
  ASSERT_TRUE(term->waitForText("(user cancelled)"));
  expectEndedCleanly(*term);
}

TEST(TvxTerminal, TerminationSignalRestoresTheTerminal) {
  TempDir tree;
  treeWithEndlessFile(tree);
  auto term = startTvx({tree.path(), "hit", "/S"});
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText("    1  hit"));
  term->sendSignal(SIGTERM);
  EXPECT_EQ(term->waitForExit(), std::optional<int>(128 + SIGTERM));
  EXPECT_EQ(term->modeDifferences(), "");
}

}  // namespace
}  // namespace e2e
