// Starts a child program and waits for it, with the terminal handed back in
// its normal mode while the child runs.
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

// Runs arguments[0] with the whole vector as its arguments, directly and
// never through a shell. When outputPath is not empty, the child's standard
// output goes into that file (created or truncated). The child's exit code
// is not looked at. Standard input is the terminal, unless the console is
// not active, in which case the child reads from /dev/null.
int runCommand(const std::vector<std::string>& arguments,
               const std::string& outputPath = {});
