// Runs an external archiver safely: an argument vector and no shell, no
// terminal input, its own process group and a time limit, so that neither a
// prompt, a hang nor a crash of the tool can hold up or take down the bridge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ChildResult {
  bool started = false;  // the program was found and executed
  bool exited = false;   // it ended by itself (not by a signal or time-out)
  int exitCode = -1;
  int signal = 0;  // the signal that ended it, if any
  bool timedOut = false;
  int timeLimit = 0;  // the seconds it was given
  std::string output;  // standard output and error, cut at 1 MiB

  bool succeeded() const { return started && exited && exitCode == 0; }
};

// Runs argv[0], looked up on PATH, with workDir as its working directory
// (empty: the bridge's own), standard input from /dev/null and both output
// streams captured. The child and anything it starts are killed after
// timeoutSeconds. With a maxFileSize of 0 or more, no file the tool writes may
// grow past that many bytes (a tool that tries is ended by SIGXFSZ). A
// tmpDir becomes the tool's TMPDIR, so that its own temporary files go where
// the bridge cleans up. The tool dies with the bridge, however the bridge
// ends.
ChildResult runChild(const std::vector<std::string>& argv,
                     const std::string& workDir, int timeoutSeconds,
                     int64_t maxFileSize = -1, const std::string& tmpDir = "");

// Makes SIGTERM, SIGINT, SIGHUP and SIGQUIT end the running tool's whole
// process group before they end the bridge.
void endChildrenWithBridge();

// The longest any archiver run may take: KV_ARCHIVER_TIMEOUT seconds when
// set, otherwise ten minutes.
int archiverTimeout();

// The time limit for an archiver run that reads and writes about this many
// bytes in all: a few seconds to start, plus the bytes at a rate far below
// what any of the archivers manages, so that a tool spinning on damaged
// data is stopped long before archiverTimeout(), which stays the most.
int archiverTimeoutFor(uint64_t bytes);

// A one-line description of how a failed run ended, for messages.
std::string describeFailure(const std::string& tool, const ChildResult& r);
