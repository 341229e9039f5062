/*
 * Creates a unique directory under TMPDIR or /tmp, writes files and directories inside it, and
 * removes it with all its contents when the TempDir is destroyed. Also lists the names in a
 * directory.
 */
#include "tests/support/temp_tree.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "console/tree_removal.h"

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  // An empty TMPDIR counts as unset; mkdtemp replaces the XXXXXX in place, so pattern becomes the
  // directory's path.
  std::string pattern =
      std::string(base != nullptr && *base ? base : "/tmp") + "/kv_test.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overloads keep the walk from throwing out of the destructor. Symbolic links are
  // skipped because chmod would follow them to their targets.
  std::error_code ignored;
  // Undo permission changes made by tests before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied,
           ignored);
       it != std::filesystem::recursive_directory_iterator();
       it.increment(ignored))
    if (!it->is_symlink(ignored)) chmod(it->path().c_str(), 0700);
  removeTree(path_.c_str());
}

std::string TempDir::write(std::string_view relative,
                           std::string_view content) const {
  std::filesystem::path p = std::filesystem::path(path_) / relative;
  // Unlike the walk above, this throws std::filesystem::filesystem_error when a directory cannot
  // be made.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // The stream's state catches a failed open as well as a failed write.
  if (!out) throw std::runtime_error("cannot write " + p.string());
  return p.string();
}

std::string TempDir::mkdir(std::string_view relative) const {
  std::filesystem::path p = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(p);
  return p.string();
}

std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list rather than an error.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}
