#include "scratch_dir.h"

#include <cstdlib>
#include <ftw.h>
#include <unistd.h>

ScratchDir::ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/kvbridge.XXXXXX";
  // Absolute, since the tools run with their working directory inside it.
  if (mkdtemp(pattern.data())) path = absolutePath(pattern);
}

ScratchDir::~ScratchDir() {
  if (!path.empty()) removeTree(path);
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
