#include "text_finder/file_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "text_finder/candidate_scan.h"
#include "console/line_scan.h"
#include "text_finder/long_path.h"

namespace {

constexpr uint8_t cr = '\r', lf = '\n';

struct Scan {
  int fd;
  const Matcher& matcher;
  bool lfEnds;
  std::vector<uint8_t>& buffer;
  HitSink& sink;
  uint64_t fileSize = 0;   // as the file system said at the start; 0 unknown
  uint64_t readSoFar = 0;  // the file offset reached, holes included
  // Set for a file with holes: reads go by offset and stop at nextHole.
  bool sparse = false;
  uint64_t nextHole = 0;
  std::size_t len = 0;  // valid bytes in buffer
  bool physicalEnd = false;
  bool readFailed = false;
  uint64_t lineNumber = 0;  // lines before the current block position
};

bool endsLine(const Scan& s, uint8_t c) {
  return c == cr || (s.lfEnds && c == lf);
}

// Number of lines that end in [from, to): every CR, and with lfEnds every LF
// that does not follow a CR in the range. The caller makes sure no CR LF
// pair straddles `to`.
std::size_t linesEndedIn(const Scan& s, std::size_t from, std::size_t to) {
  if (to <= from) return 0;
  bool pendingCr = false;
  LineEndCounts counts;
  countLineEnds(s.buffer.data() + from, to - from, 0xFF, pendingCr, counts);
  return static_cast<std::size_t>(
      linesEnded(counts, s.lfEnds ? LineEnds::any : LineEnds::cr));
}

// Offset of the first byte in [from, to) that ends a line; to when none.
std::size_t lineEndIn(const Scan& s, std::size_t from, std::size_t to) {
  return from +
         findLineEnd(s.buffer.data() + from, to - from, {0xFF, s.lfEnds});
}

// A hole reads as NUL bytes, and a run of NUL bytes holds no line end: the
// line it lies in is searched only up to its first NUL. One NUL in the
// buffer therefore stands for the whole hole, and the search sees exactly
// the lines, numbers and hits that reading every byte would give, without
// reading gigabytes of zeros. Returns false when the file system gives no
// answer; the file is then read byte for byte.
bool skipHole(Scan& s) {
  off_t data = lseek(s.fd, static_cast<off_t>(s.readSoFar), SEEK_DATA);
  if (data < 0 && errno != ENXIO) return false;
  s.buffer[s.len++] = 0;
  if (data < 0) {  // only the hole up to the end of the file is left
    s.physicalEnd = true;
    return true;
  }
  s.readSoFar = static_cast<uint64_t>(data);
  off_t hole = lseek(s.fd, data, SEEK_HOLE);
  s.nextHole = hole < 0 ? UINT64_MAX : static_cast<uint64_t>(hole);
  return true;
}

// Reads until the buffer is full or the file ends.
void fill(Scan& s) {
  while (!s.physicalEnd && !s.readFailed && s.len < s.buffer.size()) {
    std::size_t want = s.buffer.size() - s.len;
    ssize_t got;
    if (s.sparse) {
      if (s.readSoFar == s.nextHole && s.readSoFar < s.fileSize) {
        if (!skipHole(s)) s.nextHole = UINT64_MAX;
        continue;
      }
      if (s.nextHole > s.readSoFar)
        want = static_cast<std::size_t>(
            std::min<uint64_t>(want, s.nextHole - s.readSoFar));
      got = pread(s.fd, s.buffer.data() + s.len, want,
                  static_cast<off_t>(s.readSoFar));
    } else {
      got = read(s.fd, s.buffer.data() + s.len, want);
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      s.readFailed = true;
    } else if (got == 0) {
      s.physicalEnd = true;
    } else {
      bool shortRead = static_cast<std::size_t>(got) < want;
      s.len += static_cast<std::size_t>(got);
      s.readSoFar += static_cast<uint64_t>(got);
      // A regular file reads short only at its end: spares the read that
      // would return nothing. Files of unknown size read on to the end.
      if (shortRead && s.fileSize > 0 && s.readSoFar >= s.fileSize)
        s.physicalEnd = true;
    }
  }
}

// Tests one line as the line reader would store it and reports it.
// Returns false when the sink wants no more.
bool checkLine(Scan& s, const uint8_t* start, std::size_t length,
               bool endsFile) {
  std::size_t n = std::min(length, maxLineLength);
  if (endsFile)
    while (n > 0 && start[n - 1] == ctrlZ) --n;
  const void* nul = std::memchr(start, 0, n);
  if (nul != nullptr)
    n = static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - start);
  if (!lineHasText(s.matcher, start, n)) return true;
  return s.sink.hit(s.lineNumber + 1,
                    std::string_view(reinterpret_cast<const char*>(start), n));
}

