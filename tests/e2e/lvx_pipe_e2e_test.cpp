// The file viewer on standard input in a real pseudo-terminal: a command's
// output piped in (finite and endless), an empty pipe, and a /proc file
// that reports no size. Keys come from the terminal while the data comes
// from the pipe, and the spool file never outlives the viewer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/temp_tree.h"

namespace e2e {
namespace {

// Runs `command | lvx ARGS` through the shell, so that lvx's standard
// input is a pipe while the pty stays its controlling terminal.
std::unique_ptr<Terminal> startPiped(const std::string& command,
                                     const std::string& tmpDir,
                                     const std::string& lvxArgs = "") {
  Launch launch;
  launch.program = "/bin/sh";
  launch.args = {"-c", command + " | exec '" + binDir() + "/lvx' " + lvxArgs};
  launch.env = {"TMPDIR=" + tmpDir};
  std::string error;
  auto term = Terminal::start(launch, &error);
  EXPECT_TRUE(term) << error;
  return term;
}

std::unique_ptr<Terminal> startOnFile(const std::string& path,
                                      const std::string& tmpDir) {
  Launch launch;
  launch.program = binDir() + "/lvx";
  launch.args = {path};
  launch.env = {"TMPDIR=" + tmpDir};
  std::string error;
  auto term = Terminal::start(launch, &error);
  EXPECT_TRUE(term) << error;
  return term;
}

bool cameUp(Terminal& term) {
  return term.waitForText("F10Quit") && term.waitForQuiet();
}

// Sends a key and waits until the screen has settled.
void press(Terminal& term, Key key) {
  ASSERT_TRUE(term.sendKey(key));
  ASSERT_TRUE(term.waitForQuiet(300ms));
}

// Rows 2 onwards and the status line from the percentage on: everything
// but the name, which differs between a file and standard input.
std::string screenButName(const Terminal& term) {
  std::string text = term.rowText(0).substr(14) + "\n";
  for (int r = 1; r < term.rows(); ++r) text += term.rowText(r) + "\n";
  return text;
}

std::string readLink(const std::string& path) {
  char target[4096];
  const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
}

// The pid of the lvx that the shell started.
pid_t lvxUnder(pid_t shell) {
  std::ifstream children("/proc/" + std::to_string(shell) + "/task/" +
                         std::to_string(shell) + "/children");
  for (pid_t pid; children >> pid;) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (comm >> name && name == "lvx") return pid;
  }
  // A shell may replace itself by the last command of the pipeline.
  std::ifstream comm("/proc/" + std::to_string(shell) + "/comm");
  std::string name;
  return comm >> name && name == "lvx" ? shell : 0;
}

// The targets of the process's descriptors that lie in dir.
std::vector<std::string> openFilesIn(pid_t pid, const std::string& dir) {
  std::vector<std::string> found;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& fd : entriesOf(fds)) {
    const std::string target = readLink(fds + "/" + fd);
    if (target.rfind(dir + "/", 0) == 0) found.push_back(target);
  }
  return found;
}

void expectRestored(Terminal& term) {
  EXPECT_FALSE(term.altScreen());
  EXPECT_TRUE(term.cursor().visible);
  EXPECT_EQ(term.modeDifferences(), "");
}

