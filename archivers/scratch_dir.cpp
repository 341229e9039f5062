#include "archivers/scratch_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string_view>

#include "archivers/atomic_file.h"
#include "archivers/name_match.h"

namespace {

const char runPrefix[] = "kvbridge.";
// Each run's folder is "kvbridge." and a random token of this many
// characters; the temporary files it makes beside archives carry the same
// token, then a random suffix of suffixLength.
constexpr std::size_t tokenLength = 16;
constexpr std::size_t suffixLength = 6;
// A real lock lists a few paths; a longer one is not read further.
constexpr std::size_t lockReadCap = 1 << 20;

std::string tempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return absolutePath(tmp && *tmp ? tmp : "/tmp");
}

bool isTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::string randomChars(std::size_t n) {
  static const char chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += chars[random() % 36];
  return s;
}

bool isToken(std::string_view s) {
  if (s.size() != tokenLength) return false;
  for (char c : s)
    if (!isTokenChar(c)) return false;
  return true;
}

// Whether name is a temporary name a run with this token gives a file
// beside an archive: "." + NAME + "." + token + suffix.
bool isOwnTempName(std::string_view name, std::string_view token) {
  const std::size_t tail = 1 + tokenLength + suffixLength;
  if (name.size() < 2 + tail || name[0] != '.') return false;
  std::string_view end = name.substr(name.size() - tail);
  if (end[0] != '.' || end.substr(1, tokenLength) != token) return false;
  for (char c : end.substr(1 + tokenLength))
    if (!isTokenChar(c)) return false;
  return true;
}

// Removes dir's entry name if it is a regular file of this user; the name
// is one component, looked up in the directory the descriptor holds.
void removeOwnFile(int dirFd, const char* name) {
  struct stat st;
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode) && st.st_uid == getuid())
    unlinkat(dirFd, name, 0);
}

// Removes the temporary file a stale run recorded, and the one that libzip
// makes beside it (its name, "." and six characters), provided the name is
// one this run's token makes; any other path in a lock is ignored.
void removeRecordedTemp(const std::string& path, std::string_view token) {
  std::size_t slash = path.find_last_of('/');
  if (path.empty() || path[0] != '/' || slash == std::string::npos) return;
  std::string base = path.substr(slash + 1);
  if (!isOwnTempName(base, token)) return;
  std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  removeOwnFile(dirFd, base.c_str());
  int listFd = dup(dirFd);
  DIR* d = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (d) {
    std::string prefix = base + ".";
    while (dirent* e = readdir(d))
      if (std::strlen(e->d_name) == prefix.size() + suffixLength &&
          std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
        removeOwnFile(dirFd, e->d_name);
    closedir(d);
  } else if (listFd >= 0) {
    close(listFd);
  }
  close(dirFd);
}

// Removes the run folders in root whose owner is gone (their lock is free),
// with the temporary files beside archives that the lock lists. Only what
// carries the marks of a run is touched: a folder of the run's name form,
// private to this user, and files beside archives whose names carry that
// folder's token; a folder someone else made to look like one (an archive
// unpacked into the temporary folder, say) can name no other file.
void removeStaleRuns(const std::string& root, const std::string& own) {
  DIR* d = opendir(root.c_str());
  if (!d) return;
  const std::size_t prefixLength = sizeof runPrefix - 1;
  while (dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, runPrefix, prefixLength) != 0) continue;
    std::string_view token(e->d_name + prefixLength);
    if (!isToken(token)) continue;
    std::string dir = root + "/" + e->d_name;
    if (dir == own) continue;
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != getuid() || (st.st_mode & 077) != 0)
      continue;
    int fd = open((dir + "/lock").c_str(),
                  O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      // Killed while it was being set up (a matter of microseconds), or
      // being set up right now: removed once it is clearly old.
      if (errno == ENOENT && time(nullptr) - st.st_mtime > 60) removeTree(dir);
      continue;
    }
    struct stat lockSt;
    if (fstat(fd, &lockSt) != 0 || !S_ISREG(lockSt.st_mode) ||
        lockSt.st_uid != getuid() || flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;  // not a lock, or its bridge is still running
    }
    std::string listed;
    char buf[4096];
    for (ssize_t n; listed.size() < lockReadCap &&
                    (n = read(fd, buf, sizeof buf)) > 0;)
      listed.append(buf, static_cast<std::size_t>(n));
    // One path a line, in its listed form (control bytes escaped), so that
    // no name can break a line.
    for (std::size_t at = 0; at < listed.size();) {
      std::size_t end = listed.find('\n', at);
      if (end == std::string::npos) break;
      removeRecordedTemp(
          storedNameOf(std::string_view(listed).substr(at, end - at)), token);
      at = end + 1;
    }
    removeTree(dir);
    close(fd);
  }
  closedir(d);
}

