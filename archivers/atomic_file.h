// Replacing a file so that it is either wholly old or wholly new: the new
// contents go into a temporary file in the same directory, which is flushed
// to disk and then renamed over the target. A failure, a full disk or a kill
// at any moment leaves the target as it was.
#pragma once

#include <string>
#include <sys/types.h>

struct TempFile {
  std::string path;  // for an unnamed file, its /proc/self/fd/N
  int fd = -1;
  bool unnamed = false;
};

// Creates an empty, private temporary file beside target (same directory, so
// the final rename cannot cross file systems). Where the file system allows
// it the file has no name until commitTemp, so a kill leaves nothing; its
// path then reopens it by descriptor, which serves writers that open a path
// but not those that make files beside it (needsName asks for a real name,
// which is recorded for the next run to remove after a kill).
bool createTempBeside(const std::string& target, TempFile& temp,
                      std::string& error, bool needsName = false);

// Flushes temp's contents (whatever wrote them, through the descriptor or by
// path), gives it the given permissions and renames it over target, then
// flushes the directory. On failure temp is removed and target is untouched.
// An extracted file is a new copy of what the archive holds and is not
// flushed (durable false), as unzip and lha do not; a rewritten archive is.
bool commitTemp(TempFile& temp, const std::string& target, mode_t mode,
                std::string& error, bool durable = true);

// Closes and removes temp; for every path where the work was abandoned.
void discardTemp(TempFile& temp);

// Writes all of data to fd; false on any error (a full disk included).
bool writeAll(int fd, const void* data, std::size_t size);

// Copies the whole of the file at path to fd.
bool copyFileTo(const std::string& path, int fd, std::string& error);

// Makes a new file at copyPath (it must not exist yet) holding the file at
// path, with path's access and modification times, so that an archiver
// packing the copy records the original's date.
bool stageCopy(const std::string& path, const std::string& copyPath,
               std::string& error);

// The directory part of a path ("." when it has none) and its last
// component.
std::string directoryOf(const std::string& path);
std::string baseNameOf(const std::string& path);

// The permission bits new files get under the current umask.
mode_t defaultFileMode();
