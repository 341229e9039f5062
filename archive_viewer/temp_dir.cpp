/*
 * Creates, finds and removes the run's temporary directory and the files and folders kept in it.
 * ensureTempDir makes the directory with mkdtemp and registers it with removeOnTermination.
 * removeTempDir withdraws that registration before removing the tree. The remaining helpers build
 * their paths from state.tempDir, so they act inside it only after ensureTempDir has succeeded; a
 * full path given to deleteTempFile is the exception.
 */
#include "archive_viewer/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "console/strings.h"
#include "console/termination_cleanup.h"
#include "console/tree_removal.h"

std::string tempRootOf(char drive) {
  const char* root = nullptr;
  // Drive C falls back from TMPDIR to "/tmp". Any other letter exists only while KV_DRIVE_<letter>
  // is set and not empty.
  if (drive == 'C') {
    root = getenv("TMPDIR");
    if (root == nullptr || *root == '\0') root = "/tmp";
  } else {
    std::string variable = "KV_DRIVE_";
    variable += drive;
    root = getenv(variable.c_str());
    if (root == nullptr || *root == '\0') return {};
  }
  return root;
}

std::string tempDirLabel(char drive) {
  return std::string(1, drive) + ":\\AKY.AKY";
}

bool ensureTempDir(AkyState& state) {
  struct stat st;
  // lstat, not stat, is used, so a directory that has been replaced by a link fails S_ISDIR and a
  // fresh one is made.
  if (!state.tempDir.empty() && lstat(state.tempDir.c_str(), &st) == 0 &&
      S_ISDIR(st.st_mode))
    return true;
  state.tempDir.clear();
  // The old registration is withdrawn first, so that a signal does not act on the stale path.
  removeOnTermination({});
  const std::string root = tempRootOf(state.settings.tempDrive);
  if (root.empty()) return false;
  std::string pattern = withBackslash(root) + "AKY.XXXXXX";
  // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the directory with mode
  // 0700. On failure tempDir stays empty.
  if (mkdtemp(pattern.data()) == nullptr) return false;
  state.tempDir = pattern;
  removeOnTermination(state.tempDir);
  return true;
}

bool tempDirOnCurrentDrive(const AkyState& state) {
  const std::string root = tempRootOf(state.settings.tempDrive);
  return !state.tempDir.empty() && !root.empty() &&
         pathPart(1, state.tempDir) == withBackslash(root);
}

void removeTempDir(AkyState& state) {
  if (state.tempDir.empty()) return;
  removeOnTermination({});
  removeTree(state.tempDir.c_str());
  state.tempDir.clear();
}

void deleteTempFile(const AkyState& state, std::string_view name) {
  if (name.empty()) return;
  // A full path is deleted as given, even when there is no temporary directory. Errors such as a
  // missing file are ignored.
  if (name.front() == '/') {
    unlink(std::string(name).c_str());
    return;
  }
  if (state.tempDir.empty()) return;
  unlink((state.tempDir + "/" + std::string(name)).c_str());
}

std::string makeTempFolders(const AkyState& state,
                            const std::vector<std::string_view>& parts) {
  std::string folder = state.tempDir;
  for (std::string_view part : parts) {
    folder += "/" + std::string(part);
    // EEXIST is tolerated, so a repeated call returns the same path. A plain file in the chain
    // makes the next mkdir fail, as with {"plain", "c"}.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  }
  struct stat st;
  // The last part may exist as a file or link, which EEXIST let through; this check is what
  // rejects {"plain"}.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return folder;
}

void deleteTempCopy(const AkyState& state, const std::string& path) {
  deleteTempFile(state, path);
  for (std::string folder = path;;) {
    const size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) break;
    folder.resize(slash);
    // Climbing stops at tempDir itself or at anything outside it. For tempDir/a/b/inner.zip it
    // tries b and then a, and rmdir leaves any folder that is not empty.
    if (folder.size() <= state.tempDir.size() ||
        folder.compare(0, state.tempDir.size() + 1, state.tempDir + "/") != 0)
      break;
    rmdir(folder.c_str());
  }
}

std::string tempCopyPath(const AkyState& state, std::string_view member) {
  return state.tempDir + "/" + pathPart(2, member);
}
