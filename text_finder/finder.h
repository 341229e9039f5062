// The finder program from start to end: the banner, the command line, the
// search and the summary on the line console.
#pragma once

#include <string>
#include <vector>

// The whole run, from the arguments after the program name. Ends the
// process with the exit code (0, or 255 for a command line it refuses).
[[noreturn]] void runFinder(const std::vector<std::string>& args);
