/*
 * Checks the name-matching rules against small member lists built by members(), mostly as tables
 * that pair an input with the indices, name or split expected. The cases cover
 * exact-before-case-insensitive lookup, the escaped listed form of stored names and its inverse,
 * picking the member an update replaces, splitting a folder-and-member target, and the single file
 * name used for extraction.
 */
#include "archivers/name_match.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Members keep the order given, so an expected index is a position in the list; a name ending in
// "/" is marked a directory, as "docs/" is below.
std::vector<Member> members(std::initializer_list<const char*> names) {
  std::vector<Member> ms;
  for (const char* n : names) {
    Member m;
    m.name = n;
    m.isDirectory = m.name.back() == '/';
    ms.push_back(m);
  }
  return ms;
}

TEST(NameMatch, FullNameFirstThenLastComponentIgnoringCase) {
  auto ms = members({"DOCS/READ.ME", "read.me.bak", "Other/Read.Me", "docs/"});
  EXPECT_EQ(matchMembers(ms, "docs/read.me"), (std::vector<std::size_t>{0}));
  // "read.me" equals no full name even ignoring case, so the last-component pass runs: 0 and 2
  // match, "read.me.bak" does not.
  EXPECT_EQ(matchMembers(ms, "read.me"), (std::vector<std::size_t>{0, 2}));
  // "DOCS/" equals "docs/" only ignoring case; the entry's last component is empty, so only the
  // full-name pass finds it.
  EXPECT_EQ(matchMembers(ms, "DOCS/"), (std::vector<std::size_t>{3}));
  EXPECT_TRUE(matchMembers(ms, "read").empty());
  EXPECT_TRUE(matchMembers(ms, "").empty());
  auto odd = members({"line\nbreak.txt"});
  // "%0A" reads back as the newline, and the letters then match ignoring case.
  EXPECT_EQ(matchMembers(odd, "LINE%0ABREAK.TXT"),
            (std::vector<std::size_t>{0}));  // as the listing gives it
  EXPECT_EQ(matchMembers(odd, "line\nbreak.txt"),
            (std::vector<std::size_t>{0}));  // as it is stored
  // "?" is no escape and no wildcard.
  EXPECT_TRUE(matchMembers(odd, "line?break.txt").empty());
}

TEST(NameMatch, AnExactMatchWinsOverCaseTwins) {
  auto ms = members({"case.txt", "Case.TXT", "d/Note", "e/note", "NOTE"});
  struct Case {
    const char* query;
    std::vector<std::size_t> found;
  } cases[] = {
      {"case.txt", {0}}, {"Case.TXT", {1}}, {"CASE.TXT", {0, 1}},
      {"note", {4}},     {"Note", {4}},     {"d/Note", {2}},
      {"D/NOTE", {2}},   {"e/note", {3}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matchMembers(ms, c.query), c.found) << c.query;
  auto lasts = members({"x/Read.Me", "y/read.me"});
  // The last-component pass also prefers exact case: "read.me" finds only 1, while "READ.ME"
  // matches neither exactly and finds both.
  EXPECT_EQ(matchMembers(lasts, "read.me"), (std::vector<std::size_t>{1}));
  EXPECT_EQ(matchMembers(lasts, "READ.ME"), (std::vector<std::size_t>{0, 1}));
}

TEST(NameMatch, ListedNamesEscapeControlBytesAndReadBack) {
  struct Case {
    const char* stored;
    const char* listed;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"ctl\x01\x1b[31m.txt", "ctl%01%1B[31m.txt"},
      {"tab\tand\nline\r", "tab%09and%0Aline%0D"},
      {"del\x7f", "del%7F"},
      {"50%.txt", "50%.txt"},
      {"a%20b %zz %7E %1f", "a%20b %zz %7E %1f"},  // no escapes to read
      {"a%1Fb", "a%251Fb"},
      {"%25", "%2525"},
      {"%7F%", "%257F%"},
      {"%\x01", "%%01"},
      {"%%01", "%%2501"},
      {"%0", "%0"},
  };
  // Each row is checked in both directions, so listedName and storedNameOf must stay exact
  // inverses.
  for (const Case& c : cases) {
    EXPECT_EQ(listedName(c.stored), c.listed) << c.stored;
    EXPECT_EQ(storedNameOf(c.listed), c.stored) << c.listed;
  }
  // Built with an explicit length because the literal would stop at the zero byte.
  std::string nul("a\0b", 3);
  EXPECT_EQ(listedName(nul), "a%00b");
  EXPECT_EQ(storedNameOf("a%00b"), nul);
  // A stored name that looks like an escape and the name it would stand for
  // are told apart.
  auto ms = members({"x\x01.txt", "x%01.txt"});
  EXPECT_EQ(matchMembers(ms, listedName("x\x01.txt")),
            (std::vector<std::size_t>{0}));
  // "x%01.txt" lists as "x%2501.txt", so the two listed queries differ and each finds only its own
  // member.
  EXPECT_EQ(matchMembers(ms, listedName("x%01.txt")),
            (std::vector<std::size_t>{1}));
  EXPECT_EQ(safeOutputName("d/ctl\x1b.txt"), "ctl%1B.txt");
  // "x%2501.txt" is taken as the listed form of "x%01.txt", member 1.
  EXPECT_EQ(memberToReplace(ms, "x%2501.txt"), std::optional<std::size_t>(1));
}

