// The depth-first walk over the directories to search: a directory's own
// files (those matching the mask) in the order the file system lists them,
// then each subdirectory whole, when subdirectories are wanted.
#pragma once

#include <string>
#include <string_view>

#include "text_finder/options.h"

class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  // Called before each directory is listed, so that a walk through a large
  // tree with few matching names can still be stopped; false ends the walk.
  virtual bool keepWalking() { return true; }
  // Called for every entry that matches the mask, files or not; false ends
  // the walk.
  virtual bool entry() = 0;
  // A file to search, as a complete path; false ends the walk.
  virtual bool file(const std::string& path) = 0;
};

// Walks dir. Names beginning with "." are files like any other, but such
// directories are never entered, and a link to a directory is never
// followed. Only regular files (or links to them) are handed over: devices,
// pipes and sockets are never opened, since opening some devices has
// effects of its own. Directories that cannot be read are passed over.
// Returns false when the visitor ended the walk.
bool searchDirectory(const std::string& dir, const FinderOptions& options,
                     const std::string& currentDir, WalkVisitor& visitor);

// What the options ask for: the single file when one was named, else the
// walk of searchDir. Returns false when the visitor ended the walk.
bool searchTarget(const FinderOptions& options, const std::string& currentDir,
                  WalkVisitor& visitor);

// Wildcard match without regard to case: "*" any run of characters (dots
// included), "?" one character. A mask ending in ".*" also matches a name
// without a dot, so "*.*" matches every name.
bool maskMatches(std::string_view mask, std::string_view name);
