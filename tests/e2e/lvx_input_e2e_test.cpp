// The file viewer on inputs that are not plain files, in a real
// pseudo-terminal: keys typed before a slow pipe's first byte, a file
// named while standard input is a pipe or /dev/null, a named FIFO, the
// short help option, and what a terminal without an alternate screen is
// left showing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/temp_tree.h"

namespace e2e {
namespace {

// Runs a shell command line whose lvx gets the pty as its controlling
// terminal; "LVX" in it stands for the viewer's path.
std::unique_ptr<Terminal> startShell(std::string command,
                                     const std::string& tmpDir,
                                     std::vector<std::string> env = {}) {
  const std::string lvx = "'" + binDir() + "/lvx'";
  for (std::size_t at = command.find("LVX"); at != std::string::npos;
       at = command.find("LVX", at + lvx.size()))
    command.replace(at, 3, lvx);
  Launch launch;
  launch.program = "/bin/sh";
  launch.args = {"-c", command};
  launch.env = std::move(env);
  launch.env.push_back("TMPDIR=" + tmpDir);
  std::string error;
  auto term = Terminal::start(launch, &error);
  EXPECT_TRUE(term) << error;
  return term;
}

// A shell loop that waits until the file `go` exists.
std::string waitFor(const std::string& go) {
  return "while [ ! -e '" + go + "' ]; do sleep 0.05; done";
}

void expectRestored(Terminal& term) {
  EXPECT_FALSE(term.altScreen());
  EXPECT_TRUE(term.cursor().visible);
  EXPECT_EQ(term.modeDifferences(), "");
}

// The viewer's frame is up: the status line names standard input and the
// key bar is drawn.
bool frameUp(Terminal& term) {
  return term.waitForText(" (stdin) ") && term.waitForText("F10Quit") &&
         term.waitForQuiet();
}

// Keys typed while the pipe has written nothing wait for its bytes: the
// viewer stays, shows them as they come and then moves as the keys said.
TEST(LvxSlowPipe, KeysBeforeTheFirstByteWaitForTheData) {
  TempDir spoolDir, signals;
  const std::string go = signals.path() + "/go";
  auto term = startShell(
      "{ " + waitFor(go) + "; seq 1 100; } | exec LVX", spoolDir.path());
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitFor([&] { return term->altScreen(); }));
  ASSERT_TRUE(term->sendKey(Key::down));
  ASSERT_TRUE(term->sendKey(Key::down));
  ASSERT_TRUE(frameUp(*term)) << term->screenText();
  EXPECT_FALSE(term->exited()) << term->screenText();
  EXPECT_NE(term->rowText(0).find("Row:1 "), std::string::npos)
      << term->rowText(0);

  signals.write("go", "");
  ASSERT_TRUE(term->waitForText("Row:3 ")) << term->screenText();
  ASSERT_TRUE(term->waitForQuiet());
  EXPECT_EQ(term->rowText(1).substr(0, 2), "3 ") << term->screenText();
  EXPECT_EQ(term->rowText(23).substr(0, 3), "25 ");
  ASSERT_TRUE(term->sendText("q"));
  EXPECT_EQ(term->waitForExit(), 0) << term->screenText();
  // Not the cursor: the two rows scrolled at once use a scroll region,
  // which the terminal's library sets between a save and a restore of
  // the cursor while it is hidden, and libvterm (unlike xterm) keeps the
  // visibility in that save, restoring it when the alternate screen ends.
  EXPECT_FALSE(term->altScreen());
  EXPECT_EQ(term->modeDifferences(), "");
  EXPECT_EQ(entriesOf(spoolDir.path()), std::vector<std::string>{});
}

// A quit key ends the viewer at once, however long the pipe stays silent.
TEST(LvxSlowPipe, AQuitKeyBeforeTheFirstByteQuits) {
  const struct {
    const char* name;
    std::string bytes;
  } keys[] = {{"q", "q"}, {"F10", xtermKey(Key::f10)}, {"Esc", "\x1b"}};
  for (const auto& key : keys) {
    SCOPED_TRACE(key.name);
    TempDir spoolDir, signals;
    auto term = startShell("{ " + waitFor(signals.path() + "/go") +
                               "; echo late; } | exec LVX",
                           spoolDir.path());
    ASSERT_TRUE(term);
    ASSERT_TRUE(term->waitFor([&] { return term->altScreen(); }));
    ASSERT_TRUE(term->sendBytes(key.bytes));
    // The shell waits for the writer too, which is still silent: the
    // viewer has ended when the terminal is handed back, its screen left
    // and then its modes restored.
    EXPECT_TRUE(term->waitFor([&] {
      return !term->altScreen() && term->modeDifferences().empty();
    })) << term->screenText()
        << term->modeDifferences();
    EXPECT_FALSE(term->find("late"));
    signals.write("go", "");
    EXPECT_EQ(term->waitForExit(), 0) << term->screenText();
    expectRestored(*term);
  }
}

// An input that ends without a byte, after keys were typed, is an empty
// file as any other.
TEST(LvxSlowPipe, InputEndingEmptyAfterAKeyIsAnEmptyFile) {
  TempDir spoolDir, signals;
  const std::string go = signals.path() + "/go";
  auto term = startShell("{ " + waitFor(go) + "; } | exec LVX",
                         spoolDir.path());
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitFor([&] { return term->altScreen(); }));
  ASSERT_TRUE(term->sendKey(Key::pageDown));
  ASSERT_TRUE(frameUp(*term)) << term->screenText();
  signals.write("go", "");
  ASSERT_TRUE(term->waitForText(" File is empty; press any key..."))
      << term->screenText();
  ASSERT_TRUE(term->sendText(" "));
  EXPECT_EQ(term->waitForExit(), 0) << term->screenText();
  expectRestored(*term);
}

