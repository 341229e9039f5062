// A private working directory for external tools, removed with everything in
// it when the object goes out of scope.
#pragma once

#include <string>

struct ScratchDir {
  std::string path;  // empty when creation failed
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

// Removes a directory tree without following symbolic links out of it.
void removeTree(const std::string& path);

// Copies what an external tool extracted to path into outFd: a regular
// file's bytes, or a symbolic link's target text.
bool copyExtracted(const std::string& path, int outFd, std::string& error);

// The absolute form of a path, so a tool run in another directory finds it.
std::string absolutePath(const std::string& path);