// The same keys on `seq 1 200000` piped in and on the same bytes in a file
// give the same screens: the first one at once, a search that needs the
// end of the input, and End on the last line with its row number.
TEST(LvxPipe, SeqPipedInBehavesAsTheSameFile) {
  TempDir spoolDir, files;
  std::string seq;
  for (int n = 1; n <= 200000; ++n) seq += std::to_string(n) + "\n";
  const std::string path = files.write("seq.txt", seq);

  auto piped = startPiped("seq 1 200000", spoolDir.path());
  auto file = startOnFile(path, spoolDir.path());
  ASSERT_TRUE(piped && file);
  ASSERT_TRUE(cameUp(*piped)) << piped->screenText();
  ASSERT_TRUE(cameUp(*file)) << file->screenText();
  EXPECT_EQ(piped->rowText(0).substr(0, 9), " (stdin) ") << piped->rowText(0);
  EXPECT_EQ(file->rowText(0).substr(0, 9), " SEQ.TXT ");
  EXPECT_EQ(piped->rowText(1).substr(0, 2), "1 ");
  EXPECT_EQ(piped->rowText(23).substr(0, 3), "23 ");
  EXPECT_EQ(screenButName(*piped), screenButName(*file));

  for (Terminal* term : {piped.get(), file.get()}) {
    press(*term, Key::f4);
    ASSERT_TRUE(term->waitForText(" Find text ")) << term->screenText();
    ASSERT_TRUE(term->sendText("199990"));
    ASSERT_TRUE(term->waitForText("199990"));
    press(*term, Key::enter);
    ASSERT_TRUE(term->waitForText("Row:199990")) << term->screenText();
    ASSERT_TRUE(term->waitForQuiet());
  }
  EXPECT_EQ(piped->rowText(1).substr(0, 7), "199990 ");
  EXPECT_EQ(screenButName(*piped), screenButName(*file));

  for (Terminal* term : {piped.get(), file.get()}) {
    press(*term, Key::home);
    ASSERT_TRUE(term->waitForText("Row:1 ")) << term->screenText();
    press(*term, Key::end);
    ASSERT_TRUE(term->waitForText("200000")) << term->screenText();
    ASSERT_TRUE(term->waitForQuiet());
  }
  // The window ends with the last line and the empty one after its line
  // end, as for any file.
  EXPECT_EQ(piped->rowText(1).substr(0, 7), "199979 ") << piped->screenText();
  EXPECT_EQ(piped->rowText(22).substr(0, 7), "200000 ");
  EXPECT_EQ(piped->rowText(23).substr(0, 2), "  ");
  EXPECT_NE(piped->rowText(0).find("Row:199979 "), std::string::npos)
      << piped->rowText(0);
  EXPECT_EQ(screenButName(*piped), screenButName(*file));

  for (Terminal* term : {piped.get(), file.get()}) {
    ASSERT_TRUE(term->sendKey(Key::escape));
    EXPECT_EQ(term->waitForExit(), 0);
    expectRestored(*term);
  }
  EXPECT_EQ(entriesOf(spoolDir.path()), std::vector<std::string>{});
}

// `yes` never ends: the viewer shows it, moves through it, stops the wait
// of End at a key, ends on Esc and leaves no spool file behind. The spool
// lives in TMPDIR, unlinked from the start.
TEST(LvxPipe, EndlessPipeStaysResponsiveAndLeavesNothing) {
  TempDir spoolDir;
  auto term = startPiped("yes", spoolDir.path());
  ASSERT_TRUE(term);
  ASSERT_TRUE(cameUp(*term)) << term->screenText();
  EXPECT_EQ(term->rowText(1).substr(0, 2), "y ");
  EXPECT_EQ(term->rowText(23).substr(0, 2), "y ");

  const pid_t lvx = lvxUnder(term->pid());
  ASSERT_NE(lvx, 0);
  const std::vector<std::string> spools = openFilesIn(lvx, spoolDir.path());
  ASSERT_EQ(spools.size(), 1u);
  EXPECT_NE(spools[0].find("(deleted)"), std::string::npos) << spools[0];
  EXPECT_EQ(entriesOf(spoolDir.path()), std::vector<std::string>{});

  press(*term, Key::pageDown);
  ASSERT_TRUE(term->waitForText("Row:23 ")) << term->screenText();
  press(*term, Key::pageDown);
  ASSERT_TRUE(term->waitForText("Row:45 ")) << term->screenText();
  EXPECT_EQ(term->rowText(23).substr(0, 2), "y ");

  // End waits for an end that never comes, until a key stops it; then it
  // goes to the end of what has arrived.
  ASSERT_TRUE(term->sendKey(Key::end));
  ASSERT_TRUE(term->waitForText("Working..."));
  ASSERT_TRUE(term->sendText(" "));
  ASSERT_TRUE(term->waitFor([&] {
    return term->find("Working...") == std::nullopt &&
           term->find("Row:45 ") == std::nullopt;
  })) << term->screenText();
  ASSERT_TRUE(term->waitForQuiet());
  EXPECT_EQ(term->rowText(1).substr(0, 2), "y ");

  ASSERT_TRUE(term->sendKey(Key::escape));
  EXPECT_EQ(term->waitForExit(), 0) << term->screenText();
  expectRestored(*term);
  EXPECT_EQ(entriesOf(spoolDir.path()), std::vector<std::string>{});
}

