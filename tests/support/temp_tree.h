// Temporary files and trees for tests, removed with everything in them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A fresh directory under TMPDIR (else /tmp).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes a file (parent directories are made) and returns its path.
  std::string write(std::string_view relative, std::string_view content) const;
  std::string mkdir(std::string_view relative) const;

 private:
  std::string path_;
};

// One file holding bytes, named name inside a directory of its own.
class TempFile {
 public:
  explicit TempFile(std::string_view bytes, std::string_view name = "file")
      : path(dir_.write(name, bytes)) {}

 private:
  TempDir dir_;

 public:
  const std::string path;
};

// The names in a directory, "." and ".." left out; none when it cannot be
// read.
std::vector<std::string> entriesOf(const std::string& dir);