// The folder of this run: every scratch folder is made in it, and its lock,
// held while the process lives, tells later runs whether it is stale.
struct RunFolder {
  std::string path;
  std::string token;
  int lockFd = -1;

  RunFolder() {
    std::string root = tempRoot();
    std::string dir;
    for (int attempt = 0; attempt < 100 && dir.empty(); ++attempt) {
      token = randomChars(tokenLength);
      std::string name = root + "/" + runPrefix + token;
      if (mkdir(name.c_str(), 0700) == 0) dir = name;
      else if (errno != EEXIST) break;
    }
    if (dir.empty()) return;
    // Locked before it takes the name that others look for, so no other
    // run ever sees it unlocked while this one lives.
    lockFd = open((dir + "/lock.new").c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_APPEND, 0600);
    if (lockFd < 0 || flock(lockFd, LOCK_EX) != 0 ||
        rename((dir + "/lock.new").c_str(), (dir + "/lock").c_str()) != 0) {
      removeTree(dir);
      if (lockFd >= 0) close(lockFd);
      lockFd = -1;
      return;
    }
    path = dir;
    removeStaleRuns(root, path);
  }
  ~RunFolder() {
    if (!path.empty()) removeTree(path);
    if (lockFd >= 0) close(lockFd);
  }
};

RunFolder& runFolder() {
  static RunFolder run;
  return run;
}

}  // namespace

void removeStaleScratch() { removeStaleRuns(tempRoot(), ""); }

ScratchDir::ScratchDir() {
  RunFolder& run = runFolder();
  if (run.path.empty()) return;
  std::string pattern = run.path + "/work.XXXXXX";
  if (mkdtemp(pattern.data())) path = pattern;
}

ScratchDir::~ScratchDir() {
  if (!path.empty()) removeTree(path);
}

std::string recordedTempName(const std::string& target) {
  RunFolder& run = runFolder();
  // Without a run folder (no usable TMPDIR) the name is as random, but no
  // later run will know it.
  std::string token = run.lockFd >= 0 ? run.token : randomChars(tokenLength);
  std::string name = directoryOf(target) + "/." + baseNameOf(target) + "." +
                     token + randomChars(suffixLength);
  if (run.lockFd >= 0) {
    std::string line = listedName(absolutePath(name)) + "\n";
    (void)!write(run.lockFd, line.data(), line.size());
  }
  return name;
}

namespace {
int removeEntry(const char* p, const struct stat*, int type, struct FTW*) {
  if (type == FTW_DP)
    rmdir(p);
  else
    unlink(p);
  return 0;
}
}  // namespace

void removeTree(const std::string& path) {
  nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>

#include "archivers/atomic_file.h"

bool copyExtracted(const std::string& path, int outFd, std::string& error) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    error = "the archiver wrote no file";
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    std::string target(PATH_MAX, '\0');
    ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      error = std::strerror(errno);
      return false;
    }
    return writeAll(outFd, target.data(), static_cast<std::size_t>(n));
  }
  if (!S_ISREG(st.st_mode)) {
    error = "the archiver wrote no ordinary file";
    return false;
  }
  return copyFileTo(path, outFd, error);
}

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return path;
  return std::string(buf) + "/" + path;
}
