#include "file_viewer/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int DiskFile::open(const std::string& name, int64_t& size) {
  close();
  size = 0;
  // Non-blocking so that a FIFO cannot hold the viewer at the open.
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int code = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return code;
  }
  if (S_ISREG(st.st_mode)) {
    size = st.st_size;
  } else if (S_ISBLK(st.st_mode)) {
    off_t end = ::lseek(fd, 0, SEEK_END);
    size = end > 0 ? end : 0;
  }
  // Pipes, terminals and other character devices have no size and are
  // shown as empty rather than read without end.
  fd_ = fd;
  return 0;
}

void DiskFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int64_t DiskFile::read(const iovec* buffers, int count, int64_t offset) {
  ssize_t got;
  do {
    got = ::preadv(fd_, buffers, count, offset);
  } while (got < 0 && errno == EINTR);
  return got < 0 ? -static_cast<int64_t>(errno) : static_cast<int64_t>(got);
}

int64_t DiskFile::dataFrom(int64_t offset) {
  off_t data = ::lseek(fd_, offset, SEEK_DATA);
  if (data >= 0) return data;
  return errno == ENXIO ? noData : unknown;
}

int64_t DiskFile::holeFrom(int64_t offset) {
  off_t hole = ::lseek(fd_, offset, SEEK_HOLE);
  return hole >= 0 ? hole : unknown;
}
