// Starts a child program and waits for it: either with the terminal handed
// back in its normal mode while it runs (a viewer), or with no terminal at
// all and its output kept in a file (an archiver).
#pragma once

#include <string>
#include <vector>

// Results besides 0 (started and ended) and a positive code for a program
// that could not be started (2 no such program, 5 no permission, otherwise
// the system's error number). The negative codes stay defined for callers
// that test them; this platform never returns them.
constexpr int RunShrinkFailed = -2;
constexpr int RunRegrowFailed = -3;
constexpr int RunNoRoom = -4;

// How a child that was started has ended.
struct ChildExit {
  int code = 0;    // its exit code, when it ended by itself
  int signal = 0;  // the signal that ended it, else 0
  // The last line that is not blank of what it wrote, when its output was
  // kept in a file; an archiver that fails says why there.
  std::string lastLine;
  bool failed() const { return code != 0 || signal != 0; }
};

// Runs arguments[0] with the whole vector as its arguments, directly and
// never through a shell, and waits for it; how it ended goes into *exit
// when exit is given.
//
// Without outputPath the child gets the terminal: the console is suspended
// while it runs (standard input is /dev/null when the console is not
// active), and the parent ignores Ctrl-C meanwhile.
//
// With outputPath the child never sees the terminal: its standard input is
// /dev/null and its standard output and error go into that file (created or
// truncated); the console is left as it is. A file that cannot be made is a
// child that cannot be started.
int runCommand(const std::vector<std::string>& arguments,
               const std::string& outputPath = {}, ChildExit* exit = nullptr);

// Like runCommand with an output file, the file being an unnamed one in
// folder, gone when the run is over: only its last line is kept.
int runCaptured(const std::vector<std::string>& arguments,
                const std::string& folder, ChildExit& exit);