// Lines that trickle in show as they arrive, without a key, and Esc ends
// the viewer while it waits for more.
TEST(LvxPipe, SlowInputShowsAsItArrives) {
  TempDir spoolDir, signals;
  const std::string go = signals.path() + "/go";
  // The second line comes only once the test has seen the first; after
  // the viewer has gone, the next empty line ends the writer.
  auto term = startPiped("{ echo first; while [ ! -e '" + go +
                             "' ]; do sleep 0.1; done; echo second; "
                             "while sleep 0.2; do echo; done; }",
                         spoolDir.path());
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText("first")) << term->screenText();
  EXPECT_EQ(term->rowText(0).substr(0, 9), " (stdin) ");
  signals.write("go", "");
  ASSERT_TRUE(term->waitForText("second")) << term->screenText();
  EXPECT_EQ(term->rowText(1).substr(0, 6), "first ");
  EXPECT_EQ(term->rowText(2).substr(0, 7), "second ");
  ASSERT_TRUE(term->sendKey(Key::escape));
  EXPECT_EQ(term->waitForExit(), 0) << term->screenText();
  expectRestored(*term);
  EXPECT_EQ(entriesOf(spoolDir.path()), std::vector<std::string>{});
}

// An empty pipe is an empty file; `lvx -` names standard input.
TEST(LvxPipe, EmptyPipeIsAnEmptyFile) {
  TempDir spoolDir;
  for (const std::string args : {"", "-"}) {
    SCOPED_TRACE("lvx " + args);
    auto term = startPiped("true", spoolDir.path(), args);
    ASSERT_TRUE(term);
    ASSERT_TRUE(term->waitForText(" File is empty; press any key..."))
        << term->screenText();
    ASSERT_TRUE(term->sendText(" "));
    EXPECT_EQ(term->waitForExit(), 0);
    expectRestored(*term);
  }
  EXPECT_EQ(entriesOf(spoolDir.path()), std::vector<std::string>{});
}

// /proc reports a size of 0 for files that hold text.
TEST(LvxPipe, ProcFileShowsItsContents) {
  std::ifstream in("/proc/cpuinfo");
  std::string first;
  ASSERT_TRUE(std::getline(in, first));
  const std::string label = first.substr(0, first.find_first_of("\t:"));
  ASSERT_FALSE(label.empty());

  TempDir spoolDir;
  auto term = startOnFile("/proc/cpuinfo", spoolDir.path());
  ASSERT_TRUE(term);
  ASSERT_TRUE(cameUp(*term)) << term->screenText();
  EXPECT_EQ(term->rowText(0).substr(0, 9), " CPUINFO ");
  EXPECT_EQ(term->rowText(1).substr(0, label.size()), label)
      << term->screenText();
  EXPECT_EQ(term->find("File is empty"), std::nullopt);
  press(*term, Key::end);
  ASSERT_TRUE(term->sendKey(Key::escape));
  EXPECT_EQ(term->waitForExit(), 0);
  expectRestored(*term);
}

}  // namespace
}  // namespace e2e
