#include "archivers/atomic_file.h"

#include "archivers/scratch_dir.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string errnoText(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

bool fsyncPath(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0 ||
            errno == EINVAL;  // some file systems cannot sync directories
  close(fd);
  return ok;
}

}  // namespace

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t defaultFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

namespace {

// A free name beside target; it is recorded before the file is made, so a
// kill at any point leaves nothing the next run does not know.
int createRecorded(const std::string& target, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = recordedTempName(target);
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool createNamed(const std::string& target, TempFile& temp,
                 std::string& error) {
  std::string name;
  int fd = createRecorded(target, name);
  if (fd < 0) {
    error = errnoText("cannot create a temporary file beside " + target);
    return false;
  }
  temp.path = name;
  temp.fd = fd;
  temp.unnamed = false;
  return true;
}

// Gives the unnamed file a hidden name beside target, for the rename.
bool linkUnnamed(const TempFile& temp, const std::string& target,
                 std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = createRecorded(target, name);  // only to draw a free name
    if (fd < 0) return false;
    close(fd);
    unlink(name.c_str());
    if (linkat(AT_FDCWD, temp.path.c_str(), AT_FDCWD, name.c_str(),
               AT_SYMLINK_FOLLOW) == 0)
      return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

bool createTempBeside(const std::string& target, TempFile& temp,
                      std::string& error, bool needsName) {
  if (!needsName) {
    // A file without a name until it is complete: a kill before then
    // leaves nothing behind.
    int fd =
        open(directoryOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
      temp.fd = fd;
      temp.path = "/proc/self/fd/" + std::to_string(fd);
      temp.unnamed = true;
      return true;
    }
  }
  return createNamed(target, temp, error);
}

bool commitTemp(TempFile& temp, const std::string& target, mode_t mode,
                std::string& error, bool durable) {
  bool ok = true;
  // A named file may have been replaced by its writer (libzip and arj rename
  // their own file into place), so it is flushed through a fresh descriptor
  // by its name; the old descriptor may hold a file that is gone, not worth
  // writing out.
  if (durable && ok &&
      !(temp.unnamed ? fsync(temp.fd) == 0 : fsyncPath(temp.path, O_RDONLY)))
    ok = false;
  if (!ok) {
    error = errnoText("cannot write " + target);
    discardTemp(temp);
    return false;
  }
  std::string named = temp.path;
  if (temp.unnamed) {
    if (fchmod(temp.fd, mode) != 0 || !linkUnnamed(temp, target, named)) {
      error = errnoText("cannot replace " + target);
      discardTemp(temp);
      return false;
    }
  } else if (chmod(named.c_str(), mode) != 0) {
    error = errnoText("cannot replace " + target);
    discardTemp(temp);
    return false;
  }
  if (temp.fd >= 0 && close(temp.fd) != 0) ok = false;
  temp.fd = -1;
  if (!ok || rename(named.c_str(), target.c_str()) != 0) {
    error = errnoText("cannot replace " + target);
    unlink(named.c_str());
    temp.path.clear();
    return false;
  }
  temp.path.clear();
  if (durable) fsyncPath(directoryOf(target), O_RDONLY | O_DIRECTORY);
  return true;
}

void discardTemp(TempFile& temp) {
  if (temp.fd >= 0) close(temp.fd);
  temp.fd = -1;
  if (!temp.path.empty() && !temp.unnamed) unlink(temp.path.c_str());
  temp.path.clear();
}

bool writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool copyFileTo(const std::string& path, int fd, std::string& error) {
  int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    error = errnoText("cannot open " + path);
    return false;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errnoText("cannot read " + path);
      close(in);
      return false;
    }
    if (n == 0) break;
    if (!writeAll(fd, buf, static_cast<std::size_t>(n))) {
      error = errnoText("cannot write");
      close(in);
      return false;
    }
  }
  close(in);
  return true;
}

bool stageCopy(const std::string& path, const std::string& copyPath,
               std::string& error) {
  int fd =
      open(copyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && copyFileTo(path, fd, error);
  struct stat st;
  if (fd >= 0) {
    if (ok && stat(path.c_str(), &st) == 0) {
      struct timespec times[2] = {st.st_atim, st.st_mtim};
      futimens(fd, times);
    }
    close(fd);
  }
  if (!ok && error.empty()) error = "cannot stage " + path;
  return ok;
}
