// A private working directory for external tools, removed with everything in
// it when the object goes out of scope. All of a process's scratch folders
// lie in one run folder under TMPDIR whose lock the process holds; a run
// ended by a kill leaves its folder behind, and the next run removes it.
#pragma once

#include <string>

struct ScratchDir {
  std::string path;  // empty when creation failed
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

// Removes what runs that were killed left behind; every run does it when
// it makes its run folder, and the bridge once at its start.
void removeStaleScratch();

// A free-to-try name for a temporary file beside target, noted in this
// run's lock before the file is made, so that the next run removes it if
// this one is killed before it is renamed or removed: "." + target's name +
// "." + this run's random token + random characters. The next run removes
// only names of that form with that token (and the one libzip makes beside
// such a name), whatever else a lock says.
std::string recordedTempName(const std::string& target);

// Removes a directory tree without following symbolic links out of it.
void removeTree(const std::string& path);

// Copies what an external tool extracted to path into outFd: a regular
// file's bytes, or a symbolic link's target text.
bool copyExtracted(const std::string& path, int outFd, std::string& error);

// The absolute form of a path, so a tool run in another directory finds it.
std::string absolutePath(const std::string& path);
