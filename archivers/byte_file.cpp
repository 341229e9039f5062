/*
 * Positioned reads of an archive file, little-endian writers and the CRC-16 and CRC-32 checksums,
 * plus sizes and sums of whole files. open must succeed before readAt or copyTo. readAt keeps one
 * window of up to 64 KiB, starting at the last offset that missed it, and serves reads that fall
 * wholly inside it. copyTo streams a range through readAt in pieces of up to 64 KiB and hands each
 * to writeAll. sumFile rewinds the descriptor and feeds every block to both checksum updaters.
 */
#include "archivers/byte_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "archivers/atomic_file.h"

ByteFile::~ByteFile() {
  if (fd >= 0) close(fd);
}

bool ByteFile::open(const std::string& path, std::string& error) {
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool ByteFile::readDirect(uint64_t offset, std::size_t n, char* to) const {
  std::size_t done = 0;
  while (done < n) {
    ssize_t got =
        pread(fd, to + done, n - done, static_cast<off_t>(offset + done));
    // A signal-interrupted pread is retried; a return of 0 means the file ended before n bytes, so
    // a short file fails instead of looping.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool ByteFile::readAt(uint64_t offset, std::size_t n, std::string& out) const {
  constexpr std::size_t bufferSize = 1 << 16;
  // Written as n > size - offset so that offset + n cannot overflow; the first test guarantees the
  // subtraction does not wrap.
  if (offset > size || n > size - offset) return false;
  if (offset < bufferStart_ || offset + n > bufferStart_ + buffer_.size()) {
    // Reads over 32 KiB go straight into out and leave the window as it was, e.g. n = 40000.
    if (n > bufferSize / 2) {
      out.resize(n);
      return readDirect(offset, n, out.data());
    }
    // The window is clipped at the file's end: size 100000 at offset 90000 gives fill 10000.
    std::size_t fill =
        static_cast<std::size_t>(std::min<uint64_t>(bufferSize, size - offset));
    buffer_.resize(fill);
    if (!readDirect(offset, fill, buffer_.data())) {
      // An empty window makes every later nonzero read miss and refill.
      buffer_.clear();
      return false;
    }
    bufferStart_ = offset;
  }
  // The miss test above keeps offset - bufferStart_ + n within the window.
  out.assign(buffer_, static_cast<std::size_t>(offset - bufferStart_), n);
  return true;
}

bool ByteFile::copyTo(uint64_t offset, uint64_t length, int outFd) const {
  std::string buf;
  while (length > 0) {
    std::size_t n =
        static_cast<std::size_t>(std::min<uint64_t>(length, 1 << 16));
    if (!readAt(offset, n, buf) || !writeAll(outFd, buf.data(), n))
      return false;
    offset += n;
    length -= n;
  }
  return true;
}

void putLe16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}

void putLe32(std::string& s, uint32_t v) {
  putLe16(s, static_cast<uint16_t>(v & 0xFFFF));
  putLe16(s, static_cast<uint16_t>(v >> 16));
}

uint16_t crc16Update(uint16_t crc, const void* data, std::size_t n) {
  static uint16_t table[256];
  static bool ready = false;
  if (!ready) {
    for (unsigned i = 0; i < 256; ++i) {
      unsigned c = i;
      // Builds the reflected table for polynomial 0xA001, one entry per byte value.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
      table[i] = static_cast<uint16_t>(c);
    }
    ready = true;
  }
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i)
    crc = static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ p[i]) & 0xFF]);
  return crc;
}

uint32_t crc32Update(uint32_t crc, const void* data, std::size_t n) {
  const auto* p = static_cast<const Bytef*>(data);
  while (n > 0) {
    // Pieces are capped at 1 GiB because zlib's crc32 takes its length as uInt.
    uInt chunk = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
    crc = static_cast<uint32_t>(crc32(crc, p, chunk));
    p += chunk;
    n -= chunk;
  }
  return crc;
}

bool sumFile(int fd, FileSums& sums) {
  sums = FileSums{};
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A read of 0 bytes is the end of the file; the sums are complete.
    if (n == 0) return true;
    sums.size += static_cast<uint64_t>(n);
    sums.crc16 = crc16Update(sums.crc16, buf, static_cast<std::size_t>(n));
    sums.crc32 = crc32Update(sums.crc32, buf, static_cast<std::size_t>(n));
  }
}

bool sumPath(const std::string& path, FileSums& sums) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = sumFile(fd, sums);
  close(fd);
  return ok;
}
