#include "file_viewer/stdin_spool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// How long one wait for input lasts before stopWaiting is asked again.
constexpr int waitSliceMs = 20;
constexpr std::size_t chunkSize = 64 * 1024;

std::string temporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// Writes all of data at offset; returns how much was written, which falls
// short only with errno set (a full disk).
std::size_t writeAll(int fd, const char* data, std::size_t length,
                     int64_t offset) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pwrite(fd, data + done, length - done,
                               offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

int openSpoolFile() {
  const std::string dir = temporaryDirectory();
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // File systems without unnamed files: a unique name, unlinked at once.
  std::string name = dir + "/lvx.XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  ::unlink(name.c_str());
  return fd;
}

SpoolFile::SpoolFile(int inputFd, std::function<bool()> stopWaiting)
    : input_(inputFd), stopWaiting_(std::move(stopWaiting)) {}

SpoolFile::~SpoolFile() {
  close();
  if (input_ >= 0) ::close(input_);
}

int SpoolFile::open(const std::string&, int64_t& size) {
  size = 0;
  if (spool_ < 0) {
    spool_ = openSpoolFile();
    if (spool_ < 0) return errno;
    size_ = 0;
  }
  if (size_ == 0 && arriving()) takeArrivals(1, true);
  size = size_;
  return size_ == 0 && arriving() ? EINTR : 0;
}

void SpoolFile::close() {
  if (spool_ >= 0) ::close(spool_);
  spool_ = -1;
}

void SpoolFile::endInput(int error) {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
  error_ = error;
}

int64_t SpoolFile::takeArrivals(int64_t wanted, bool wait) {
  if (spool_ < 0) return size_;
  std::vector<char> chunk;
  bool gotSome = false;
  while (arriving() && size_ < wanted) {
    pollfd in{input_, POLLIN, 0};
    const int ready = ::poll(&in, 1, wait && !gotSome ? waitSliceMs : 0);
    if (ready < 0 && errno != EINTR) {
      endInput(errno);
      break;
    }
    if (ready <= 0) {
      if (!wait || gotSome) break;
      if (stopWaiting_ && stopWaiting_()) break;
      continue;
    }
    if (chunk.empty()) chunk.resize(chunkSize);
    const ssize_t n = ::read(input_, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      endInput(errno);
      break;
    }
    if (n == 0) {
      endInput(0);
      break;
    }
    const std::size_t stored =
        writeAll(spool_, chunk.data(), static_cast<std::size_t>(n), size_);
    size_ += static_cast<int64_t>(stored);
    if (stored < static_cast<std::size_t>(n)) {
      // A full disk: what was stored stays viewable, the rest is not read.
      endInput(errno);
      break;
    }
    gotSome = true;
    // An input without end must not hold the viewer: a key stops the read.
    if (stopWaiting_ && stopWaiting_()) break;
  }
  return size_;
}

int64_t SpoolFile::read(const iovec* buffers, int count, int64_t offset) {
  ssize_t got;
  do {
    got = ::preadv(spool_, buffers, count, offset);
  } while (got < 0 && errno == EINTR);
  return got < 0 ? -static_cast<int64_t>(errno) : static_cast<int64_t>(got);
}

// The spool is written from its start without gaps: it has no holes.
int64_t SpoolFile::dataFrom(int64_t offset) {
  return offset < size_ ? offset : noData;
}

int64_t SpoolFile::holeFrom(int64_t offset) {
  return offset <= size_ ? size_ : unknown;
}

std::unique_ptr<FileSource> sourceForFile(const std::string& name,
                                          std::function<bool()> stopWaiting) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return std::make_unique<DiskFile>();
  const bool noSize = (S_ISREG(st.st_mode) && st.st_size == 0) ||
                      S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode);
  if (!noSize) return std::make_unique<DiskFile>();
  // Non-blocking, so that a FIFO without a writer yet cannot hold the
  // viewer at the open; the spool waits for its bytes as for a pipe's.
  const int fd =
      ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  // One that cannot be opened is left to DiskFile, which reports why. A
  // terminal is where the keys come from, never a file to show.
  if (fd < 0 || ::isatty(fd)) {
    if (fd >= 0) ::close(fd);
    return std::make_unique<DiskFile>();
  }
  return std::make_unique<SpoolFile>(fd, std::move(stopWaiting));
}
