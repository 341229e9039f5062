#include "text_finder/pipeline.h"

#include <gtest/gtest.h>

#include <random>

#include "text_finder/recording_console.h"
#include "tests/support/temp_tree.h"

namespace {

std::string runWith(const TempDir& dir, int threads, const std::string& text) {
  RecordingConsole console;
  Report report{console, text};
  report.pausing = false;
  SearchSetup setup;
  setup.options.searchDir = dir.path();
  setup.options.searchText = text;
  setup.options.includeSubdirs = true;
  setup.currentDir = "/";
  setup.threads = threads;
  runSearch(setup, report);
  writeSummary(report, false);
  return console.out;
}

// Many files with hits of very different amounts: the report from several
// threads is the one thread's, byte for byte.
TEST(RunSearch, ParallelReportEqualsSequentialReport) {
  TempDir dir;
  std::mt19937 random(99);
  for (int d = 0; d < 6; ++d) {
    for (int f = 0; f < 40; ++f) {
      std::string content;
      int lines = static_cast<int>(random() % 3000);
      for (int l = 0; l < lines; ++l)
        content += (random() % 5 == 0 ? "a Needle here " : "nothing ") +
                   std::to_string(l) + "\n";
      dir.write("d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt",
                content);
    }
  }
  dir.write("skip.exe", "needle\n");
  std::string one = runWith(dir, 1, "NEEDLE");
  EXPECT_NE(one.find("a Needle here"), std::string::npos);
  EXPECT_EQ(one.find("skip.exe"), std::string::npos);
  for (int threads : {2, 4})
    EXPECT_EQ(runWith(dir, threads, "NEEDLE"), one) << threads;
}

TEST(RunSearch, CancelStopsParallelSearch) {
  TempDir dir;
  for (int f = 0; f < 50; ++f) dir.write("f" + std::to_string(f), "hit\nhit\n");
  RecordingConsole console;
  console.keys = {Key::CtrlC};
  Report report{console, "HIT"};
  report.pausing = false;
  SearchSetup setup;
  setup.options.searchDir = dir.path();
  setup.options.searchText = "HIT";
  setup.currentDir = "/";
  setup.threads = 3;
  runSearch(setup, report);
  EXPECT_TRUE(report.cancelled);
  EXPECT_LT(report.totalHits, 100u);
}

// Ctrl+C while a tree is walked in which no name matches the mask: the
// walk looks at the keyboard between directories, not only at matching
// names. (With several threads the reporting thread polls the keyboard on
// its own, and the walk stops once that thread has seen the cancel.)
TEST(RunSearch, CancelEndsAWalkThatFindsNothingToSearch) {
  TempDir dir;
  for (int d = 0; d < 20; ++d)
    dir.write("d" + std::to_string(d) + "/f.txt", "hit\n");
  RecordingConsole console;
  console.keys = {Key::CtrlC};
  Report report{console, "HIT"};
  report.pausing = false;
  SearchSetup setup;
  setup.options.searchDir = dir.path();
  setup.options.fileMask = "*.none";
  setup.options.searchText = "HIT";
  setup.options.includeSubdirs = true;
  setup.currentDir = "/";
  setup.threads = 1;
  runSearch(setup, report);
  EXPECT_TRUE(report.cancelled);
  EXPECT_TRUE(console.keys.empty());
}

}  // namespace
