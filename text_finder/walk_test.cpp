/*
 * Tests of the directory walk and of the mask match, run against temporary trees built on disk. A
 * Recorder visitor keeps each handed-over file as its directory's path plus its name, counts
 * entries and directory polls, and can end the walk at a chosen count. walk() runs searchDirectory
 * and strips the temporary root, so that results read as relative paths. The tests check order,
 * what is entered or handed over, stopping, and that handed-over directories stay usable once the
 * walk is done.
 */
#include "text_finder/walk.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/temp_tree.h"

namespace {

// Counts start at 1, so the default limits of -1 never match and the walk runs to its end.
struct Recorder : WalkVisitor {
  std::vector<std::string> files;
  int entries = 0;
  int stopAfter = -1;
  int directories = 0;
  int stopBeforeDirectory = -1;
  // keepWalking is polled once per directory before it is opened; with stopBeforeDirectory 3 the
  // third poll returns false and the count stays at 3.
  bool keepWalking() override { return ++directories != stopBeforeDirectory; }
  // The walk calls entry before file for the same entry, so with stopAfter 2 the second entry ends
  // the walk before its file is recorded, leaving one file.
  bool entry() override { return ++entries != stopAfter; }
  bool file(const WalkDirectoryRef& dir, const char* name) override {
    files.push_back(dir->path() + name);
    return true;
  }
};

// The "+ 1" drops the "/" that follows the root in each recorded path, which is dir->path()
// (ending in "/") plus the name; this assumes dir.path() has no trailing slash.
std::vector<std::string> walk(const TempDir& dir, const std::string& mask,
                              bool subdirs, Recorder& recorder) {
  FinderOptions options;
  options.fileMask = mask;
  options.includeSubdirs = subdirs;
  searchDirectory(dir.path(), options, "/unused", recorder);
  std::vector<std::string> relative;
  for (const auto& f : recorder.files)
    relative.push_back(f.substr(dir.path().size() + 1));
  return relative;
}

std::size_t indexOf(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<std::size_t>(std::find(v.begin(), v.end(), s) - v.begin());
}

// "link" and "s1/loop" are links to directories and are never followed, so no loop occurs;
// "filelink.txt" is a link to a file and counts as a file; the mixed-case mask checks case
// folding.
TEST(SearchDirectory, FilesFirstThenEachSubdirectoryWhole) {
  TempDir dir;
  for (const char* f : {"a.txt", "B.TXT", "c.dat", "s1/d.txt", "s1/deep/e.txt",
                        "s2/f.txt", ".hidden/g.txt", ".dot.txt"})
    dir.write(f, "x");
  ASSERT_EQ(symlink("s1", (dir.path() + "/link").c_str()), 0);
  ASSERT_EQ(symlink("..", (dir.path() + "/s1/loop").c_str()), 0);
  ASSERT_EQ(symlink("a.txt", (dir.path() + "/filelink.txt").c_str()), 0);
  Recorder recorder;
  auto files = walk(dir, "*.TxT", true, recorder);
  std::vector<std::string> sorted = files;
  std::sort(sorted.begin(), sorted.end());
  // Dot files are searched, dot directories and links to directories are
  // never entered, links to files are files.
  EXPECT_EQ(sorted, (std::vector<std::string>{".dot.txt", "B.TXT", "a.txt",
                                              "filelink.txt", "s1/d.txt",
                                              "s1/deep/e.txt", "s2/f.txt"}));
  for (const char* top : {"a.txt", "B.TXT", ".dot.txt", "filelink.txt"})
    EXPECT_LT(indexOf(files, top), indexOf(files, "s1/d.txt"));
  EXPECT_LT(indexOf(files, "s1/d.txt"), indexOf(files, "s1/deep/e.txt"));
  // s1 is done, deep directory included, before s2 starts, or s2 entirely
  // first.
  std::size_t s2 = indexOf(files, "s2/f.txt");
  EXPECT_TRUE(s2 > indexOf(files, "s1/deep/e.txt") ||
              s2 < indexOf(files, "s1/d.txt"));
}

TEST(SearchDirectory, WithoutSubdirsOnlyTheDirectoryItself) {
  TempDir dir;
  dir.write("a.txt", "x");
  dir.write("sub/b.txt", "x");
  Recorder recorder;
  EXPECT_EQ(walk(dir, "*.*", false, recorder),
            std::vector<std::string>{"a.txt"});
  EXPECT_EQ(recorder.entries, 2);  // the directory entry "sub" is polled too
}

TEST(SearchDirectory, MissingDirectoryIsNotAnError) {
  TempDir dir;
  Recorder recorder;
  FinderOptions options;
  // The open fails, and an unopenable directory is passed over with true rather than ending the
  // walk.
  EXPECT_TRUE(searchDirectory(dir.path() + "/missing", options, "/", recorder));
  EXPECT_TRUE(recorder.files.empty());
}

TEST(SearchDirectory, VisitorCanEndTheWalk) {
  TempDir dir;
  for (const char* f : {"a", "b", "c"}) dir.write(f, "x");
  Recorder recorder;
  recorder.stopAfter = 2;
  FinderOptions options;
  EXPECT_FALSE(searchDirectory(dir.path(), options, "/", recorder));
  EXPECT_EQ(recorder.files.size(), 1u);
}

// A tree where no name matches the mask still lets the visitor end the walk
// (Ctrl+C while a large tree is walked).
TEST(SearchDirectory, VisitorCanEndTheWalkBeforeAnyDirectory) {
  TempDir dir;
  // The tree has five directories (the root, a, a/b, c, d); whichever order the file system lists
  // them in, the third poll ends the walk.
  for (const char* f : {"a/x.txt", "a/b/x.txt", "c/x.txt", "d/x.txt"})
    dir.write(f, "x");
  Recorder recorder;
  recorder.stopBeforeDirectory = 3;
  FinderOptions options;
  options.fileMask = "*.none";
  options.includeSubdirs = true;
  EXPECT_FALSE(searchDirectory(dir.path(), options, "/", recorder));
  EXPECT_EQ(recorder.directories, 3);
  // entry is only called for names that match the mask, and "*.none" matches none.
  EXPECT_EQ(recorder.entries, 0);
}

// Devices, pipes and sockets are never handed over to be opened: opening
// some devices does something (a watchdog starts, a tape rewinds).
TEST(SearchDirectory, OnlyRegularFilesAndLinksToThemAreHandedOver) {
  TempDir dir;
  dir.write("plain.txt", "x");
  std::string p = dir.path() + "/";
  ASSERT_EQ(symlink("plain.txt", (p + "to_plain").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (p + "to_device").c_str()), 0);
  ASSERT_EQ(symlink("missing", (p + "dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((p + "fifo").c_str(), 0600), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = p + "sock";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address),
            0);
  Recorder recorder;
  // "*.*" also matches the dotless names; all six entries match and are polled, but only regular
  // files and links that resolve to one are handed over.
  auto files = walk(dir, "*.*", false, recorder);
  // The socket is closed only after the walk, so its bound socket file is present while the
  // directory is listed.
  close(sock);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"plain.txt", "to_plain"}));
  EXPECT_EQ(recorder.entries, 6);  // every entry is still polled
}

