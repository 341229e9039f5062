/*
 * Tests runCommand and runCaptured against real /bin/sh children. They cover argument passing
 * without a shell, how the child's own end is reported apart from the start code, the last line
 * kept from captured output, starts that fail, and the console being suspended and resumed around
 * a child that is not captured. The fixture gives each test an empty temporary folder and a
 * MemoryBackend whose suspend and resume counters show whether the terminal was handed back.
 */
#include "console/runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/memory_backend.h"
#include "console/screen.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

struct RunnerTest : testing::Test {
  // The console is process-wide static state, so a test that called initConsole would otherwise
  // leave it active for the next test; shutdownConsole returns at once when no console was
  // started.
  void TearDown() override { shutdownConsole(); }
  std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  TempDir tree;
  fs::path dir{tree.path()};
  MemoryBackend backend;
};

}  // namespace

TEST_F(RunnerTest, RunsTheProgramWithItsArgumentsAndRedirectsOutput) {
  fs::path out = dir / "AKY.TMP";
  // Arguments with blanks, quotes and shell characters arrive unchanged.
  ASSERT_EQ(runCommand({"/bin/sh", "-c", "printf '%s|' \"$@\"", "sh", "a b",
                        "$HOME", "x;y", "'q'"},
                       out.string()),
            0);
  // Each argument arrives as one "$@" word, so blanks, the unexpanded $HOME, the semicolon and the
  // quotes come back unchanged, each followed by "|".
  EXPECT_EQ(slurp(out), "a b|$HOME|x;y|'q'|");
}

TEST_F(RunnerTest, TheChildsOwnEndComesBesideTheStartCode) {
  struct Case {
    const char* what;
    const char* script;
    // The expected signal numbers are the POSIX ones for the scripts below: KILL is 9 and SEGV is
    // 11, each sent by the shell to itself through $$.
    int code, signal;
  } cases[] = {{"success", "exit 0", 0, 0},
               {"exit code", "exit 7", 7, 0},
               {"killed", "kill -KILL $$", 0, 9},
               {"crashed", "kill -SEGV $$", 0, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case runs twice, once with the terminal handed over and once captured into an unnamed
    // file, so both paths must report the child's end the same way.
    for (bool captured : {false, true}) {
      ChildExit exit;
      // Preset to a value no case expects, so a runner that left exit untouched would fail the
      // code check.
      exit.code = 99;
      // Started and ended is 0 whatever the child's own end was.
      EXPECT_EQ(captured ? runCaptured({"/bin/sh", "-c", c.script},
                                       dir.string(), exit)
                         : runCommand({"/bin/sh", "-c", c.script}, {}, &exit),
                0);
      EXPECT_EQ(exit.code, c.code);
      EXPECT_EQ(exit.signal, c.signal);
      EXPECT_EQ(exit.failed(), c.code != 0 || c.signal != 0);
    }
  }
}

// An archiver says why it failed on its last line, on either stream; the
// unnamed file it wrote to leaves nothing in the folder.
TEST_F(RunnerTest, CapturedOutputKeepsTheLastLineAndNoFile) {
  struct Case {
    const char* what;
    const char* script;
    const char* last;
  } cases[] = {
      {"standard output", "printf 'one\\ntwo\\n'", "two"},
      {"standard error last",
       "echo out; echo 'Archive a.zip is read-only; "
       "not changed' >&2; exit 1",
       "Archive a.zip is read-only; not changed"},
      {"blank lines and CR LF after it", "printf 'reason\\r\\n\\n  \\n'",
       "reason"},
      {"no line end", "printf 'cut short'", "cut short"},
      {"nothing", "true", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildExit exit;
    ASSERT_EQ(runCaptured({"/bin/sh", "-c", c.script}, dir.string(), exit), 0);
    EXPECT_EQ(exit.lastLine, c.last);
    // Checked after every case: the unnamed capture file must never appear as an entry in the
    // folder.
    EXPECT_TRUE(fs::is_empty(dir));
  }
  // Only the end of a long output is read.
  ChildExit exit;
  // About 30 KB of output, one "line N" per row; only the final row may come back.
  ASSERT_EQ(runCaptured({"/bin/sh", "-c",
                         "i=0; while [ $i -lt 3000 ]; do echo line $i; "
                         "i=$((i+1)); done"},
                        dir.string(), exit),
            0);
  EXPECT_EQ(exit.lastLine, "line 2999");
}

TEST_F(RunnerTest, ACapturedChildReadsNothingAndLeavesTheConsoleAlone) {
  // Starting the console first shows that a captured child gets /dev/null rather than the terminal
  // even while the console is active, so its read sees end of file.
  initConsole(backend);
  fs::path out = dir / "AKY.TMP";
  ChildExit exit;
  // Standard input is /dev/null even with the console running, and both
  // streams land in the file.
  ASSERT_EQ(runCommand({"/bin/sh", "-c",
                        "if read line; then echo got; else echo eof; fi; "
                        "echo err >&2"},
                       out.string(), &exit),
            0);
  EXPECT_EQ(slurp(out), "eof\nerr\n");
  // Standard error was written last, so its line is the one kept.
  EXPECT_EQ(exit.lastLine, "err");
  EXPECT_EQ(backend.suspendCount, 0);
  EXPECT_EQ(backend.resumeCount, 0);
  ASSERT_EQ(runCaptured({"/bin/true"}, dir.string(), exit), 0);
  EXPECT_EQ(backend.suspendCount, 0);
}

TEST_F(RunnerTest, AnOutputFileThatCannotBeMadeIsAFailedStart) {
  ChildExit exit;
  EXPECT_EQ(
      runCommand({"/bin/true"}, (dir / "no/such/AKY.TMP").string(), &exit), 2);
  // The folder for the unnamed file does not exist, which gives the same code 2.
  EXPECT_EQ(runCaptured({"/bin/true"}, (dir / "missing").string(), exit), 2);
}

TEST_F(RunnerTest, ProgramsThatCannotStartGiveTheirCode) {
  fs::path plain = dir / "not_executable";
  std::ofstream(plain) << "data";
  chmod(plain.c_str(), 0644);
  EXPECT_EQ(runCommand({(dir / "missing").string()}), 2);
  // The file exists but has mode 0644, so it cannot be executed and the code is 5.
  EXPECT_EQ(runCommand({plain.string()}), 5);
  // An empty argument vector has no program to run and is reported as code 2.
  EXPECT_EQ(runCommand({}), 2);
  ChildExit exit;
  EXPECT_EQ(runCaptured({(dir / "missing").string()}, dir.string(), exit), 2);
  EXPECT_EQ(exit.lastLine, "");
}

TEST_F(RunnerTest, TerminalIsHandedBackAroundTheChildAndTheCursorHiddenAfter) {
  initConsole(backend);
  normalCursor();
  writeAt("kept", 1, 1, 0x1F);
  ASSERT_EQ(runCommand({"/bin/true"}), 0);
  EXPECT_EQ(backend.suspendCount, 1);
  EXPECT_EQ(backend.resumeCount, 1);
  // After the child ends, the cursor shape is 0x2000, the value hideCursor sets, and the frame
  // shown afterwards has the cursor off while the grid's cells are kept.
  EXPECT_EQ(cursorShape(), 0x2000);
  EXPECT_FALSE(backend.cursorVisible);
  EXPECT_EQ(backend.shown[0], (Cell{'k', 0x1F}));
  // A failed start also hands the terminal back.
  EXPECT_EQ(runCommand({(dir / "missing").string()}), 2);
  EXPECT_EQ(backend.resumeCount, 2);
}
