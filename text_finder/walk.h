// The depth-first walk over the directories to search: a directory's own
// files (those matching the mask) in the order the file system lists them,
// then each subdirectory whole, when subdirectories are wanted.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "text_finder/options.h"

// A directory of the walk, kept open for as long as the walk or a file
// handed over from it needs it: files are opened by their names inside it,
// which spares the system resolving the whole path for every file.
class WalkDirectory {
 public:
  // Takes over fd (closed when the last holder lets go; AT_FDCWD is never
  // closed). path is the directory's complete path ending in "/", or empty
  // for a file named by a complete path of its own.
  WalkDirectory(int fd, std::string path);
  ~WalkDirectory();
  WalkDirectory(const WalkDirectory&) = delete;
  WalkDirectory& operator=(const WalkDirectory&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};
using WalkDirectoryRef = std::shared_ptr<const WalkDirectory>;

class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  // Called before each directory is listed, so that a walk through a large
  // tree with few matching names can still be stopped; false ends the walk.
  virtual bool keepWalking() { return true; }
  // Called for every entry that matches the mask, files or not; false ends
  // the walk.
  virtual bool entry() = 0;
  // A file to search: name (NUL-terminated, valid during the call) inside
  // dir, so its complete path is dir->path() + name; a holder of dir may
  // open the file later. False ends the walk.
  virtual bool file(const WalkDirectoryRef& dir, const char* name) = 0;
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
