/*
 * Tests removeTree on trees built in a temporary folder. The cases are a tree whose links point to
 * a folder and a file outside it, a path that is itself a link or does not exist, and a folder
 * holding 600 long names and a chain of 20 nested folders.
 */
#include "console/tree_removal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_tree.h"

namespace {

namespace fs = std::filesystem;

// A tree with files, hidden files, nested folders and links that lead out
// of it to a folder and a file that must survive.
struct TreeWithLinksOut {
  TempDir root;
  const std::string outside = root.mkdir("outside");
  const std::string precious = root.write("outside/precious", "keep");
  const std::string tree = root.mkdir("tree");

  TreeWithLinksOut() {
    root.write("tree/file", "x");
    root.write("tree/.hidden", "x");
    root.write("tree/sub/deeper/file", "x");
    root.mkdir("tree/empty");
    fs::create_directory_symlink(outside, tree + "/linkdir");
    fs::create_symlink(precious, tree + "/linkfile");
    fs::create_directory_symlink(outside, tree + "/sub/link");
    fs::create_symlink(tree + "/missing", tree + "/dangling");
  }
};

TEST(TreeRemoval, RemovesEverythingAndFollowsNoLinkOut) {
  TreeWithLinksOut t;
  EXPECT_TRUE(removeTree(t.tree.c_str()));
  // symlink_status looks at the tree path itself without following it, so a link left at that path
  // would still count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.tree)));
  EXPECT_TRUE(fs::exists(t.precious));
  // The outside folder still holds only precious, which shows that neither link into it was
  // followed.
  EXPECT_EQ(entriesOf(t.outside).size(), 1u);
}

TEST(TreeRemoval, APathThatIsALinkOrMissing) {
  TreeWithLinksOut t;
  const std::string link = t.root.path() + "/link";
  fs::create_directory_symlink(t.outside, link);
  // The result is false because open with O_NOFOLLOW refuses the link and the error is not ENOENT,
  // so the link and its target both stay.
  EXPECT_FALSE(removeTree(link.c_str()));
  EXPECT_TRUE(fs::exists(fs::symlink_status(link)));
  EXPECT_TRUE(fs::exists(t.precious));

  EXPECT_TRUE(removeTree((t.root.path() + "/not-there").c_str()));
}

TEST(TreeRemoval, ManyEntriesAndDeepNesting) {
  TempDir root;
  const std::string tree = root.mkdir("tree");
  // More names than one read of the folder returns.
  for (int i = 0; i < 600; ++i)
    root.write("tree/a-rather-long-file-name-" + std::to_string(i), "");
  std::string deep = "tree";
  for (int level = 0; level < 20; ++level) deep += "/d";
  root.write(deep + "/file", "x");
  EXPECT_TRUE(removeTree(tree.c_str()));
  EXPECT_FALSE(fs::exists(tree));
}

}  // namespace