// A file is handed over with its open directory, and whoever keeps that
// opens the file by its name there later on, even once the walk is over and
// the directories have been moved.
TEST(SearchDirectory, HandedOverDirectoriesStayOpenWhileHeld) {
  TempDir dir;
  dir.write("top.txt", "top");
  dir.write("a/one.txt", "one");
  dir.write("a/b/two.txt", "two");
  struct Keeper : WalkVisitor {
    std::vector<std::pair<WalkDirectoryRef, std::string>> files;
    bool entry() override { return true; }
    bool file(const WalkDirectoryRef& d, const char* name) override {
      files.emplace_back(d, name);
      return true;
    }
  } keeper;
  FinderOptions options;
  options.includeSubdirs = true;
  ASSERT_TRUE(searchDirectory(dir.path(), options, "/", keeper));
  // The rename comes after the walk: the held descriptors still refer to the moved directories, so
  // openat by name still works, while path() keeps the old "/a/" text taken during the walk.
  ASSERT_EQ(rename((dir.path() + "/a").c_str(), (dir.path() + "/z").c_str()),
            0);
  std::vector<std::string> seen;
  for (const auto& [d, name] : keeper.files) {
    int fd = openat(d->fd(), name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << d->path() << name;
    char text[8] = {};
    EXPECT_GT(read(fd, text, sizeof text - 1), 0);
    close(fd);
    seen.push_back(d->path().substr(dir.path().size()) + name + "=" + text);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"/a/b/two.txt=two",
                                            "/a/one.txt=one", "/top.txt=top"}));
}

TEST(SearchDirectory, RelativeDirectoriesGiveCompletePaths) {
  TempDir dir;
  dir.write("sub/a.txt", "x");
  Recorder recorder;
  FinderOptions options;
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  searchDirectory("sub", options, dir.path(), recorder);
  EXPECT_EQ(recorder.files,
            std::vector<std::string>{dir.path() + "/sub/a.txt"});
  // Restores the working directory so later tests do not depend on it.
  ASSERT_EQ(chdir("/"), 0);
}

// "NAME.*" matches "name" through the ".*" rule: the plain match fails, the name has no dot, and
// "NAME" then matches it; "?" takes the whole two-byte UTF-8 sequence in "a\xC3\xA9c".
TEST(MaskMatches, DosWildcardsWithoutRegardToCase) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},
      {"*.*", ".bashrc", true},
      {"*.*", "a.b.c", true},
      {"*.txt", "A.TXT", true},
      {"*.txt", "a.txt.bak", false},
      {"*.txt", "txt", false},
      {"NAME.*", "name", true},
      {"NAME.*", "name.c", true},
      {"NAME.*", "names", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c",
       "a\xC3\xA9"
       "c",
       true},
      {"*b*", "abc", true},
      {"*b*", "ac", false},
      {"*", "", true},
      {"", "a", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b", "aXbYc", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(maskMatches(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

}  // namespace
