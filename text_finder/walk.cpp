#include "text_finder/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "console/strings.h"
#include "text_finder/long_path.h"

namespace {

char foldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
}

// Length of the character at the start of s: a whole UTF-8 sequence when
// one starts there, else one byte.
std::size_t characterLength(std::string_view s) {
  unsigned char c = static_cast<unsigned char>(s[0]);
  std::size_t want = c >= 0xF0 && c < 0xF8 ? 4
                     : c >= 0xE0           ? 3
                     : c >= 0xC0           ? 2
                                           : 1;
  if (want > s.size()) return 1;
  for (std::size_t i = 1; i < want; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
  return want;
}

bool wildMatch(std::string_view mask, std::string_view name) {
  // Classic greedy match with one backtrack point for the last "*".
  std::size_t m = 0, n = 0, starMask = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && mask[m] == '?') {
      ++m;
      n += characterLength(name.substr(n));
    } else if (m < mask.size() && foldAscii(mask[m]) == foldAscii(name[n])) {
      ++m;
      ++n;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = starName += characterLength(name.substr(starName));
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

struct DirEntry {
  std::string name;
  bool isDirectory;  // a real directory, never a link to one
  bool isFile;       // a regular file or a link to one
};

// Lists dir in the order the file system keeps; false when it cannot be read.
bool listDirectory(const std::string& dir, std::vector<DirEntry>& entries,
                   dev_t& device, ino_t& inode) {
  int fd = openLongPath(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return false;
  }
  device = st.st_dev;
  inode = st.st_ino;
  DIR* handle = fdopendir(fd);
  if (handle == nullptr) {
    close(fd);
    return false;
  }
  while (struct dirent* d = readdir(handle)) {
    std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry{std::string(name), false, false};
    unsigned char type = d->d_type;
    if (type == DT_UNKNOWN) {
      struct stat es;
      if (fstatat(dirfd(handle), d->d_name, &es, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISDIR(es.st_mode)   ? DT_DIR
               : S_ISLNK(es.st_mode) ? DT_LNK
               : S_ISREG(es.st_mode) ? DT_REG
                                     : DT_UNKNOWN;
    }
    if (type == DT_DIR) entry.isDirectory = true;
    if (type == DT_REG) entry.isFile = true;
    if (type == DT_LNK) {
      struct stat target;
      entry.isFile = fstatat(dirfd(handle), d->d_name, &target, 0) == 0 &&
                     S_ISREG(target.st_mode);
    }
    entries.push_back(std::move(entry));
  }
  closedir(handle);
  return true;
}

struct Walk {
  const FinderOptions& options;
  const std::string& currentDir;
  WalkVisitor& visitor;
  // The directories being walked, to pass over one met again below itself
  // (a bind mount of a parent, for example).
  std::vector<std::pair<dev_t, ino_t>> ancestors;

  bool directory(const std::string& dir) {
    if (!visitor.keepWalking()) return false;
    std::vector<DirEntry> entries;
    dev_t device{};
    ino_t inode{};
    if (!listDirectory(dir, entries, device, inode)) return true;
    for (const auto& a : ancestors)
      if (a.first == device && a.second == inode) return true;
    std::string prefix = withBackslash(dir);
    for (const DirEntry& e : entries) {
      if (!maskMatches(options.fileMask, e.name)) continue;
      if (!visitor.entry()) return false;
      if (!e.isFile) continue;
      if (!visitor.file(completePath(prefix + e.name, currentDir)))
        return false;
    }
    if (!options.includeSubdirs) return true;
    ancestors.emplace_back(device, inode);
    for (const DirEntry& e : entries) {
      if (!e.isDirectory || e.name[0] == '.') continue;
      if (!directory(prefix + e.name)) return false;
    }
    ancestors.pop_back();
    return true;
  }
};

}  // namespace

bool maskMatches(std::string_view mask, std::string_view name) {
  if (wildMatch(mask, name)) return true;
  return mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" &&
         name.find('.') == std::string_view::npos &&
         wildMatch(mask.substr(0, mask.size() - 2), name);
}

bool searchDirectory(const std::string& dir, const FinderOptions& options,
                     const std::string& currentDir, WalkVisitor& visitor) {
  Walk walk{options, currentDir, visitor, {}};
  return walk.directory(dir);
}

bool searchTarget(const FinderOptions& options, const std::string& currentDir,
                  WalkVisitor& visitor) {
  if (options.singleFile.empty())
    return searchDirectory(options.searchDir, options, currentDir, visitor);
  if (!visitor.keepWalking() || !visitor.entry()) return false;
  // As in a walk, only a regular file (or a link to one) is opened.
  struct stat st;
  if (stat(options.singleFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return true;
  return visitor.file(completePath(options.singleFile, currentDir));
}
