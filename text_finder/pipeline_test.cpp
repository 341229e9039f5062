#include "text_finder/pipeline.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <functional>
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

// Trees that take the hand-over between the threads to its limits: files
// spread over many directories, one at a time, and hits enough to fill
// what waits to be reported, both in the file on report and in those after
// it. The report from several threads is the one thread's.
TEST(RunSearch, ParallelReportKeepsTheWalkOrderAtTheLimits) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> build;
    std::string lastLine;
  };
  std::string filler(100 * 1000, 'x');
  filler += '\n';
  std::string manyHits;
  for (int l = 0; l < 40000; ++l)
    manyHits += "needle line " + std::to_string(l) + "\n";
  Case cases[] = {
      {"OneFileInEachOfManyDirectories",
       [&](const TempDir& dir) {
         for (int d = 0; d < 300; ++d)
           dir.write("d" + std::to_string(d) + "/f.txt",
                     filler + "needle " + std::to_string(d) + "\n");
       },
       "Found \"NEEDLE\" 300 times in 300 files\n"},
      // About 3 MB of hits in the first file and 24 MB after it.
      {"HitsBeyondWhatWaitsToBeReported",
       [&](const TempDir& dir) {
         for (int f = 0; f < 9; ++f)
           dir.write("s" + std::to_string(f) + "/f.txt", manyHits);
         dir.write("s9/last.txt", "needle at the end\n");
       },
       "Found \"NEEDLE\" 360001 times in 10 files\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.build(dir);
    std::string one = runWith(dir, 1, "NEEDLE");
    ASSERT_GE(one.size(), c.lastLine.size());
    EXPECT_EQ(one.substr(one.size() - c.lastLine.size()), c.lastLine);
    EXPECT_EQ(runWith(dir, 2, "NEEDLE"), one);
  }
}

// With few descriptors to spare, the directories held open for the files
// that wait to be searched must not take them all: no file may be passed
// over for want of one.
TEST(RunSearch, ParallelSearchWithFewDescriptorsMissesNoFile) {
  TempDir dir;
  std::string filler(100 * 1000, 'x');
  filler += '\n';
  for (int d = 0; d < 200; ++d)
    dir.write("d" + std::to_string(d) + "/e/f.txt", filler + "needle\n");
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::string report = runWith(dir, 3, "NEEDLE");
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_NE(report.find("Found \"NEEDLE\" 200 times in 200 files\n"),
            std::string::npos)
      << report.substr(report.size() > 200 ? report.size() - 200 : 0);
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
