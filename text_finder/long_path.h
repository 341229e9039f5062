// Opening a file or directory by a path of any length. The walk builds
// paths from the names it lists, and a deep tree gives paths longer than
// the system takes in one call (PATH_MAX); those are opened a directory at
// a time, relative to descriptors, so depth has no limit.
#pragma once

#include <string>

// openat(2) of path inside the directory open as dir (AT_FDCWD: the current
// directory) with flags, also for a path longer than PATH_MAX. -1 with
// errno set when it fails.
int openLongPathAt(int dir, const char* path, int flags);

// The same from the current directory.
int openLongPath(const std::string& path, int flags);