// With a file named, standard input is none of the viewer's business: a
// pipe or /dev/null there, the keys come from the terminal.
TEST(LvxNamedFile, KeysComeFromTheTerminalWhateverStandardInputIs) {
  TempDir dir;
  std::string text;
  for (int n = 1; n <= 100; ++n) text += "line " + std::to_string(n) + "\n";
  const std::string path = dir.write("a.txt", text);
  for (const std::string input : {"echo piped |", "</dev/null"}) {
    SCOPED_TRACE(input);
    auto term = startShell(input + " exec LVX '" + path + "'", dir.path());
    ASSERT_TRUE(term);
    ASSERT_TRUE(term->waitForText("F10Quit")) << term->screenText();
    EXPECT_EQ(term->rowText(0).substr(0, 7), " A.TXT ");
    EXPECT_EQ(term->rowText(1).substr(0, 7), "line 1 ");
    ASSERT_TRUE(term->sendKey(Key::down));
    ASSERT_TRUE(term->waitForText("Row:2 ")) << term->screenText();
    EXPECT_EQ(term->rowText(1).substr(0, 7), "line 2 ");
    ASSERT_TRUE(term->sendKey(Key::f10));
    EXPECT_EQ(term->waitForExit(), 0) << term->screenText();
    expectRestored(*term);
  }
}

// A FIFO has no size: what its writer sends shows as it arrives.
TEST(LvxNamedFile, FifoShowsWhatArrives) {
  TempDir dir, spoolDir;
  const std::string fifo = dir.path() + "/f";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string go = dir.path() + "/go";
  auto term = startShell("{ " + waitFor(go) +
                             "; echo data; echo more; } > '" + fifo +
                             "' & exec LVX '" + fifo + "'",
                         spoolDir.path());
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitFor([&] { return term->altScreen(); }));
  dir.write("go", "");
  ASSERT_TRUE(term->waitForText("more")) << term->screenText();
  EXPECT_EQ(term->rowText(0).substr(0, 3), " F ") << term->rowText(0);
  EXPECT_EQ(term->rowText(1).substr(0, 5), "data ");
  EXPECT_EQ(term->rowText(2).substr(0, 5), "more ");
  EXPECT_FALSE(term->find("File is empty"));
  ASSERT_TRUE(term->sendKey(Key::end));
  ASSERT_TRUE(term->waitForQuiet());
  ASSERT_TRUE(term->sendKey(Key::escape));
  EXPECT_EQ(term->waitForExit(), 0) << term->screenText();
  expectRestored(*term);
  EXPECT_EQ(entriesOf(spoolDir.path()), std::vector<std::string>{});
}

// -h, -? and --help all give the whole help, with or without a terminal
// on standard input.
TEST(LvxHelp, ShortOptionsGiveTheWholeHelp) {
  for (const char* option : {"-h", "-?", "--help"}) {
    for (bool stdinIsTerminal : {true, false}) {
      SCOPED_TRACE(std::string(option) +
                   (stdinIsTerminal ? " on a terminal" : " from /dev/null"));
      Launch launch;
      launch.program = binDir() + "/lvx";
      launch.args = {option};
      launch.stdinIsTerminal = stdinIsTerminal;
      std::string error;
      auto term = Terminal::start(launch, &error);
      ASSERT_TRUE(term) << error;
      EXPECT_EQ(term->waitForExit(), 0) << term->screenText();
      EXPECT_TRUE(term->waitForText("SYNTAX ┌ LVX FILENAME"))
          << term->screenText();
      EXPECT_TRUE(term->find("q quit")) << term->screenText();
      EXPECT_TRUE(term->find("man lvx")) << term->screenText();
    }
  }
}

// A terminal without an alternate screen keeps what the viewer drew when
// it ends: all of it is cleared, the key bar on the last row too, whether
// the viewer is quit or ended by a signal.
TEST(LvxNoAlternateScreen, LeavingClearsEveryRow) {
  TempDir dir;
  const std::string path = dir.write("a.txt", "hello world\n");
  for (const char* name : {"vt100", "linux"}) {
    for (bool bySignal : {false, true}) {
      SCOPED_TRACE(std::string(name) + (bySignal ? " SIGTERM" : " F10"));
      Launch launch;
      launch.program = binDir() + "/lvx";
      launch.args = {path};
      launch.env = {std::string("TERM=") + name};
      std::string error;
      auto term = Terminal::start(launch, &error);
      ASSERT_TRUE(term) << error;
      ASSERT_TRUE(term->waitForText("F10Quit") && term->waitForQuiet())
          << term->screenText();
      ASSERT_FALSE(term->altScreen());
      if (bySignal) {
        term->sendSignal(SIGTERM);
        EXPECT_EQ(term->waitForExit(), 128 + SIGTERM);
      } else {
        ASSERT_TRUE(term->sendKey(Key::f10));
        EXPECT_EQ(term->waitForExit(), 0);
      }
      ASSERT_TRUE(term->waitForQuiet());
      for (int row = 0; row < term->rows(); ++row)
        EXPECT_EQ(term->rowText(row).find_first_not_of(' '),
                  std::string::npos)
            << "row " << row << ":\n"
            << term->screenText();
      EXPECT_EQ(term->modeDifferences(), "");
    }
  }
}

}  // namespace
}  // namespace e2e
