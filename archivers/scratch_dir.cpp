#include "scratch_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <cstring>

namespace {

const char runPrefix[] = "kvbridge.";

std::string tempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return absolutePath(tmp && *tmp ? tmp : "/tmp");
}

// Removes dir/name and the files named name + "." + anything in dir.
void removeWithSuffixes(const std::string& dir, const std::string& name) {
  unlink((dir + "/" + name).c_str());
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::string prefix = name + ".";
  while (dirent* e = readdir(d))
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
      unlinkat(dirfd(d), e->d_name, 0);
  closedir(d);
}

// Removes the run folders in root whose owner is gone (their lock is free),
// with the temporary files beside archives that the lock file lists.
void removeStaleRuns(const std::string& root, const std::string& own) {
  DIR* d = opendir(root.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, runPrefix, sizeof runPrefix - 1) != 0) continue;
    std::string dir = root + "/" + e->d_name;
    if (dir == own) continue;
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != getuid())
      continue;
    int fd = open((dir + "/lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      // Killed while it was being set up (a matter of microseconds), or
      // being set up right now: removed once it is clearly old.
      if (errno == ENOENT && time(nullptr) - st.st_mtime > 60) removeTree(dir);
      continue;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;  // its bridge is still running
    }
    std::string listed;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
      listed.append(buf, static_cast<std::size_t>(n));
    for (std::size_t at = 0; at < listed.size();) {
      std::size_t end = listed.find('\n', at);
      if (end == std::string::npos) break;
      std::string path = listed.substr(at, end - at);
      // Only the hidden ".NAME.XXXXXX" files this bridge makes, and those
      // libzip makes beside them (".NAME.XXXXXX.YYYYYY").
      std::size_t slash = path.find_last_of('/');
      if (slash != std::string::npos && path.compare(slash + 1, 1, ".") == 0)
        removeWithSuffixes(path.substr(0, slash), path.substr(slash + 1));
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
  int lockFd = -1;

  RunFolder() {
    std::string root = tempRoot();
    std::string pattern = root + "/" + runPrefix + "XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    // Locked before it takes the name that others look for, so no other
    // run ever sees it unlocked while this one lives.
    lockFd = open((pattern + "/lock.new").c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_APPEND, 0600);
    if (lockFd < 0 || flock(lockFd, LOCK_EX) != 0 ||
        rename((pattern + "/lock.new").c_str(), (pattern + "/lock").c_str()) !=
            0) {
      removeTree(pattern);
      return;
    }
    path = pattern;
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

void recordTempFile(const std::string& path) {
  RunFolder& run = runFolder();
  if (run.lockFd < 0) return;
  std::string line = absolutePath(path) + "\n";
  (void)!write(run.lockFd, line.data(), line.size());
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

#include "atomic_file.h"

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