// End of the whole lines in [0, len) whose line end is known (a CR at the
// very end might still get its LF); 0 when there is none.
std::size_t completeLinesEnd(const Scan& s) {
  const uint8_t* d = s.buffer.data();
  for (std::size_t i = s.len; i-- > 0;) {
    if (s.lfEnds && d[i] == lf) return i + 1;
    if (d[i] == cr) {
      if (i + 1 == s.len) continue;
      return d[i + 1] == lf ? i + 2 : i + 1;
    }
  }
  return 0;
}

// First Ctrl-Z in [0, limit) that begins a line (and so ends the file's
// text), or limit. Offset 0 always begins a line.
std::size_t textEnd(const Scan& s, std::size_t limit) {
  const uint8_t* d = s.buffer.data();
  std::size_t from = 0;
  while (from < limit) {
    const void* hit = std::memchr(d + from, ctrlZ, limit - from);
    if (hit == nullptr) return limit;
    std::size_t z =
        static_cast<std::size_t>(static_cast<const uint8_t*>(hit) - d);
    if (z == 0 || endsLine(s, d[z - 1]) ||
        (d[z - 1] == lf && z >= 2 && d[z - 2] == cr))
      return z;
    from = z + 1;
  }
  return limit;
}

// Where the line holding offset at begins; the search never looks before
// floor, which itself begins a line.
std::size_t lineStart(const Scan& s, std::size_t floor, std::size_t at) {
  const uint8_t* d = s.buffer.data();
  std::size_t i = at;
  while (i > floor && !endsLine(s, d[i - 1])) {
    if (!s.lfEnds && d[i - 1] == lf && i - 1 > floor && d[i - 2] == cr) break;
    --i;
  }
  return i;
}

// Past the line end at offset end (CR, CR LF or LF).
std::size_t pastLineEnd(const Scan& s, std::size_t end, std::size_t limit) {
  const uint8_t* d = s.buffer.data();
  if (d[end] == cr && end + 1 < limit && d[end + 1] == lf) return end + 2;
  return end + 1;
}

// Searches the whole lines in [0, limit). lastBlock: nothing follows limit,
// so a line without an end there is the file's last.
bool searchBlock(Scan& s, std::size_t limit, bool lastBlock) {
  const uint8_t* d = s.buffer.data();
  std::size_t counted = 0;  // lines before here are in lineNumber
  std::size_t p = 0;
  while (p < limit) {
    std::size_t at = findFolded(s.matcher, d, p, limit);
    if (at >= limit) break;
    std::size_t start = lineStart(s, p, at);
    // With the classic rule the LF after a CR belongs to no line.
    if (!s.lfEnds && start < limit && d[start] == lf && start > 0 &&
        d[start - 1] == cr && start > counted)
      ++start;
    s.lineNumber += linesEndedIn(s, counted, start);
    counted = start;
    if (at < start) {
      p = start;
      continue;
    }
    std::size_t end = lineEndIn(s, at, limit);
    bool open = end == limit;  // no line end: the file's last line
    if (!s.sink.keepGoing()) return false;
    if (!checkLine(s, d + start, end - start, open && lastBlock)) return false;
    ++s.lineNumber;
    p = counted = open ? limit : pastLineEnd(s, end, limit);
  }
  if (!lastBlock) s.lineNumber += linesEndedIn(s, counted, limit);
  return true;
}

