#include "text_finder/long_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

namespace {

void closeKeepingErrno(int fd) {
  int saved = errno;
  if (fd >= 0) close(fd);
  errno = saved;
}

}  // namespace

int openLongPathAt(int base, const char* name, int flags) {
  int fd = openat(base, name, flags);
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  // Directories are held by O_PATH descriptors: passing through one needs
  // only the right to search it, as in a path resolved in one call. The
  // caller's base descriptor is never closed here.
  std::string_view path = name;
  std::size_t start = 0;
  int dir = base;
  auto release = [&] {
    if (dir != base) closeKeepingErrno(dir);
  };
  if (path[0] == '/') {
    dir = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    while (start < path.size() && path[start] == '/') ++start;
  }
  for (;;) {
    if (path.size() - start < PATH_MAX) {
      fd = openat(dir, name + start, flags);
      release();
      return fd;
    }
    // The longest run of whole components that fits in one call.
    std::size_t cut = path.rfind('/', start + PATH_MAX - 1);
    if (cut == std::string_view::npos || cut <= start) {
      release();
      errno = ENAMETOOLONG;
      return -1;
    }
    int next = openat(dir, std::string(path.substr(start, cut - start)).c_str(),
                      O_PATH | O_DIRECTORY | O_CLOEXEC);
    release();
    if (next < 0) return -1;
    dir = next;
    start = cut + 1;
    while (start < path.size() && path[start] == '/') ++start;
  }
}

int openLongPath(const std::string& path, int flags) {
  return openLongPathAt(AT_FDCWD, path.c_str(), flags);
}
