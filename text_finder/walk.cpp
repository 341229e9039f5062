#include "text_finder/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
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

// The entries of one directory, in the order the file system keeps them.
struct Listing {
  struct Entry {
    uint32_t offset;  // of the name in names
    uint32_t length;
    bool isDirectory;  // a real directory, never a link to one
    bool isFile;       // a regular file or a link to one
  };
  std::string names;  // each name followed by a NUL
  std::vector<Entry> entries;

  const char* name(const Entry& e) const { return names.data() + e.offset; }
};

// Directories up to a depth stay open while their subdirectories are
// walked, which are then opened by name inside them; deeper ones are opened
// by their whole path, so that a deep tree cannot use up the descriptors: a
// sixteenth of those the process may open, 64 at most.
std::size_t heldDepth() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return static_cast<std::size_t>(std::min<rlim_t>(64, limit.rlim_cur / 16));
}

struct Walk {
  const FinderOptions& options;
  const std::string& currentDir;
  WalkVisitor& visitor;
  // The directories being walked, to pass over one met again below itself
  // (a bind mount of a parent, for example).
  std::vector<std::pair<dev_t, ino_t>> ancestors;
  std::vector<uint64_t> buffer = std::vector<uint64_t>(4096);  // 32 KiB
  std::size_t maxHeldDepth = heldDepth();

  // Reads the entries of the open directory fd. Types come from the listing
  // itself; only entries it cannot tell, and links, are looked up. A read
  // error ends the listing with the entries read so far.
  void list(int fd, Listing& listing) {
    char* bytes = reinterpret_cast<char*>(buffer.data());
    for (;;) {
      ssize_t got = getdents64(fd, bytes, buffer.size() * sizeof buffer[0]);
      if (got <= 0) return;
      for (ssize_t at = 0; at < got;) {
        const auto* d = reinterpret_cast<const struct dirent64*>(bytes + at);
        at += d->d_reclen;
        if (d->d_ino == 0) continue;  // a deleted entry
        std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = d->d_type;
        if (type == DT_UNKNOWN) {
          struct stat es;
          if (fstatat(fd, d->d_name, &es, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISDIR(es.st_mode)   ? DT_DIR
                   : S_ISLNK(es.st_mode) ? DT_LNK
                   : S_ISREG(es.st_mode) ? DT_REG
                                         : DT_UNKNOWN;
        }
        Listing::Entry entry{static_cast<uint32_t>(listing.names.size()),
                             static_cast<uint32_t>(name.size()),
                             type == DT_DIR, type == DT_REG};
        if (type == DT_LNK) {
          struct stat target;
          entry.isFile = fstatat(fd, d->d_name, &target, 0) == 0 &&
                         S_ISREG(target.st_mode);
        }
        listing.names.append(name);
        listing.names.push_back('\0');
        listing.entries.push_back(entry);
      }
    }
  }

  // Walks the directory at path; parent, when given, is the open directory
  // that holds it under name.
  bool directory(const WalkDirectory* parent, const char* name,
                 const std::string& path) {
    if (!visitor.keepWalking()) return false;
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int fd = parent != nullptr ? openat(parent->fd(), name, flags)
                               : openLongPath(path, flags);
    if (fd < 0) return true;
    std::string prefix = withBackslash(path);
    auto dir =
        std::make_shared<WalkDirectory>(fd, completePath(prefix, currentDir));
    struct stat st;
    if (fstat(fd, &st) != 0) return true;
    for (const auto& a : ancestors)
      if (a.first == st.st_dev && a.second == st.st_ino) return true;
    Listing listing;
    list(fd, listing);
    for (const Listing::Entry& e : listing.entries) {
      if (!maskMatches(options.fileMask,
                       std::string_view(listing.name(e), e.length)))
        continue;
      if (!visitor.entry()) return false;
      if (!e.isFile) continue;
      if (!visitor.file(dir, listing.name(e))) return false;
    }
    if (!options.includeSubdirs) return true;
    const WalkDirectory* held = dir.get();
    if (ancestors.size() >= maxHeldDepth) {
      held = nullptr;
      dir.reset();
    }
    ancestors.emplace_back(st.st_dev, st.st_ino);
    for (const Listing::Entry& e : listing.entries) {
      if (!e.isDirectory || listing.name(e)[0] == '.') continue;
      if (!directory(held, listing.name(e), prefix + listing.name(e)))
        return false;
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

WalkDirectory::WalkDirectory(int fd, std::string path)
    : fd_(fd), path_(std::move(path)) {}

WalkDirectory::~WalkDirectory() {
  if (fd_ >= 0) close(fd_);
}

bool searchDirectory(const std::string& dir, const FinderOptions& options,
                     const std::string& currentDir, WalkVisitor& visitor) {
  Walk walk{options, currentDir, visitor, {}};
  return walk.directory(nullptr, nullptr, dir);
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
  // Opened by the path as given, reported by its complete path.
  const std::string& name = options.singleFile;
  auto dir = std::make_shared<WalkDirectory>(
      AT_FDCWD, name[0] == '/' ? std::string() : withBackslash(currentDir));
  return visitor.file(dir, name.c_str());
}
