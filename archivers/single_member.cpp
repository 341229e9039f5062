#include "archivers/single_member.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "archivers/atomic_file.h"
#include "archivers/child_process.h"
#include "archivers/scratch_dir.h"

uint64_t boundedProduct(uint64_t a, uint64_t b) {
  return b != 0 && a > unboundedSize / b ? unboundedSize : a * b;
}

uint64_t mostFromLzwCodes(uint64_t n, uint64_t table) {
  if (n <= table) return n * (n + 1) / 2;
  return std::min(unboundedSize,
                  table * (table + 1) / 2 + boundedProduct(n - table, table));
}

bool writeSingleMemberArchive(const std::string& path, const std::string& head,
                              const ByteFile& archive, uint64_t offset,
                              uint64_t length, const std::string& tail,
                              std::string& error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && writeAll(fd, head.data(), head.size()) &&
            archive.copyTo(offset, length, fd) &&
            writeAll(fd, tail.data(), tail.size());
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (!ok)
    error = "cannot write a working copy: " + std::string(std::strerror(errno));
  return ok;
}

namespace {

std::vector<std::string> foundFiles;

int collect(const char* p, const struct stat* st, int type, struct FTW*) {
  if (type == FTW_F || type == FTW_SL ||
      (st && !S_ISDIR(st->st_mode) && type != FTW_D && type != FTW_DP))
    foundFiles.push_back(p);
  return 0;
}

}  // namespace

bool extractWithTool(const std::vector<std::string>& argvTemplate,
                     const std::string& workDir, const std::string& archivePath,
                     int tries, uint64_t maxSize, int outFd,
                     std::string& error) {
  std::string outDir = workDir + "/out";
  // A lying size field must not fill the disk: the member, as bounded, has
  // to fit in the working folder, and the tool may write no more than that.
  struct statvfs fs;
  if (statvfs(workDir.c_str(), &fs) == 0 &&
      static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < maxSize)
    return error = "not enough free space for " + std::to_string(maxSize) +
                   " bytes in " + workDir,
           false;
  struct stat archiveSt;
  uint64_t archiveSize = stat(archivePath.c_str(), &archiveSt) == 0
                             ? static_cast<uint64_t>(archiveSt.st_size)
                             : 0;
  int timeout = archiverTimeoutFor(archiveSize + maxSize);
  ChildResult r;
  for (int attempt = 0; attempt < tries; ++attempt) {
    removeTree(outDir);
    if (mkdir(outDir.c_str(), 0700) != 0) {
      error =
          "cannot make a working folder: " + std::string(std::strerror(errno));
      return false;
    }
    // The archive as seen from the tool's folder: arc cannot open a path
    // of 76 characters or more, and a deep TMPDIR makes long ones.
    std::string archiveArg = directoryOf(archivePath) == workDir
                                 ? "../" + baseNameOf(archivePath)
                                 : archivePath;
    std::vector<std::string> argv;
    for (const std::string& a : argvTemplate)
      argv.push_back(a == "{ARCHIVE}" ? archiveArg : a == "{OUT}" ? outDir : a);
    // TMPDIR too is named from the tool's folder (arc cannot use a long
    // one either); it is the working folder, which the bridge cleans up.
    r = runChild(argv, outDir, timeout, static_cast<int64_t>(maxSize), "..");
    // Only a crash is worth another try; a clean failure or a hang is not.
    if (r.started && !r.timedOut && (r.signal == 0 || r.signal == SIGXFSZ))
      break;
  }
  if (!r.succeeded()) {
    error = describeFailure(argvTemplate[0], r);
    return false;
  }
  foundFiles.clear();
  nftw(outDir.c_str(), collect, 16, FTW_PHYS);
  if (foundFiles.size() != 1) {
    error = argvTemplate[0] + " did not produce exactly one file";
    return false;
  }
  return copyExtracted(foundFiles[0], outFd, error);
}
