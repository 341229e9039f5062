/*
 * Runs small shell commands through runChild and checks what ChildResult reports for each way a
 * tool can end: a nonzero exit, a crash, a time-out and a program that cannot be found.
 */
#include "archivers/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace {

TEST(ChildProcess, CapturesOutputAndExitCode) {
  ChildResult r =
      runChild({"sh", "-c", "echo out; echo err >&2; exit 3"}, "", 10);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.output, "out\nerr\n");
  EXPECT_FALSE(r.succeeded());
}

TEST(ChildProcess, GivesNoTerminalInput) {
  // Standard input is /dev/null, so read meets end of input at once: x stays empty and read
  // returns status 1.
  ChildResult r = runChild({"sh", "-c", "read x; echo \"[$x]\" $?"}, "", 10);
  EXPECT_EQ(r.output, "[] 1\n");
}

TEST(ChildProcess, SurvivesACrash) {
  // The shell sends SIGSEGV to itself, so it ends by a signal rather than an exit.
  ChildResult r = runChild({"sh", "-c", "kill -SEGV $$"}, "", 10);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.signal, SIGSEGV);
  EXPECT_NE(describeFailure("tool", r).find("crashed"), std::string::npos);
}

TEST(ChildProcess, StopsAHangingToolAndItsChildren) {
  auto start = std::chrono::steady_clock::now();
  // The background sleep outlives the shell unless the whole process group is killed; the
  // ten-second bound shows the one-second limit did not wait for it.
  ChildResult r = runChild({"sh", "-c", "sleep 30 & sleep 30"}, "", 1);
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.succeeded());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(ChildProcess, ReportsAMissingProgram) {
  ChildResult r = runChild({"no-such-program-kv"}, "", 10);
  EXPECT_FALSE(r.started);
  EXPECT_NE(
      describeFailure("no-such-program-kv", r).find("could not be started"),
      std::string::npos);
}

TEST(ChildProcess, RunsInTheGivenFolder) {
  ChildResult r = runChild({"pwd"}, "/usr", 10);
  EXPECT_EQ(r.output, "/usr\n");
}

}  // namespace