// A line longer than the whole buffer: keeps its first maxLineLength bytes,
// skips to its end and tests it. The line begins at offset 0.
bool searchLongLine(Scan& s) {
  std::string head(reinterpret_cast<const char*>(s.buffer.data()),
                   maxLineLength);
  std::size_t from = maxLineLength;
  for (;;) {
    if (!s.sink.keepGoing()) return false;
    std::size_t end = lineEndIn(s, from, s.len);
    if (end < s.len) {
      if (s.buffer[end] == cr && end + 1 == s.len && !s.physicalEnd) {
        // Keep the CR to see whether an LF follows.
        s.buffer[0] = cr;
        s.len = 1;
        fill(s);
        if (s.readFailed) return false;
        from = 0;
        continue;
      }
      std::size_t next = pastLineEnd(s, end, s.len);
      if (!checkLine(s, reinterpret_cast<const uint8_t*>(head.data()),
                     head.size(), false))
        return false;
      ++s.lineNumber;
      std::memmove(s.buffer.data(), s.buffer.data() + next, s.len - next);
      s.len -= next;
      return true;
    }
    if (s.physicalEnd) {
      if (!checkLine(s, reinterpret_cast<const uint8_t*>(head.data()),
                     head.size(), true))
        return false;
      ++s.lineNumber;
      s.len = 0;
      return true;
    }
    s.len = 0;
    fill(s);
    if (s.readFailed) return false;
    from = 0;
  }
}

}  // namespace

FileSearchResult searchDescriptorLines(int fd, const Matcher& matcher,
                                       LineEnds ends,
                                       std::vector<uint8_t>& buffer,
                                       HitSink& sink, std::size_t bufferSize,
                                       const FileIdentity* skip) {
  buffer.resize(std::max(bufferSize, 2 * maxLineLength));
  Scan s{fd, matcher, ends == LineEnds::any, buffer, sink};
  // Only regular files: a device or a named pipe could block for ever.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return FileSearchResult::notOpened;
  if (skip != nullptr && skip->device == static_cast<uint64_t>(st.st_dev) &&
      skip->inode == static_cast<uint64_t>(st.st_ino))
    return FileSearchResult::skipped;
  s.fileSize = static_cast<uint64_t>(st.st_size);
  // Fewer blocks than the size needs: the file has holes. Files without
  // them never pay for the extra calls.
  if (static_cast<uint64_t>(st.st_blocks) * 512 < s.fileSize) {
    off_t hole = lseek(fd, 0, SEEK_HOLE);
    if (hole >= 0 && static_cast<uint64_t>(hole) < s.fileSize) {
      s.sparse = true;
      s.nextHole = static_cast<uint64_t>(hole);
    }
  }
  // A text that holds a line end can never lie inside one line.
  bool impossible = matcher.text.empty() ||
                    matcher.text.find('\r') != std::string::npos ||
                    (s.lfEnds && matcher.text.find('\n') != std::string::npos);
  if (impossible) return FileSearchResult::done;
  for (;;) {
    if (!sink.keepGoing()) return FileSearchResult::stopped;
    fill(s);
    if (s.len == 0)
      return s.readFailed ? FileSearchResult::readError
                          : FileSearchResult::done;
    if (s.buffer[0] == ctrlZ) return FileSearchResult::done;
    bool last = s.physicalEnd;
    std::size_t limit = last ? s.len : completeLinesEnd(s);
    if (limit == 0) {
      if (s.readFailed) return FileSearchResult::readError;
      if (!searchLongLine(s))
        return s.readFailed ? FileSearchResult::readError
                            : FileSearchResult::stopped;
      continue;
    }
    std::size_t text = textEnd(s, limit);
    if (text < limit) limit = text, last = true;
    if (!searchBlock(s, limit, last)) return FileSearchResult::stopped;
    if (last) return FileSearchResult::done;
    if (s.readFailed) return FileSearchResult::readError;
    std::memmove(s.buffer.data(), s.buffer.data() + limit, s.len - limit);
    s.len -= limit;
  }
}

FileSearchResult searchFileAt(int dir, const char* path, const Matcher& matcher,
                              LineEnds ends, std::vector<uint8_t>& buffer,
                              HitSink& sink, std::size_t bufferSize,
                              const FileIdentity* skip) {
  int fd =
      openLongPathAt(dir, path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FileSearchResult::notOpened;
  FileSearchResult result =
      searchDescriptorLines(fd, matcher, ends, buffer, sink, bufferSize, skip);
  close(fd);
  return result;
}

FileSearchResult searchFileLines(const std::string& path,
                                 const Matcher& matcher, LineEnds ends,
                                 std::vector<uint8_t>& buffer, HitSink& sink,
                                 std::size_t bufferSize,
                                 const FileIdentity* skip) {
  return searchFileAt(AT_FDCWD, path.c_str(), matcher, ends, buffer, sink,
                      bufferSize, skip);
}
