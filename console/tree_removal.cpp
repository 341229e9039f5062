/*
 * Removes a folder tree using only system calls and a stack buffer. removeTree opens the folder
 * without following a link. emptyFolder reads the entries with getdents64 and unlinks files and
 * links. It enters each subfolder by descriptor, up to 32 levels deep, removes it once it is
 * empty, and closes the descriptor it was given.
 */
#include "console/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int deepest = 32;

void emptyFolder(int dirFd, int depth) {
  alignas(8) char buffer[4096];
  for (bool removed = true; removed;) {
    // Removing entries while reading may skip some: read again until a pass
    // removes nothing.
    removed = false;
    if (lseek(dirFd, 0, SEEK_SET) != 0) break;
    for (;;) {
      long n = syscall(SYS_getdents64, dirFd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        auto* entry = reinterpret_cast<dirent64*>(buffer + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' &&
            (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
          continue;
        // unlinkat without AT_REMOVEDIR removes files and links, including links to folders; only
        // a real folder fails here, and only then is it opened.
        if (unlinkat(dirFd, name, 0) == 0) {
          removed = true;
          continue;
        }
        if (depth >= deepest) continue;
        int sub = openat(dirFd, name,
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        emptyFolder(sub, depth + 1);
        if (unlinkat(dirFd, name, AT_REMOVEDIR) == 0) removed = true;
      }
    }
  }
  close(dirFd);
}

}  // namespace

void emptyFolderAt(int dirFd) { emptyFolder(dirFd, 0); }

bool removeTree(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  emptyFolderAt(fd);
  return rmdir(path) == 0 || errno == ENOENT;
}