TEST(NameMatch, UpdateReplacesExactOrUniqueCaseInsensitiveMatch) {
  auto ms = members({"sub/INNER.ZIP", "inner.zip.old", "a/twice.txt",
                     "b/TWICE.txt", "Exact.txt", "exact.TXT"});
  // Only "sub/INNER.ZIP" has last component "inner.zip" ignoring case, so it is unique and
  // replaced.
  EXPECT_EQ(memberToReplace(ms, "inner.zip"), std::optional<std::size_t>(0));
  EXPECT_EQ(memberToReplace(ms, "twice.txt"),
            std::nullopt);  // not unique: added instead
  // An exact full name wins over its case twin "Exact.txt".
  EXPECT_EQ(memberToReplace(ms, "exact.TXT"), std::optional<std::size_t>(5));
  EXPECT_EQ(memberToReplace(ms, "new.txt"), std::nullopt);
}

TEST(NameMatch, AnUpdatePathEndingInAStoredNameReplacesThatMember) {
  auto ms =
      members({"inner.zip", "sub/inner.zip", "other/inner.zip",
               "deep/sub/inner.zip", "sub/", "ctl\x01/In.zip", "ONLY/ONE.ZIP"});
  struct Case {
    const char* path;
    std::optional<std::size_t> replaced;
  } cases[] = {
      {"/tmp/AKY.x/sub/inner.zip", 1},
      {"/tmp/AKY.x/other/inner.zip", 2},
      {"/tmp/AKY.x/deep/sub/inner.zip", 3},
      {"/tmp/AKY.x/inner.zip", 0},
      {"inner.zip", 0},
      {"sub/inner.zip", 1},
      {"/tmp/AKY.x/xsub/inner.zip", 0},  // "xsub" is not "sub"
      {"/t/ctl%01/In.zip", 5},
      {"/t/ctl\x01/In.zip", 5},
      // Without a stored name at its end: a DOS-style name, any case.
      {"/home/u/only/one.zip", 6},
      {"/home/u/In.zip", 5},
      {"/home/u/new.zip", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(memberUpdatedBy(ms, c.path), c.replaced) << c.path;
}

TEST(NameMatch, AFolderAndMemberTargetSplitsInsideItsFolder) {
  auto ms = members({"foo", "t/foo", "../up", "up", "sub/NOTE", "x/y/z"});
  const std::vector<std::string> folders = {"/w", "/w/t", "/w/..", "/", "/v",
                                            "/w/x", "/w/x/y", ".", "d//e"};
  // Only the exact strings listed count as folders.
  auto isFolder = [&](const std::string& dir) {
    return std::find(folders.begin(), folders.end(), dir) != folders.end();
  };
  struct Case {
    const char* target;
    const char* folder;
    const char* member;
  } cases[] = {
      {"/w/t/foo", "/w/t", "foo"},   // not "t/foo" one level up
      {"/v/t/foo", "/v", "t/foo"},   // /v/t is no folder
      {"/w/foo", "/w", "foo"},
      {"/w/../up", "/w", "../up"},   // a folder part with ".." is none
      {"../up", ".", "../up"},
      {"/w/x/y/z", "/w", "x/y/z"},   // no member "z" or "y/z"
      {"/w/x/y/Z", "/w", "x/y/Z"},
      {"/w/x/y/q", "/w/x/y", "q"},   // no member at all: the last "/"
      {"/up", "/", "up"},
      {"d//e/up", "d//e", "up"},     // no plain folder: the last "/"
      {"foo", ".", "foo"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(splitFolderAndMember(ms, c.target, isFolder),
              (std::pair<std::string, std::string>{c.folder, c.member}))
        << c.target;
}

TEST(NameMatch, OutputNameIsOnlyTheLastComponent) {
  struct Case {
    const char* stored;
    std::optional<std::string> out;
  } cases[] = {
      {"../../evil", "evil"}, {"/etc/x", "x"},      {"a\\..\\b.txt", "b.txt"},
      {"dir/", std::nullopt}, {"..", std::nullopt}, {"a/.", std::nullopt},
      {"", std::nullopt},     {"plain", "plain"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(safeOutputName(c.stored), c.out) << c.stored;
}

}  // namespace
