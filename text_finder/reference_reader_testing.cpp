/*
 * Reads a file block by block into TextFile's buffer and cuts it into lines by the finder's rules,
 * then models the case-insensitive match plainly by comparing runs of folded units. openTextFile
 * must come first. textFileEnd and readTextLine share the buffer's pos and end, and textFileEnd
 * may already refill the buffer for the next read.
 */
#include "text_finder/reference_reader_testing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/unicode.h"

bool openTextFile(TextFile& file, const std::string& path,
                  std::size_t bufferSize) {
  closeTextFile(file);
  // Non-blocking so that a named pipe or a device cannot hold the open up;
  // only regular files are read.
  int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  file.fd = fd;
  // A size of 0 becomes 1, so read always has room and only a read of 0 bytes means the end.
  file.buffer.assign(std::max<std::size_t>(bufferSize, 1), 0);
  file.pos = file.end = 0;
  file.atPhysicalEnd = false;
  return true;
}

void closeTextFile(TextFile& file) {
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
  file.pos = file.end = 0;
}

namespace {

// Replaces the used-up buffer with the next block; false on a read error.
// At the end of the file the buffer stays empty.
bool refill(TextFile& file) {
  file.pos = file.end = 0;
  // Once read has returned 0 the file is not read again; the empty buffer shows the end to every
  // later call.
  if (file.atPhysicalEnd) return true;
  for (;;) {
    ssize_t got = read(file.fd, file.buffer.data(), file.buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    file.end = static_cast<std::size_t>(got);
    if (got == 0) file.atPhysicalEnd = true;
    return true;
  }
}

void append(std::string& line, const uint8_t* from, std::size_t count) {
  // Room left before maxLineLength. Bytes past it are dropped while the caller still moves past
  // them, so the rest of a long line is skipped rather than becoming a new line.
  std::size_t room = maxLineLength - std::min(line.size(), maxLineLength);
  line.append(reinterpret_cast<const char*>(from), std::min(count, room));
}

}  // namespace

bool textFileEnd(TextFile& file) {
  if (file.fd < 0) return true;
  if (file.pos >= file.end && !refill(file)) return true;
  return file.pos >= file.end || file.buffer[file.pos] == ctrlZ;
}

bool readTextLine(TextFile& file, std::string& line, LineEnds ends) {
  line.clear();
  if (file.fd < 0) return false;
  if (file.pos >= file.end && !refill(file)) return false;
  // Under LineEnds::cr only CR ends a line and an LF stays in the text; under any, an LF ends a
  // line too.
  bool lfEnds = ends == LineEnds::any;
  for (;;) {
    const uint8_t* data = file.buffer.data();
    std::size_t stop = file.pos;
    while (stop < file.end && data[stop] != '\r' &&
           !(lfEnds && data[stop] == '\n'))
      ++stop;
    append(line, data + file.pos, stop - file.pos);
    if (stop == file.end) {
      // No line end in what is left of the block: the line goes on in the
      // next one, or it is the last line of the file.
      if (!refill(file)) return false;
      // The file ended without a line end. Trailing Ctrl-Z bytes are dropped only here, so
      // "abc\x1a\x1a" gives "abc", while a Ctrl-Z before a CR stays.
      if (file.end == 0) {
        while (!line.empty() && static_cast<uint8_t>(line.back()) == ctrlZ)
          line.pop_back();
        return true;
      }
      continue;
    }
    bool cr = data[stop] == '\r';
    file.pos = stop + 1;
    if (cr) {
      // A CR as the last byte of a block: the next block is read to see whether an LF follows that
      // belongs to the same line end.
      if (file.pos >= file.end && !refill(file)) return false;
      if (file.pos < file.end && file.buffer[file.pos] == '\n') ++file.pos;
    }
    return true;
  }
}

std::string_view searchedPart(std::string_view line) {
  std::size_t nul = line.find('\0');
  return nul == std::string_view::npos ? line : line.substr(0, nul);
}

std::vector<uint32_t> foldedUnits(std::string_view text,
                                  std::vector<std::size_t>* starts) {
  std::vector<uint32_t> units;
  auto bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    if (starts != nullptr) starts->push_back(at);
    Utf8Char c = decodeUtf8(bytes + at, text.size() - at);
    if (c.length > 1) {
      // A character folding to an ASCII letter is that letter.
      const char32_t folded = foldCase(c.code);
      // A multi-byte character is tagged with the high bit, so é (U+00E9) becomes 0x800000E9. A
      // character folding to an ASCII letter, such as KELVIN SIGN to k, takes that letter's byte
      // unit instead.
      units.push_back(folded < 0x80 ? upcaseChar(static_cast<uint8_t>(folded))
                                    : 0x80000000u | folded);
      at += static_cast<std::size_t>(c.length);
    } else {
      units.push_back(upcaseChar(bytes[at]));
      at += 1;
    }
  }
  return units;
}

bool holdsText(std::string_view line, std::string_view text) {
  std::vector<uint32_t> want = foldedUnits(text), have = foldedUnits(line);
  // An empty text is never a hit; std::search would otherwise find an empty run at the start of
  // every line.
  if (want.empty()) return false;
  return std::search(have.begin(), have.end(), want.begin(), want.end()) !=
         have.end();
}

Hits lineByLine(const std::string& path, const Matcher& matcher,
                LineEnds ends) {
  Hits hits;
  TextFile file;
  if (!openTextFile(file, path)) return hits;
  std::string line;
  uint64_t number = 0;
  while (!textFileEnd(file) && readTextLine(file, line, ends)) {
    // Every line read is counted, hit or not, so each hit carries its line number in the file.
    ++number;
    std::string_view part = searchedPart(line);
    if (holdsText(part, matcher.typed))
      hits.emplace_back(number, std::string(part));
  }
  closeTextFile(file);
  return hits;
}
