/*
 * Puts fuzz input where path-taking readers can open it, in an anonymous memory file or a named
 * file, and reports findings by printing and aborting.
 */
#include "archivers/fuzz/fuzz_input.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

MemoryFile::MemoryFile(const uint8_t* data, std::size_t size) {
  fd_ = memfd_create("fuzz-input", MFD_CLOEXEC);
  if (fd_ < 0) std::abort();
  // write may take fewer bytes than asked, so it loops until all are in; a result of 0 or an error
  // aborts.
  for (std::size_t done = 0; done < size;) {
    ssize_t n = write(fd_, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  // This path opens the file only while fd_ stays open, that is, for the object's life.
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() { close(fd_); }

void fail(const std::string& what, const std::string& output) {
  std::fprintf(stderr, "%s\nbridge said:\n%s\n", what.c_str(), output.c_str());
  std::abort();
}

void writeBytes(const std::string& path, const uint8_t* data, std::size_t n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data),
            static_cast<std::streamsize>(n));
  out.close();
  if (out.fail()) std::abort();
}
