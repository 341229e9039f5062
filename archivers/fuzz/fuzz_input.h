// What the bridge's fuzz targets share: the fuzz input as a file (the
// readers take a path, so the bytes go into an anonymous in-memory file
// named by its /proc/self/fd path, or into a file of the target's own), and
// the report of a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class MemoryFile {
 public:
  MemoryFile(const uint8_t* data, std::size_t size);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// A finding: what went wrong and what the bridge printed, then an abort
// for the fuzzer to catch.
[[noreturn]] void fail(const std::string& what, const std::string& output);

// The input's bytes as a file at path; a file that cannot be written is
// no finding of the bridge's, so it aborts without a message.
void writeBytes(const std::string& path, const uint8_t* data, std::size_t n);
