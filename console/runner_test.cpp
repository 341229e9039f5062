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
  EXPECT_EQ(slurp(out), "a b|$HOME|x;y|'q'|");
}

TEST_F(RunnerTest, ExitCodeOfTheChildIsNotLookedAt) {
  EXPECT_EQ(runCommand({"/bin/sh", "-c", "exit 7"}), 0);
}

TEST_F(RunnerTest, ProgramsThatCannotStartGiveTheirCode) {
  fs::path plain = dir / "not_executable";
  std::ofstream(plain) << "data";
  chmod(plain.c_str(), 0644);
  EXPECT_EQ(runCommand({(dir / "missing").string()}), 2);
  EXPECT_EQ(runCommand({plain.string()}), 5);
  EXPECT_EQ(runCommand({}), 2);
}

TEST_F(RunnerTest, TerminalIsHandedBackAroundTheChildAndTheCursorHiddenAfter) {
  initConsole(backend);
  normalCursor();
  writeAt("kept", 1, 1, 0x1F);
  ASSERT_EQ(runCommand({"/bin/true"}), 0);
  EXPECT_EQ(backend.suspendCount, 1);
  EXPECT_EQ(backend.resumeCount, 1);
  EXPECT_EQ(cursorShape(), 0x2000);
  EXPECT_FALSE(backend.cursorVisible);
  EXPECT_EQ(backend.shown[0], (Cell{'k', 0x1F}));
  // A failed start also hands the terminal back.
  EXPECT_EQ(runCommand({(dir / "missing").string()}), 2);
  EXPECT_EQ(backend.resumeCount, 2);
}
