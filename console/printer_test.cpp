/*
 * With LPT3 unset, printerTarget falls back to /dev/lp2. An LPT1 value that starts with a bar
 * becomes a command without the bar, and any other value becomes a path.
 */
#include "console/printer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/support/environment.h"

namespace {

TEST(PrinterTarget, ComesFromLptnOrTheParallelPort) {
  unsetenv("LPT3");
  PrinterTarget t = printerTarget(3);
  EXPECT_FALSE(t.fromEnvironment);
  EXPECT_EQ(t.path, "/dev/lp2");
  {
    EnvironmentVariable lpt("LPT1", "|lp -d office");
    t = printerTarget(1);
    EXPECT_TRUE(t.isCommand);
    EXPECT_EQ(t.path, "lp -d office");
  }
  {
    EnvironmentVariable lpt("LPT1", "/tmp/paper");
    t = printerTarget(1);
    EXPECT_FALSE(t.isCommand);
    EXPECT_EQ(t.path, "/tmp/paper");
  }
}

}  // namespace
