// Searching one whole file for the lines that hold the text. Finds exactly
// the lines that reading the file line by line (reference_reader_testing.h) and testing
// each with lineHasText would find, with the same line numbers, but looks
// at the file a large block at a time and only finds the lines around the
// places where the text occurs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/line_scan.h"
#include "text_finder/matcher.h"

// The finder's line rules: a line is stored and searched up to
// maxLineLength characters (up to its first NUL byte); Ctrl-Z bytes at the
// very end of the file are dropped, and a Ctrl-Z at the start of a line
// ends the file.
constexpr std::size_t maxLineLength = 1024;
constexpr uint8_t ctrlZ = 0x1A;

// Receives the hits of one file in order.
class HitSink {
 public:
  virtual ~HitSink() = default;
  // One matching line: its number from 1 and its searched part (at most
  // maxLineLength bytes, up to the first NUL). False stops the search.
  virtual bool hit(uint64_t lineNumber, std::string_view line) = 0;
  // Asked before every block is read; false stops the search.
  virtual bool keepGoing() = 0;
};

enum class FileSearchResult { done, notOpened, readError, stopped, skipped };

// A file by its identity on disk.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
};

constexpr std::size_t defaultSearchBufferSize = 256 * 1024;

// buffer is the read buffer, reused from file to file; it is sized to
// bufferSize (at least 2 * maxLineLength). A file that is `skip` (the
// report's own output file, which would otherwise feed on itself) is not
// searched.
FileSearchResult searchFileLines(
    const std::string& path, const Matcher& matcher, LineEnds ends,
    std::vector<uint8_t>& buffer, HitSink& sink,
    std::size_t bufferSize = defaultSearchBufferSize,
    const FileIdentity* skip = nullptr);

// The same for the file at path inside the directory open as dir (AT_FDCWD:
// the current directory). The walk opens each file by its name inside its
// directory, which spares the system resolving the whole path again.
FileSearchResult searchFileAt(int dir, const char* path, const Matcher& matcher,
                              LineEnds ends, std::vector<uint8_t>& buffer,
                              HitSink& sink,
                              std::size_t bufferSize = defaultSearchBufferSize,
                              const FileIdentity* skip = nullptr);

// The same over an open file descriptor (not closed here); anything but a
// regular file gives notOpened.
FileSearchResult searchDescriptorLines(int fd, const Matcher& matcher,
                                       LineEnds ends,
                                       std::vector<uint8_t>& buffer,
                                       HitSink& sink, std::size_t bufferSize,
                                       const FileIdentity* skip = nullptr);
