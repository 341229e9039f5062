#include "text_finder/long_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

void closeKeepingErrno(int fd) {
  int saved = errno;
  if (fd >= 0) close(fd);
  errno = saved;
}

}  // namespace

int openLongPath(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags);
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  // Directories are held by O_PATH descriptors: passing through one needs
  // only the right to search it, as in a path resolved in one call.
  std::size_t start = 0;
  int dir = AT_FDCWD;
  if (path[0] == '/') {
    dir = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    while (start < path.size() && path[start] == '/') ++start;
  }
  for (;;) {
    if (path.size() - start < PATH_MAX) {
      fd = openat(dir, path.c_str() + start, flags);
      if (dir != AT_FDCWD) closeKeepingErrno(dir);
      return fd;
    }
    // The longest run of whole components that fits in one call.
    std::size_t cut = path.rfind('/', start + PATH_MAX - 1);
    if (cut == std::string::npos || cut <= start) {
      if (dir != AT_FDCWD) close(dir);
      errno = ENAMETOOLONG;
      return -1;
    }
    int next = openat(dir, path.substr(start, cut - start).c_str(),
                      O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir != AT_FDCWD) closeKeepingErrno(dir);
    if (next < 0) return -1;
    dir = next;
    start = cut + 1;
    while (start < path.size() && path[start] == '/') ++start;
  }
}
