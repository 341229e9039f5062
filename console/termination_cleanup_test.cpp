/*
 * Tests removeOnTermination inside death-test child processes. Each child registers a folder and
 * raises SIGTERM or SIGHUP, and the parent then checks how the child ended and whether the folder
 * is still on disk.
 */
#include "console/termination_cleanup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_tree.h"

namespace {

namespace fs = std::filesystem;

void ownHandler(int) { _exit(42); }

// The folder goes, and then the program ends the way it would have: by the
// signal, or through the handler that was there before.
TEST(TerminationCleanup, TheFolderGoesBeforeTheProgramEnds) {
  for (int signal : {SIGTERM, SIGHUP}) {
    for (bool handled : {false, true}) {
      SCOPED_TRACE(std::to_string(signal) + (handled ? " handled" : ""));
      TempDir root;
      const std::string folder = root.mkdir("folder");
      root.write("folder/sub/file", "x");
      const auto ends = [&] {
        // The test handler is set before removeOnTermination, so the first call's install saves it
        // as the previous handler; that handler then exits with 42 after the folder is gone.
        if (handled) ::signal(signal, ownHandler);
        removeOnTermination(folder);
        raise(signal);
      };
      if (handled)
        EXPECT_EXIT(ends(), testing::ExitedWithCode(42), "");
      else
        EXPECT_EXIT(ends(), testing::KilledBySignal(signal), "");
      EXPECT_FALSE(fs::exists(folder));
    }
  }
}

TEST(TerminationCleanup, OnlyTheLastFolderAndNoneWhenForgotten) {
  TempDir root;
  const std::string first = root.mkdir("first");
  const std::string second = root.mkdir("second");
  EXPECT_EXIT(
      {
        removeOnTermination(first);
        removeOnTermination(second);
        raise(SIGTERM);
      },
      testing::KilledBySignal(SIGTERM), "");
  // Only the second folder goes: the later call replaced the stored path, so the first folder is
  // never touched.
  EXPECT_TRUE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));

  const std::string third = root.mkdir("third");
  EXPECT_EXIT(
      {
        removeOnTermination(third);
        removeOnTermination({});
        raise(SIGHUP);
      },
      testing::KilledBySignal(SIGHUP), "");
  EXPECT_TRUE(fs::exists(third));
}

}  // namespace
