/*
 * Tests the kind and format lookup through the public functions. It covers extensionOf's cut,
 * kindOf by profile extension, by multi-format name and by file contents, the fatal exit for
 * anything unknown, and formatLabel, changesAllowed and readOnlyMessage at one and two levels.
 * Files with contents are written into a TempDir so contentOf has something to read, while cases
 * with empty contents rest on the name alone. Each loop wraps its case in SCOPED_TRACE so a
 * failure names the path.
 */
#include "archive_viewer/profiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_viewer/aky_state.h"
#include "archive_viewer/startup.h"
#include "tests/support/temp_tree.h"

namespace {

// Covers the three-character cut, a trailing dot, no dot, and a dot that belongs to a folder
// rather than the file name.
TEST(akyProfiles, ExtensionOf) {
  EXPECT_EQ(extensionOf("/work/foo.zip"), "zip");
  EXPECT_EQ(extensionOf("foo.zipped"), "zip");
  EXPECT_EQ(extensionOf("foo.a"), "a");
  EXPECT_EQ(extensionOf("foo."), "");
  EXPECT_EQ(extensionOf("foo"), "");
  EXPECT_EQ(extensionOf("/a.b/foo"), "");
  EXPECT_EQ(extensionOf("/a.b/foo.tar.lzh"), "lzh");
}

TEST(akyProfiles, KindOfByExtension) {
  // kindOf matches against state.profiles, so each test loads the built-in table first.
  AkyState state;
  state.profiles = builtInProfiles();
  struct Case {
    const char* path;
    ArchiveKind kind;
    const char* extension;
  };
  // Case does not matter because kindOf lower-cases the path, and "/x.zip/c.Pak" shows that only
  // the last component counts. ".exe" keeps its own extension yet gives kindZip.
  const Case cases[] = {
      {"/work/FOO.ZIP", kindZip, ".zip"}, {"foo.Zip", kindZip, ".zip"},
      {"foo.zipped", kindZip, ".zip"},    {"foo.zipx", kindZip, ".zip"},
      {"SETUP.EXE", kindZip, ".exe"},     {"a.lzh", kindLzh, ".lzh"},
      {"/x/A.ARJ", kindArj, ".arj"},      {"b.pak", kindPak, ".pak"},
      {"/x.zip/c.Pak", kindPak, ".pak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(kindOf(state, c.path), c.kind);
    EXPECT_EQ(state.currentExtension, c.extension);
  }
}

// The dots are escaped because EXPECT_EXIT matches the message as a regular expression; a name
// without an extension shows a lone ".".
TEST(akyProfilesDeathTest, KindOfAnUnknownExtensionIsFatal9) {
  AkyState state;
  state.profiles = builtInProfiles();
  EXPECT_EXIT(kindOf(state, "/w/foo.arc"), testing::ExitedWithCode(255),
              "Unable to handle files with \\.arc extension");
  EXPECT_EXIT(kindOf(state, "/a.b/FOO"), testing::ExitedWithCode(255),
              "Unable to handle files with \\. extension");
}

// After the four kinds' extensions (which win, as before), the fifth
// kind's known extensions, two-part ones included, and then the contents.
TEST(akyProfiles, KindOfTheFormatsOfToday) {
  AkyState state;
  state.profiles = builtInProfiles();
  TempDir dir;
  // Eight bytes starting with the first signature contentOf tests; bytesAt only needs the
  // signature's length.
  const std::string zipHead("PK\x03\x04\x14\0\0\0", 8);
  // A 512-byte head with the signature at offset 257, where contentOf looks for it.
  std::string tarHead(512, '\0');
  tarHead.replace(0, 5, "a.txt");
  tarHead.replace(257, 6, std::string("ustar\0", 6));
  // Long enough to reach offset 32769 plus the 5 bytes contentOf reads there.
  std::string isoHead(32774, '\0');
  isoHead.replace(32769, 5, "CD001");
  // The signature comes after 100 unrelated bytes and is followed by 18 zero bytes, so the 22-byte
  // record ends exactly at the end of the file and only hasZipEnd can find it.
  std::string zipTail = std::string(100, 'x') + std::string("PK\x05\x06", 4) +
                        std::string(18, '\0');
  struct Case {
    const char* name;
    std::string content;
    ArchiveKind kind;
    const char* label;  // of the fifth kind's format
    bool writable;
  };
  // Cases with empty contents are decided by their names; only unknown or missing extensions reach
  // the file's bytes, as "crc.cpio" and "crc.bin" show side by side.
  const Case cases[] = {
      {"backup.tar.gz", "", kindMulti, "TAR.GZ", true},
      {"BACKUP.TGZ", "", kindMulti, "TAR.GZ", true},
      {"x.tbz2", "", kindMulti, "TAR.BZ2", true},
      {"x.tar.zst", "", kindMulti, "TAR.ZST", true},
      {"x.txz", "", kindMulti, "TAR.XZ", true},
      {"x.tar", "", kindMulti, "TAR", true},
      {"x.7z", "", kindMulti, "7Z", true},
      {"x.rar", "", kindMulti, "RAR", false},
      {"x.cab", "", kindMulti, "CAB", false},
      {"x.iso", "", kindMulti, "ISO", false},
      {"x.rpm", "", kindMulti, "RPM", false},
      {"x.deb", "", kindMulti, "DEB", true},
      // The four kinds' rule comes first: ".lzh" inside a longer name too.
      {"x.tar.lzh", "", kindLzh, "", true},
      {"x.zip.7z", "", kindMulti, "7Z", true},
      // Unknown or no extension: the contents decide.
      {"app.jar", zipHead, kindZip, "", true},
      {"report.docx", zipHead, kindZip, "", true},
      {"pkg.whl", zipHead, kindZip, "", true},
      {"prefixed.bin", zipTail, kindZip, "", true},
      {"noextension", tarHead, kindMulti, "TAR", true},
      {"disc.img", isoHead, kindMulti, "ISO", false},
      {"data.bin", std::string("7z\xBC\xAF\x27\x1C\0\x04", 8), kindMulti, "7Z",
       true},
      {"old.arc", std::string("Rar!\x1A\x07\x01\0", 8), kindMulti, "RAR",
       false},
      {"blob", std::string("\x1F\x8B\x08\0", 4), kindMulti, "GZ", true},
      {"blob2",
       std::string("\xFD"
                   "7zXZ\0",
                   6),
       kindMulti, "XZ", true},
      {"crc.cpio", "", kindMulti, "CPIO", true},
      {"crc.bin", "070702", kindMulti, "CPIO", false},
      {"lib.a", "!<arch>\n", kindMulti, "AR", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is written before kindOf, and formatLabel and changesAllowed reread it later for
    // names without a known ending.
    const std::string path = dir.write(c.name, c.content);
    ASSERT_EQ(kindOf(state, path), c.kind);
    if (c.kind != kindMulti) continue;
    // A fresh context at level 1 with this file as the open kindMulti archive, so only its own
    // format decides.
    state.context = ArchiveContext{};
    state.context.kind = kindMulti;
    state.context.archivePath = path;
    state.context.level = 1;
    EXPECT_EQ(formatLabel(state), c.label);
    EXPECT_EQ(changesAllowed(state), c.writable);
  }
}

TEST(akyProfilesDeathTest, AFileThatIsNoArchiveIsStillRefused) {
  AkyState state;
  state.profiles = builtInProfiles();
  TempDir dir;
  // Plain text matches no signature and is too short for a ZIP end record.
  const std::string text = dir.write("notes.txt", "just some text\n");
  EXPECT_EXIT(kindOf(state, text), testing::ExitedWithCode(255),
              "Unable to handle files with \\.txt extension");
  // An empty file fails every test, including hasZipEnd's size check.
  const std::string empty = dir.write("empty.bin", "");
  EXPECT_EXIT(kindOf(state, empty), testing::ExitedWithCode(255),
              "Unable to handle files with \\.bin extension");
  // A folder: nothing is read from it.
  const std::string folder = dir.mkdir("folder");
  // A folder has no extension, and contentOf turns it down as not a regular file.
  EXPECT_EXIT(kindOf(state, folder), testing::ExitedWithCode(255),
              "Unable to handle files with \\. extension");
}

// The title's label, and F8 at either level: a read-only format refuses at
// the first level, and at the second when either archive is read-only.
TEST(akyProfiles, ChangesFollowBothLevels) {
  AkyState state;
  state.profiles = builtInProfiles();
  struct Case {
    ArchiveKind outerKind;
    const char* outer;
    ArchiveKind kind;
    const char* inner;
    bool allowed;
    const char* label;
  };
  // These paths need not exist: every multi format here is known by its name, so no file is
  // opened.
  const Case cases[] = {
      {0, "", kindZip, "a.zip", true, "ZIP"},
      {0, "", kindMulti, "a.rar", false, "RAR"},
      {kindZip, "a.zip", kindMulti, "in.tar.gz", true, "TAR.GZ"},
      {kindZip, "a.zip", kindMulti, "in.iso", false, "ISO"},
      {kindMulti, "a.7z", kindZip, "in.zip", true, "ZIP"},
      {kindMulti, "a.cab", kindZip, "in.zip", false, "ZIP"},
      {kindMulti, "a.rar", kindMulti, "in.tar", false, "TAR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inner);
    state.context = ArchiveContext{};
    // Level 2 exactly when the case has an outer archive, which makes changesAllowed check the
    // outer format too.
    state.context.level = c.outerKind ? 2 : 1;
    state.context.outerKind = c.outerKind;
    state.context.outerArchivePath = c.outer;
    state.context.kind = c.kind;
    state.context.archivePath = c.inner;
    EXPECT_EQ(changesAllowed(state), c.allowed);
    EXPECT_EQ(formatLabel(state), c.label);
    // Checked only where changes are refused, the one case readOnlyMessage serves.
    if (!c.allowed) {
      const std::string m = readOnlyMessage(state);
      EXPECT_NE(m.find("view and extract only"), std::string::npos) << m;
    }
  }
  EXPECT_TRUE(isMultiArchiveName("dir/inner.tar.gz"));
  EXPECT_TRUE(isMultiArchiveName("X.7Z"));
  EXPECT_FALSE(isMultiArchiveName("readme.txt"));
  // A bare ".tar" is a whole name, not an ending, so it is not an archive name.
  EXPECT_FALSE(isMultiArchiveName(".tar"));
}

// A name without an extension is the ZIP with ".zip" added, as before; a
// file of that very name is taken only when there is no such ZIP, and its
// contents then tell its kind.
TEST(akyProfiles, ANameWithoutExtensionStandsWhenNoZipDoes) {
  TempDir dir;
  const std::string start = dir.path() + "/";
  dir.write("plain", "x");
  dir.write("both", "x");
  dir.write("both.zip", "x");
  dir.mkdir("folder");
  // archivePathOf keeps a bare name that exists as a regular file. It adds ".zip" when the name is
  // missing, when the ".zip" also exists, or when the name is a folder.
  EXPECT_EQ(archivePathOf("plain", start), start + "plain");
  EXPECT_EQ(archivePathOf("both", start), start + "both.zip");
  EXPECT_EQ(archivePathOf("missing", start), start + "missing.zip");
  EXPECT_EQ(archivePathOf("folder", start), start + "folder.zip");
}

}  // namespace
