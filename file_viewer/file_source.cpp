/*
 * Implements DiskFile, which opens a path read-only, remembers its size at open and serves bytes
 * three ways: positioned reads, a private page-aligned mapping per caller (mapStretch), or one
 * window mapping that mapBlock keeps and reuses while requests fall inside it. Data and hole
 * offsets come from lseek. close drops the window before the descriptor it maps.
 */
#include "file_viewer/file_source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

int DiskFile::open(const std::string& name, int64_t& size) {
  close();
  size = 0;
  // Non-blocking so that a FIFO cannot hold the viewer at the open.
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // st starts zeroed, so a failed fstat is not taken for a directory and its errno is returned.
    int code = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return code;
  }
  regular_ = S_ISREG(st.st_mode);
  if (regular_) {
    size = st.st_size;
  } else if (S_ISBLK(st.st_mode)) {
    // A block device's st_size is 0, so its length is found by seeking to its end.
    off_t end = ::lseek(fd, 0, SEEK_END);
    size = end > 0 ? end : 0;
  }
  // Pipes, terminals and other character devices have no size and are
  // shown as empty rather than read without end.
  fd_ = fd;
  size_ = size;
  return 0;
}

void DiskFile::close() {
  window_ = {};
  windowLength_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  regular_ = false;
}

const uint8_t* DiskFile::mapBlock(int64_t offset, int64_t length) {
  if (!regular_ || offset < 0 || length <= 0 || offset + length > size_)
    return nullptr;
  if (window_.data() && offset >= windowStart_ &&
      offset + length <= windowStart_ + windowLength_)
    return window_.data() + (offset - windowStart_);
  // The old window is dropped even when the new one cannot be made, so a shrunken file leaves
  // nothing mapped.
  window_ = {};
  windowLength_ = 0;
  if (!sizeUnchanged()) return nullptr;
  // With 64 MiB windows, offset 70 MiB and length 10 give start 64 MiB and an end at 128 MiB or
  // the file's end.
  const int64_t start = offset - offset % windowBytes;
  const int64_t end =
      std::min(size_, std::max(start + windowBytes, offset + length));
  window_ = mapStretch(start, end - start);
  if (!window_.data()) return nullptr;
  windowStart_ = start;
  windowLength_ = end - start;
  return window_.data() + (offset - windowStart_);
}

MappedStretch DiskFile::mapStretch(int64_t offset, int64_t length) {
  if (!regular_ || offset < 0 || length <= 0 || offset + length > size_)
    return {};
  static const int64_t page = ::sysconf(_SC_PAGESIZE);
  // mmap needs a page-aligned offset: with 4096-byte pages, offset 5000 maps from 4096 and data
  // points 904 bytes in.
  const int64_t start = offset - offset % page;
  const auto bytes = static_cast<std::size_t>(offset + length - start);
  void* at = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd_, start);
  if (at == MAP_FAILED) return {};
  return {static_cast<const uint8_t*>(at) + (offset - start), at, bytes};
}

void MappedStretch::release() {
  if (length_ > 0) ::munmap(base_, length_);
  data_ = nullptr;
  base_ = nullptr;
  length_ = 0;
}

bool DiskFile::sizeUnchanged() {
  struct stat st {};
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_size == size_;
}

int64_t DiskFile::read(const iovec* buffers, int count, int64_t offset) {
  ssize_t got;
  do {
    got = ::preadv(fd_, buffers, count, offset);
  } while (got < 0 && errno == EINTR);
  // A failure is returned as minus errno, as FileSource::read promises.
  return got < 0 ? -static_cast<int64_t>(errno) : static_cast<int64_t>(got);
}

int64_t DiskFile::dataFrom(int64_t offset) {
  off_t data = ::lseek(fd_, offset, SEEK_DATA);
  if (data >= 0) return data;
  // ENXIO means no data lies at or after offset; any other error leaves it unknown.
  return errno == ENXIO ? noData : unknown;
}

int64_t DiskFile::holeFrom(int64_t offset) {
  off_t hole = ::lseek(fd_, offset, SEEK_HOLE);
  return hole >= 0 ? hole : unknown;
}
