// The bridge as the archive viewer and a user run it: the installed
// program names, on the sample archives made by the original archivers and
// on archives made here by the real ones.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "archivers/archive_format.h"
#include "archivers/bridge_testing.h"
#include "archivers/byte_file.h"
#include "archivers/child_process.h"
#include "archivers/viewer_listing_testing.h"
#include "archivers/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The folder of sample archives comes from the KV_FIXTURE_DIR macro, so it is fixed when the test
// is compiled, not looked up at run time.
std::string fixtureDir() { return KV_FIXTURE_DIR; }

// Puts the installed program's full path in front of the arguments, so the bridge sees the
// archiver name it was started under as its first argument (the header's archiverName works from
// that path); cwd and the limit of 120 go to runChild unchanged.
ChildResult run(const std::string& program, std::vector<std::string> args,
                const std::string& cwd = "") {
  args.insert(args.begin(), binDir() + "/" + program);
  return runChild(args, cwd, 120);
}

// Runs a command exactly as given, with no bridge path in front; used for the real archivers, the
// test tools and the shell, with the same limit of 120 as run.
ChildResult tool(std::vector<std::string> args, const std::string& cwd = "") {
  return runChild(args, cwd, 120);
}

// One archiver as the viewer sees it: the name it lists, deletes and updates with, the name it
// extracts with (only ZIP's differs), the style its listing is read back in, and the format reader
// every listing is checked against.
struct Kind {
  const char* program;
  const char* extractor;
  ListingStyle style;
  const ArchiveFormat* format;
};

const Kind zipKind{"PKZIP.EXE", "PKUNZIP.EXE", ListingStyle::Zip, &zipFormat};
const Kind lzhKind{"LHA.EXE", "LHA.EXE", ListingStyle::Lzh, &lzhFormat};
const Kind arjKind{"ARJ.EXE", "ARJ.EXE", ListingStyle::Arj, &arjFormat};
const Kind pakKind{"PAK.EXE", "PAK.EXE", ListingStyle::Pak, &pakFormat};

// Chooses by file-name prefix; rfind(prefix, 0) == 0 is a starts-with test. Every name not
// starting with zip_, lzh_ or arj_ falls through to PAK, which is how both the arc_ and the pak_
// samples are read.
const Kind& kindOfFixture(const std::string& name) {
  if (name.rfind("zip_", 0) == 0) return zipKind;
  if (name.rfind("lzh_", 0) == 0) return lzhKind;
  if (name.rfind("arj_", 0) == 0) return arjKind;
  return pakKind;
}

// The viewer's command for extracting member into dir.
ChildResult extract(const Kind& k, const std::string& archive,
                    const std::string& dir, const std::string& member) {
  // Three command shapes: PKUNZIP takes -o, archive, folder, member; PAK takes folder and member
  // joined into one argument, then /WA (the header's folderAndMember); LHA and ARJ take the folder
  // with a trailing slash and the member apart.
  if (k.style == ListingStyle::Zip)
    return run(k.extractor, {"-o", archive, dir, member});
  if (k.style == ListingStyle::Pak)
    return run(k.extractor, {"e", archive, dir + "/" + member, "/WA"});
  return run(k.extractor, {"e", archive, dir + "/", member});
}
// ZIP lists with "-vbn", the other three with "l".
ChildResult list(const Kind& k, const std::string& archive) {
  return run(k.program, {k.style == ListingStyle::Zip ? "-vbn" : "l", archive});
}
// ZIP's delete switch is "-d", the others' is "d"; member is the name as the viewer passes it.
ChildResult remove(const Kind& k, const std::string& archive,
                   const std::string& member) {
  return run(k.program,
             {k.style == ListingStyle::Zip ? "-d" : "d", archive, member});
}
// ZIP's update switch is "-u", the others' is "u"; file is a path on disk whose last component
// names the member.
ChildResult update(const Kind& k, const std::string& archive,
                   const std::string& file) {
  return run(k.program,
             {k.style == ListingStyle::Zip ? "-u" : "u", archive, file});
}

// The value is reduced modulo 100 before formatting, so 2024 gives "24", 1980 gives "80" and a
// month of 3 gives "03"; the buffer holds two digits and the terminator.
std::string twoDigits(int v) {
  char b[4];
  std::snprintf(b, sizeof b, "%02d", v % 100);
  return b;
}

// Checks the listing against the reader's field table and against the
// members as the format reads them; returns the stored names in order.
std::vector<std::string> checkListing(const Kind& k,
                                      const std::string& archive) {
  // Failures here are recorded but not fatal, so one run shows every difference between listing,
  // reader and expectations.
  ChildResult r = list(k, archive);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  ListingRead read = readListingFields(k.style, r.output);
  EXPECT_TRUE(read.headerFound && read.trailerFound) << r.output;
  std::vector<Member> members;
  std::string error;
  EXPECT_TRUE(k.format->readMembers(archive, members, error)) << error;
  std::vector<std::string> names;
  // Fields and members are paired by index, which means nothing once the counts differ, so the
  // comparison stops and an empty name list is returned.
  if (read.entries.size() != members.size()) {
    ADD_FAILURE() << "entries " << read.entries.size() << " members "
                  << members.size() << "\n"
                  << r.output;
    return names;
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    const ListingFields& f = read.entries[i];
    SCOPED_TRACE(m.name);
    // The last path component: find_last_of gives npos for a name without a slash, and then the
    // whole name is kept; "subdir/subdir2/hello.txt" gives "hello.txt".
    std::string last =
        m.name.substr(m.name.find_last_of('/') == std::string::npos
                          ? 0
                          : m.name.find_last_of('/') + 1);
    // The name column is exactly 12 characters: a directory shows blanks, a file its last
    // component cut to 12 and padded with spaces, so "hello.txt" gets three trailing spaces.
    std::string expectedName = m.isDirectory ? "" : last.substr(0, 12);
    expectedName.resize(12, ' ');
    EXPECT_EQ(f.name, expectedName);
    // The size column is 8 characters, right-aligned. In the ZIP style a size of more than 7
    // digits becomes the byte 0x1B plus its last 7 digits, so 123456789 shows as 0x1B then
    // "3456789"; other styles keep all digits, unpadded once there are 8 or more.
    std::string digits = std::to_string(m.size);
    std::string expectedSize =
        digits.size() <= 7 || k.style != ListingStyle::Zip
            ? std::string(8 - std::min<std::size_t>(8, digits.size()), ' ') +
                  digits
            : "\x1B" + digits.substr(digits.size() - 7);
    EXPECT_EQ(f.size, expectedSize);
    // Dates read month-day-year and times hour:minute, each part two digits as twoDigits makes
    // them.
    EXPECT_EQ(f.date, twoDigits(m.stamp.month) + "-" + twoDigits(m.stamp.day) +
                          "-" + twoDigits(m.stamp.year));
    EXPECT_EQ(f.time,
              twoDigits(m.stamp.hour) + ":" + twoDigits(m.stamp.minute));
    // The full stored name, path included, is what the caller gets back, in listing order.
    EXPECT_EQ(f.storedName, m.name);
    names.push_back(f.storedName);
  }
  return names;
}

// What one sample archive is known to hold. Members are compared by index with the format reader's
// result, so their order here is the reader's order; names match without regard to case.
struct FixtureFacts {
  const char* file;
  std::vector<std::pair<const char*, uint64_t>>
      members;  // stored name (any case) and size; dirs end in "/"
  bool extractFails = false;  // corrupt or password-protected
};

// Member lists shared by several samples; the order, with the two directories between the files,
// is the order the ARJ reader yields for these archives.
const std::vector<std::pair<const char*, uint64_t>> arj32Members = {
    {"EXE/TEST.EXE", 45056},
    {"JPG/TEST.JPG", 40372},
    {"EXE/", 0},
    {"JPG/", 0},
    {"TECT.TXT", 15498}};
const std::vector<std::pair<const char*, uint64_t>> sharpArcMembers = {
    {"TECT.TXT", 15498}, {"TEST.EXE", 45056}, {"TEST.JPG", 40372}};
const std::vector<std::pair<const char*, uint64_t>> license = {
    {"LICENSE", 11357}};
const std::vector<std::pair<const char*, uint64_t>> subdir = {
    {"subdir/", 0}, {"subdir/subdir2/", 0}, {"subdir/subdir2/hello.txt", 12}};
const std::vector<std::pair<const char*, uint64_t>> gpl = {{"gpl-2", 18092}};
const std::vector<std::pair<const char*, uint64_t>> gplGz = {
    {"gpl-2.gz", 6829}};

// What the sample archives hold, as their sources describe them.
const std::vector<FixtureFacts> fixtureFacts = {
    {"arc_corrupt_badcrc16.arc", license, true},
    {"arc_cpm_squeezed_packed.arc", {{"DDTZ.COM", 9984}, {"READ.COM", 128}}},
    {"arc_crunched_squeezed_packed.arc", sharpArcMembers},
    {"arc_encrypted_pw_SECRET.arc", license, true},
    {"arc_squashed_crunched_packed.arc", sharpArcMembers},
    {"arc_squeezed_packed.arc", sharpArcMembers},
    {"arc_stored.arc", sharpArcMembers},
    {"arc_unarcrs_crunched.arc", license},
    {"arc_unarcrs_crunched2.arc", license},
    {"arc_unarcrs_squashed.arc", license},
    {"arc_unarcrs_stored.arc", license},
    {"arj_arj32_bla_2files.arj", {{"test1.xml", 30}, {"test2.xml", 31}}},
    {"arj_arj32_method1.arj", arj32Members},
    {"arj_arj32_method2.arj", arj32Members},
    {"arj_arj32_method3.arj", arj32Members},
    {"arj_arj32_method4.arj", arj32Members},
    {"arj_corrupt_badcrc32.arj", license, true},
    {"arj_dos_garbled_pw_secret.arj", license, true},
    {"arj_dos_stored_paths.arj",
     {{"TECT.TXT", 15498}, {"EXE/TEST.EXE", 45056}, {"JPG/TEST.JPG", 40372}}},
    {"arj_unix_method1.arj", license},
    {"arj_unix_method2.arj", license},
    {"arj_unix_method3.arj", license},
    {"arj_unix_method4.arj", license},
    {"arj_unix_stored.arj", license},
    {"lzh_explzh_h0_lh0.lzh", gplGz},
    {"lzh_explzh_h0_lh5.lzh", gpl},
    {"lzh_explzh_h0_lh6.lzh", gpl},
    {"lzh_explzh_h0_lh7.lzh", gpl},
    {"lzh_explzh_h0_subdir.lzh", subdir},
    {"lzh_explzh_h1_lh0.lzh", gplGz},
    {"lzh_explzh_h1_lh5.lzh", gpl},
    {"lzh_explzh_h1_lh6.lzh", gpl},
    {"lzh_explzh_h1_lh7.lzh", gpl},
    {"lzh_explzh_h1_subdir.lzh", subdir},
    {"lzh_explzh_h2_lh0.lzh", gplGz},
    {"lzh_explzh_h2_lh5.lzh", gpl},
    {"lzh_explzh_h2_lh6.lzh", gpl},
    {"lzh_explzh_h2_lh7.lzh", gpl},
    {"lzh_explzh_h2_subdir.lzh", subdir},
    {"lzh_lha213dos_lh0.lzh", gplGz},
    {"lzh_lha213dos_lh5.lzh", gpl},
    {"lzh_lha213dos_sfx.exe", gpl},
    {"lzh_lha213dos_subdir.lzh", {{"subdir/subdir2/hello.txt", 12}}},
    {"lzh_lhaunix_h1_subdir.lzh", subdir},
    {"lzh_lhmelt_h0_lh1.lzh", gpl},
    {"lzh_lhmelt_h2_abspath_subdir.lzh",
     {{"/subdir/subdir2/hello.txt", 12}, {"/subdir/subdir2/", 0}}},
    {"pak_crunched.pak", license},
    {"pak_crushed.pak", license},
    {"pak_distilled.pak", license},
    {"pak_squashed.pak", license},
    {"zip_junkprefix_libarchive.zip", {{"file0", 0}, {"build.sh", 23}}},
    {"zip_cc_imploding-4kdict-2trees.zip", {{"HEADER.TXT", 818}}},
    {"zip_gen_implode-8kdict-2trees.zip", {{"SAMPLE.TXT", 6732}}},
    {"zip_gen_implode-4kdict-3trees.zip", {{"SAMPLE.TXT", 6732}}},
    {"zip_gen_implode-8kdict-3trees.zip", {{"SAMPLE.TXT", 6732}}},
    {"zip_cc_lorem-ipsum-deflate64.zip", {{"lorem-ipsum.txt", 144060}}},
    {"zip_cc_shrunk.zip", {{"TEST1.XML", 76}, {"TEST2.XML", 81}}},
};

// Base fixture: a fresh scratch folder for each test and a check that the five installed archiver
// names exist before anything runs.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(work.path.empty());
    for (const char* name :
         {"PKZIP.EXE", "PKUNZIP.EXE", "LHA.EXE", "ARJ.EXE", "PAK.EXE"})
      ASSERT_TRUE(fs::exists(binDir() + "/" + name)) << name;
  }
  // Paths inside the scratch folder; with an empty work.path they would start at the root, which
  // SetUp rules out.
  std::string path(const std::string& name) { return work.path + "/" + name; }
  // create_directories makes every missing parent and accepts a folder that exists, so nested
  // names such as "deep/er/out" and repeated names both work.
  std::string makeDir(const std::string& name) {
    fs::create_directories(path(name));
    return path(name);
  }
  ScratchDir work;
};

// Tests on the sample archives that ship in the source tree; without them
// the checkout is incomplete, which is a failure, not a reason to skip.
class SampleArchiveTest : public BridgeTest {
 protected:
  // The base SetUp runs first, so a missing program is reported before a missing sample folder.
  void SetUp() override {
    BridgeTest::SetUp();
    ASSERT_TRUE(fs::is_directory(fixtureDir()))
        << "the sample archives are missing: " << fixtureDir();
  }
};

TEST_F(SampleArchiveTest, EveryFixtureListsAsItsSourcesDescribe) {
  std::size_t seen = 0;
  for (const auto& entry : fs::directory_iterator(fixtureDir())) {
    std::string name = entry.path().filename();
    // The notes file and the reference outputs are not archives; any name containing "expected"
    // counts as a reference output.
    if (name == "SOURCES.md" || name.find("expected") != std::string::npos)
      continue;
    // seen counts the archives found; comparing it with the table size at the end catches a table
    // entry whose file is absent, as the assertion below catches a file without an entry.
    ++seen;
    SCOPED_TRACE(name);
    const FixtureFacts* facts = nullptr;
    for (const FixtureFacts& f : fixtureFacts)
      if (name == f.file) facts = &f;
    ASSERT_NE(facts, nullptr) << "a sample archive without facts in this test";
    const Kind& k = kindOfFixture(name);
    // The listing is checked against the reader first; the reader's members are then compared with
    // what the sources state.
    std::vector<std::string> names = checkListing(k, entry.path());
    std::vector<Member> members;
    std::string error;
    ASSERT_TRUE(k.format->readMembers(entry.path(), members, error));
    ASSERT_EQ(members.size(), facts->members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      // strcasecmp, because the table gives names in any case.
      EXPECT_TRUE(
          strcasecmp(members[i].name.c_str(), facts->members[i].first) == 0)
          << members[i].name << " vs " << facts->members[i].first;
      EXPECT_EQ(members[i].size, facts->members[i].second) << members[i].name;
    }
  }
  EXPECT_EQ(seen, fixtureFacts.size());
}

TEST_F(SampleArchiveTest, EveryFixtureMemberExtractsOrFailsCleanly) {
  std::string expectedLicense =
      readFile(fixtureDir() + "/pak_arc_arj_expected_LICENSE.txt");
  // The reference must be the 11357 bytes every "license" member is declared to hold, so a wrong
  // reference file fails here rather than in each comparison below.
  ASSERT_EQ(expectedLicense.size(), 11357u);
  for (const FixtureFacts& facts : fixtureFacts) {
    SCOPED_TRACE(facts.file);
    const Kind& k = kindOfFixture(facts.file);
    for (const auto& [name, size] : facts.members) {
      std::string stored = name;
      // Directory entries are not extracted.
      if (stored.back() == '/') continue;
      // One output folder per archive, removed after each successful member so exactly one file is
      // expected each time.
      std::string out = makeDir(std::string("x_") + facts.file);
      // The viewer passes lower-case names.
      std::string lower = stored.substr(stored.find_last_of('/') + 1);
      for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      ChildResult r = extract(k, fixtureDir() + "/" + facts.file, out, lower);
      std::vector<fs::path> written;
      for (const auto& e : fs::directory_iterator(out))
        written.push_back(e.path());
      // A corrupt or protected member must make the bridge exit normally with a nonzero code and
      // leave no partial file behind.
      if (facts.extractFails) {
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_TRUE(r.exited) << "must fail, not crash";
        EXPECT_TRUE(written.empty()) << "nothing may be left behind";
        continue;
      }
      ASSERT_EQ(r.exitCode, 0) << stored << ": " << r.output;
      ASSERT_EQ(written.size(), 1u);
      // The file may arrive in any case, so only a case-blind match with the asked name is
      // required.
      EXPECT_TRUE(strcasecmp(written[0].filename().c_str(), lower.c_str()) ==
                  0);
      std::string content = readFile(written[0]);
      EXPECT_EQ(content.size(), size) << stored;
      // For LICENSE the bytes are compared with the reference text.
      if (stored == "LICENSE") {
        EXPECT_TRUE(content == expectedLicense) << "LICENSE differs";
      }
      // The 18092-byte members are checked by their CRC-16 against a fixed value instead of a
      // reference file.
      if (size == 18092) {
        EXPECT_EQ(crc16Update(0, content.data(), content.size()), 0xA33A);
      }
      fs::remove_all(out);
    }
  }
}

TEST_F(SampleArchiveTest, TruncatedOrForeignArchivesGiveAListingWithoutRulers) {
  struct Case {
    const char* file;
    const Kind* kind;
  } cases[] = {
      {"zip_junkprefix_libarchive.zip", &zipKind},
      {"lzh_explzh_h1_lh5.lzh", &lzhKind},
      {"lzh_explzh_h2_lh5.lzh", &lzhKind},
      {"arj_arj32_method4.arj", &arjKind},
      {"arc_stored.arc", &pakKind},
      {"pak_distilled.pak", &pakKind},
      {"lzh_lha213dos_sfx.exe", &zipKind},  // an LHA self-extractor is no ZIP
  };
  // Each archive is cut short, or for the self-extractor given whole to the wrong program, and
  // listed; the bridge must exit normally with a failure code and print no listing header, so the
  // viewer never reads a partial table.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string data = readFile(fixtureDir() + "/" + c.file);
    std::vector<std::string> variants;
    // The self-extractor is an LHA archive behind a program, listed as ZIP; it is unreadable to
    // the ZIP side without being cut.
    if (std::string(c.file).find(".exe") != std::string::npos)
      variants.push_back(data);
    else
      // Cuts into the last member's data, the middle and the first header.
      for (std::size_t cut :
           {data.size() - 15, data.size() / 2, std::size_t{40}})
        variants.push_back(data.substr(0, cut));
    for (const std::string& v : variants) {
      // Every variant overwrites the same file.
      writeFile(path("broken"), v);
      ChildResult r = list(*c.kind, path("broken"));
      EXPECT_TRUE(r.exited);
      EXPECT_NE(r.exitCode, 0);
      ListingRead read = readListingFields(c.kind->style, r.output);
      EXPECT_FALSE(read.headerFound) << r.output;
    }
  }
  // A file of 5000 'x' bytes is no archive of any kind; only the missing header is checked, for
  // all four styles.
  writeFile(path("garbage.zip"), std::string(5000, 'x'));
  for (const Kind* k : {&zipKind, &lzhKind, &arjKind, &pakKind})
    EXPECT_FALSE(
        readListingFields(k->style, list(*k, path("garbage.zip")).output)
            .headerFound);
}

TEST_F(BridgeTest, WrongCommandFormsGiveUsageAndExitCode2) {
  // Each case is a shape the bridge refuses: too few or too many arguments, another program's
  // switch (PKZIP with "-o", ARJ with "-vbn"), PAK without /WA, with another switch or with a
  // folder and no member, and an empty archive name. All must exit 2 with text containing "Usage".
  std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"PKZIP.EXE", {}},
      {"PKZIP.EXE", {"-x", "a.zip"}},
      {"PKZIP.EXE", {"-o", "a.zip", "dir", "m"}},
      {"PKUNZIP.EXE", {"-o", "a.zip", "dir"}},
      {"LHA.EXE", {"e", "a.lzh", "dir/"}},
      {"ARJ.EXE", {"l"}},
      {"PAK.EXE", {"e", "a.pak", "dir/m", "/XX"}},
      {"PAK.EXE", {"q", "a.pak"}},
      {"PAK.EXE", {"e", "a.pak", "dir/m"}},
      {"PAK.EXE", {"e", "a.pak", "dir/", "/WA"}},
      {"PAK.EXE", {"e", "a.pak", "dir/m", "/WA", "x"}},
      {"PKZIP.EXE", {"-vbn", "a.zip", "x"}},
      {"PKZIP.EXE", {"-d", "a.zip"}},
      {"PKZIP.EXE", {"-u", "a.zip", "f", "g"}},
      {"PKUNZIP.EXE", {"-o", "a.zip", "dir", "m", "x"}},
      {"PKUNZIP.EXE", {"-x", "a.zip", "dir", "m"}},
      {"LHA.EXE", {"l", "a.lzh", "x"}},
      {"LHA.EXE", {"e", "a.lzh", "dir/", "m", "x"}},
      {"ARJ.EXE", {"d", "a.arj"}},
      {"ARJ.EXE", {"u", "a.arj", "f", "g"}},
      {"ARJ.EXE", {"-vbn", "a.arj"}},
      {"LHA.EXE", {"l", ""}},
  };
  for (const auto& [program, args] : cases) {
    ChildResult r = run(program, args);
    EXPECT_EQ(r.exitCode, 2) << program;
    EXPECT_NE(r.output.find("Usage"), std::string::npos);
  }
}

TEST_F(SampleArchiveTest,
       SelfExtractingZipListsAndExtractsWithOrWithoutAdjustedOffsets) {
  std::string src = makeDir("src");
  writeFile(src + "/Read.Me", "hello from the archive\n");
  ASSERT_TRUE(
      tool({"zip", "-q", path("plain.zip"), "Read.Me"}, src).succeeded());
  // "MZ" and 3000 bytes of 0x90 go in front of a plain ZIP. "zip -A" shifts the stored offsets of
  // adjusted.exe to count from the new start; unadjusted.exe keeps offsets counted from the ZIP's
  // own start, so the bridge must find members either way.
  std::string stub = "MZ" + std::string(3000, '\x90');
  writeFile(path("adjusted.exe"), stub + readFile(path("plain.zip")));
  ASSERT_TRUE(tool({"zip", "-q", "-A", path("adjusted.exe")}).succeeded());
  writeFile(path("unadjusted.exe"), stub + readFile(path("plain.zip")));
  fs::copy_file(fixtureDir() + "/zip_junkprefix_libarchive.zip",
                path("junk.exe"));
  // The member names differ in case from the stored "Read.Me", so the match must be case-blind.
  struct Case {
    const char* file;
    const char* member;
    const char* content;
  } cases[] = {{"adjusted.exe", "read.me", "hello from the archive\n"},
               {"unadjusted.exe", "READ.ME", "hello from the archive\n"},
               {"junk.exe", "build.sh", "#!/bin/sh\necho \"test.\"\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    checkListing(zipKind, path(c.file));
    std::string out = makeDir(std::string("out_") + c.file);
    ChildResult r = extract(zipKind, path(c.file), out, c.member);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The folder is fresh, so its first entry is the one extracted file.
    std::string written = fs::directory_iterator(out)->path();
    EXPECT_EQ(readFile(written), c.content);
  }
  // Changing one would lose the program in front (libzip does not keep
  // it), so the bridge refuses and leaves the file as it was.
  for (const char* file : {"adjusted.exe", "unadjusted.exe"}) {
    std::string before = readFile(path(file));
    EXPECT_EQ(update(zipKind, path(file), src + "/Read.Me").exitCode, 1);
    EXPECT_EQ(remove(zipKind, path(file), "read.me").exitCode, 1);
    EXPECT_EQ(readFile(path(file)), before);
  }
}

// A tree of files made here, as the real archivers will pack it.
struct SampleTree {
  std::string dir;
  std::map<std::string, std::string> files;  // relative name to contents
};

SampleTree makeTree(const std::string& dir) {
  SampleTree t{dir, {}};
  std::string numbers;
  // 4000 lines whose leading number varies with i, making NUMBERS.TXT the largest of the three
  // files.
  for (int i = 0; i < 4000; ++i)
    numbers += std::to_string(i * 7919 % 10007) + " lines of text\n";
  // The map sorts its keys as "NUMBERS.TXT", "Other.Dat", "sub/Read.Me" (upper-case letters before
  // lower-case), the order makeArchive passes them on in.
  t.files = {{"NUMBERS.TXT", numbers},
             {"sub/Read.Me", "read me first\n"},
             {"Other.Dat", std::string(3000, 'q')}};
  for (const auto& [name, data] : t.files) {
    // The parent folder is made first so "sub/Read.Me" can be written.
    fs::create_directories(fs::path(dir + "/" + name).parent_path());
    writeFile(dir + "/" + name, data);
  }
  return t;
}

// Checks an archive with the format's own tool.
void expectToolTestsClean(const Kind& k, const std::string& archive) {
  ChildResult r;
  if (k.style == ListingStyle::Zip) r = tool({"unzip", "-tq", archive});
  // For LZH two readers must accept the archive: jlha's own test, checked here, and lsar, whose
  // result reaches the common check below.
  if (k.style == ListingStyle::Lzh) {
    ChildResult jlha = tool({"jlha", "t", archive});
    EXPECT_TRUE(jlha.succeeded()) << jlha.output;
    r = tool({"lsar", "-t", archive});
  }
  // "-y" answers arj's prompts so the test cannot wait on input.
  if (k.style == ListingStyle::Arj) r = tool({"arj", "t", "-y", archive});
  if (k.style == ListingStyle::Pak) r = tool({"arc", "t", archive});
  EXPECT_TRUE(r.succeeded()) << r.output;
}

std::vector<std::string> makeArchive(const Kind& k, const SampleTree& t,
                                     const std::string& archive) {
  // Names come in the map's sorted order and are relative, since the tool runs inside the tree's
  // folder.
  std::vector<std::string> names;
  for (const auto& [name, data] : t.files) names.push_back(name);
  std::vector<std::string> argv;
  if (k.style == ListingStyle::Zip) argv = {"zip", "-q", archive};
  if (k.style == ListingStyle::Lzh) argv = {"jlha", "a", archive};
  if (k.style == ListingStyle::Arj) argv = {"arj", "a", "-y", archive};
  if (k.style == ListingStyle::Pak) {
    // ARC stores plain names only.
    argv = {"arc", "a", archive};
    // Only the two top-level files, so the returned list matches what ARC stores.
    names = {"NUMBERS.TXT", "Other.Dat"};
  }
  argv.insert(argv.end(), names.begin(), names.end());
  ChildResult r = tool(argv, t.dir);
  // Recorded, not fatal, so the caller's later checks still run and show what went wrong.
  EXPECT_TRUE(r.succeeded()) << r.output;
  return names;
}

// Each test below runs once per archiver, with the Kind as the parameter.
class RealArchiverTest : public BridgeTest,
                         public ::testing::WithParamInterface<const Kind*> {};

TEST_P(RealArchiverTest, ListExtractDeleteUpdate) {
  const Kind& k = *GetParam();
  SampleTree t = makeTree(makeDir("tree"));
  // The same ".arc" file name serves every format, so nothing here depends on the extension.
  std::string archive = path("made.arc");
  std::vector<std::string> names = makeArchive(k, t, archive);
  std::vector<std::string> listed = checkListing(k, archive);
  EXPECT_EQ(listed.size(), names.size());

  // Extract by last component, any case, over an existing file.
  std::string out = makeDir("out");
  // A file already at the target, to show extraction replaces it.
  writeFile(out + "/Other.Dat", "old");
  ChildResult r = extract(k, archive, out, "other.dat");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The file arrives under its stored name "Other.Dat", not the lower-case name asked for.
  EXPECT_EQ(readFile(out + "/Other.Dat"), t.files["Other.Dat"]);
  r = extract(k, archive, out, "numbers.txt");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(readFile(out + "/NUMBERS.TXT"), t.files["NUMBERS.TXT"]);

  // A member that is not there: message, failure, nothing written.
  std::string empty = makeDir("empty");
  r = extract(k, archive, empty, "missing.txt");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(fs::is_empty(empty));

  // Update replaces the member with the same last component (any case).
  std::string changed = makeDir("changed") + "/other.dat";
  writeFile(changed, "a brand new body\n");
  r = update(k, archive, changed);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::string> after = checkListing(k, archive);
  EXPECT_EQ(after, listed) << "the member keeps its stored name and place";
  ASSERT_EQ(extract(k, archive, out, "OTHER.DAT").exitCode, 0);
  EXPECT_EQ(readFile(out + "/Other.Dat"), "a brand new body\n");
  expectToolTestsClean(k, archive);

  // Update of a file not in the archive adds it.
  std::string added = makeDir("added") + "/NEW.TXT";
  writeFile(added, "new member\n");
  ASSERT_EQ(update(k, archive, added).exitCode, 0);
  after = checkListing(k, archive);
  // The new member is added at the end.
  ASSERT_EQ(after.size(), listed.size() + 1);
  EXPECT_EQ(after.back(), "NEW.TXT");
  ASSERT_EQ(extract(k, archive, out, "new.txt").exitCode, 0);
  EXPECT_EQ(readFile(out + "/NEW.TXT"), "new member\n");
  expectToolTestsClean(k, archive);

  // Delete, by lower-case name.
  r = remove(k, archive, "numbers.txt");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  after = checkListing(k, archive);
  EXPECT_EQ(std::count(after.begin(), after.end(), "NUMBERS.TXT"), 0);
  // One member added and one removed, so the count is back to the original.
  EXPECT_EQ(after.size(), listed.size());
  expectToolTestsClean(k, archive);
  // The member is gone, so a second delete must fail with 1.
  EXPECT_EQ(remove(k, archive, "numbers.txt").exitCode, 1);

  // No working files are left beside the archive.
  for (const auto& e : fs::directory_iterator(work.path))
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
}

TEST_P(RealArchiverTest, ReadOnlyArchiveIsLeftUnchanged) {
  const Kind& k = *GetParam();
  SampleTree t = makeTree(makeDir("tree"));
  std::string archive = path("ro.arc");
  makeArchive(k, t, archive);
  std::string before = readFile(archive);
  // 0444 clears the owner's write bit, which the header says archiveWritable checks; both changes
  // must then fail with 1 and leave every byte as it was.
  chmod(archive.c_str(), 0444);
  std::string file = makeDir("f") + "/Other.Dat";
  writeFile(file, "changed");
  ChildResult del = remove(k, archive, "other.dat");
  ChildResult upd = update(k, archive, file);
  EXPECT_EQ(del.exitCode, 1) << del.output;
  EXPECT_EQ(upd.exitCode, 1) << upd.output;
  EXPECT_EQ(readFile(archive), before);
  // Write permission is restored at the end of the test.
  chmod(archive.c_str(), 0644);
}

TEST_P(RealArchiverTest,
       ExtractReplacesASymlinkAtTheTargetInsteadOfWritingThroughIt) {
  const Kind& k = *GetParam();
  SampleTree t = makeTree(makeDir("tree"));
  std::string archive = path("a.arc");
  makeArchive(k, t, archive);
  std::string out = makeDir("out");
  std::string victim = path("victim");
  writeFile(victim, "precious");
  // Other.Dat in the output folder is a link to a file outside it; afterwards it must be a regular
  // file with the member's contents, and the linked-to file unchanged.
  fs::create_symlink(victim, out + "/Other.Dat");
  ASSERT_EQ(extract(k, archive, out, "other.dat").exitCode, 0);
  EXPECT_FALSE(fs::is_symlink(out + "/Other.Dat"));
  EXPECT_EQ(readFile(out + "/Other.Dat"), t.files["Other.Dat"]);
  EXPECT_EQ(readFile(victim), "precious");
}

// Deleting the last member leaves an empty archive that still lists (the
// viewer reads the listing again after every delete) and takes new members.
TEST_P(RealArchiverTest, DeletingEveryMemberLeavesAnEmptyArchive) {
  const Kind& k = *GetParam();
  SampleTree t = makeTree(makeDir("tree"));
  std::string archive = path("emptied.arc");
  makeArchive(k, t, archive);
  // Sets the owner's write bit, whatever mode the archiver gave the new file.
  chmod(archive.c_str(), 0644);
  // Deletes by the exact stored names from the listing, one call each, so the last call leaves no
  // members.
  for (const std::string& name : checkListing(k, archive)) {
    ChildResult r = remove(k, archive, name);
    ASSERT_EQ(r.exitCode, 0) << name << ": " << r.output;
  }
  // The emptied archive must still print both header and trailer, which the viewer needs to read
  // it again.
  ListingRead read = readListingFields(k.style, list(k, archive).output);
  EXPECT_TRUE(read.headerFound && read.trailerFound);
  EXPECT_TRUE(read.entries.empty());
  std::string file = makeDir("add") + "/AGAIN.TXT";
  writeFile(file, "back again\n");
  // Adding to the emptied archive must work and leave exactly the new member.
  ChildResult r = update(k, archive, file);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(checkListing(k, archive), std::vector<std::string>{"AGAIN.TXT"});
  expectToolTestsClean(k, archive);
}

// A disk that fills up while the new archive is written (a file-size limit
// stands in for it): the old archive stays as it was and nothing is left
// beside it.
TEST_P(RealArchiverTest, FullDiskLeavesTheArchiveUnchanged) {
  const Kind& k = *GetParam();
  SampleTree t = makeTree(makeDir("tree"));
  std::string dir = makeDir("arch");
  std::string archive = dir + "/full.arc";
  makeArchive(k, t, archive);
  chmod(archive.c_str(), 0644);
  std::string before = readFile(archive);
  std::string big = makeDir("big") + "/Other.Dat";
  std::string noise;
  // Bytes from a fixed recurrence, the top byte of each 32-bit step, so every run writes the same
  // 400000 bytes.
  for (uint32_t x = 12345; noise.size() < 400000;)
    noise += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  writeFile(big, noise);
  std::string small = makeDir("small") + "/Other.Dat";
  writeFile(small, "small\n");
  // Otherwise the 8-block case could write a whole new archive and succeed.
  ASSERT_GT(before.size(), 8u * 512)
      << "the archive must not fit under the smallest limit";
  // Limits in 512-byte blocks: 200 (102400 bytes) and 1 (512 bytes) are far below the 400000-byte
  // update; 8 (4096 bytes) is below the archive itself, so neither the small update nor the delete
  // under 1 block can finish a new copy.
  struct Case {
    const char* limitBlocks;  // of 512 bytes
    std::vector<std::string> args;
  } cases[] = {
      {"200", {k.style == ListingStyle::Zip ? "-u" : "u", archive, big}},
      {"1", {k.style == ListingStyle::Zip ? "-u" : "u", archive, big}},
      {"8", {k.style == ListingStyle::Zip ? "-u" : "u", archive, small}},
      {"1", {k.style == ListingStyle::Zip ? "-d" : "d", archive, "other.dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " with a limit of " + c.limitBlocks + " blocks");
    // Writes past the limit fail with EFBIG once the signal is ignored.
    std::vector<std::string> argv = {"sh", "-c",
                                     std::string("trap '' XFSZ; ulimit -f ") +
                                         c.limitBlocks + "; exec \"$0\" \"$@\"",
                                     binDir() + "/" + k.program};
    // The script gets the bridge path as $0 and the command arguments as $@, so exec replaces the
    // shell with the bridge under the limit.
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildResult r = tool(argv);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // The archive must be byte for byte as before and the folder must hold nothing else, so no
    // partly written copy remains.
    EXPECT_EQ(readFile(archive), before);
    std::vector<std::string> inDir;
    for (const auto& e : fs::directory_iterator(dir))
      inDir.push_back(e.path().filename());
    EXPECT_EQ(inDir, std::vector<std::string>{"full.arc"});
  }
  // After all cases the archive still lists and matches its reader.
  checkListing(k, archive);
}

// Names are case-sensitive: an archive may hold "case.txt" and "Case.TXT"
// side by side, and the viewer names each by its exact stored name.
TEST_P(RealArchiverTest, CaseTwinsAreActedOnByTheirExactNamesOnly) {
  const Kind& k = *GetParam();
  std::string src = makeDir("twins");
  // Map order is "Case.TXT", "case.txt", "other.txt", and the names go to the archiver in that
  // order.
  const std::map<std::string, std::string> bodies = {
      {"case.txt", "lower\n"}, {"Case.TXT", "upper\n"}, {"other.txt", "o\n"}};
  for (const auto& [name, body] : bodies) writeFile(src + "/" + name, body);
  std::string archive = path("twins.arc");
  std::vector<std::string> argv;
  if (k.style == ListingStyle::Zip) argv = {"zip", "-q", archive};
  if (k.style == ListingStyle::Lzh) argv = {"jlha", "aq", archive};
  if (k.style == ListingStyle::Arj) argv = {"arj", "a", "-y", archive};
  if (k.style == ListingStyle::Pak) argv = {"arc", "a", archive};
  for (const auto& [name, body] : bodies) argv.push_back(name);
  ASSERT_TRUE(tool(argv, src).succeeded());
  // Sets the owner's write bit before the update and delete.
  chmod(archive.c_str(), 0644);

  // Sorted so comparisons do not depend on where the archiver placed each twin.
  auto sortedListing = [&] {
    std::vector<std::string> names = checkListing(k, archive);
    std::sort(names.begin(), names.end());
    return names;
  };
  // Gives each extraction its own folder: out1, out2 and so on.
  int outs = 0;
  // Extracts member into a fresh folder and returns what arrived there.
  auto extracted = [&](const std::string& member) {
    std::string out = makeDir("out" + std::to_string(++outs));
    ChildResult r = extract(k, archive, out, member);
    EXPECT_EQ(r.exitCode, 0) << member << ": " << r.output;
    // Every file that arrived, by name, so an extra file or the wrong twin shows as a different
    // map.
    std::map<std::string, std::string> got;
    for (const auto& e : fs::directory_iterator(out))
      got[e.path().filename()] = readFile(e.path());
    return got;
  };
  using Files = std::map<std::string, std::string>;
  EXPECT_EQ(extracted("case.txt"), (Files{{"case.txt", "lower\n"}}));
  EXPECT_EQ(extracted("Case.TXT"), (Files{{"Case.TXT", "upper\n"}}));
  // A DOS-style name that no member has exactly still finds its member.
  EXPECT_EQ(extracted("OTHER.TXT"), (Files{{"other.txt", "o\n"}}));

  // An update replaces the exact twin and leaves the other alone.
  std::string changed = makeDir("changed") + "/case.txt";
  writeFile(changed, "new lower\n");
  ChildResult r = update(k, archive, changed);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The update kept three members with the same names.
  EXPECT_EQ(sortedListing(),
            (std::vector<std::string>{"Case.TXT", "case.txt", "other.txt"}));
  EXPECT_EQ(extracted("case.txt"), (Files{{"case.txt", "new lower\n"}}));
  EXPECT_EQ(extracted("Case.TXT"), (Files{{"Case.TXT", "upper\n"}}));

  // A delete removes the exact twin only.
  r = remove(k, archive, "case.txt");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(sortedListing(),
            (std::vector<std::string>{"Case.TXT", "other.txt"}));
  EXPECT_EQ(extracted("Case.TXT"), (Files{{"Case.TXT", "upper\n"}}));
  expectToolTestsClean(k, archive);
}

// Tests named after each Kind's program.
INSTANTIATE_TEST_SUITE_P(Formats, RealArchiverTest,
                         ::testing::Values(&zipKind, &lzhKind, &arjKind,
                                           &pakKind),
                         [](const auto& info) {
                           // The first three letters ("PKZ", "LHA", "ARJ", "PAK") name each
                           // instance; test names may hold only letters, digits and underscores,
                           // so ".EXE" has to go.
                           return std::string(info.param->program).substr(0, 3);
                         });

TEST_F(BridgeTest, ZipSizesOfEightAndNineDigitsShowTheShift) {
  std::string src = makeDir("big");
  for (auto [name, size] :
       {std::pair{"eight.dat", 12345678}, std::pair{"nine.dat", 123456789}}) {
    // ftruncate gives files of 12345678 and 123456789 zero bytes without writing them, so the
    // sizes have 8 and 9 digits.
    int fd = open((src + "/" + name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
  }
  ASSERT_TRUE(tool({"zip", "-q", path("big.zip"), "eight.dat", "nine.dat"}, src)
                  .succeeded());
  ChildResult r = list(zipKind, path("big.zip"));
  ListingRead read = readListingFields(ListingStyle::Zip, r.output);
  ASSERT_EQ(read.entries.size(), 2u) << r.output;
  // The byte 0x1B, then the last seven digits: 12345678 shows "2345678", 123456789 shows
  // "3456789".
  EXPECT_EQ(read.entries[0].size,
            "\x1B"
            "2345678");
  EXPECT_EQ(read.entries[1].size,
            "\x1B"
            "3456789");
  // The 12-character name field pads "nine.dat" with four spaces.
  EXPECT_EQ(read.entries[1].name, "nine.dat    ");
  checkListing(zipKind, path("big.zip"));
}

// Members whose stored names try to leave the target folder, or are links.
TEST_F(BridgeTest, HostileZipMemberNamesExtractOnlyAsTheirLastComponent) {
  std::string archive = path("evil.zip");
  int err = 0;
  // libzip writes names that the archivers themselves would not store.
  zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  const char* names[] = {"../../evil", "/etc/x", "a/../../b.txt", "..", "dir/"};
  for (const char* n : names) {
    // Each member's body is its own name.
    zip_source_t* s = zip_source_buffer(za, n, strlen(n), 0);
    // ZIP_FL_ENC_RAW stores the name bytes as given.
    ASSERT_GE(zip_file_add(za, n, s, ZIP_FL_ENC_RAW), 0) << n;
  }
  zip_source_t* s = zip_source_buffer(za, "/etc/passwd", 11, 0);
  // "link" gets Unix symbolic-link mode bits (0120000 with 0777) in the upper 16 bits of its
  // external attributes; its body is the link target.
  zip_int64_t link = zip_file_add(za, "link", s, 0);
  zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(link), 0,
                                   ZIP_OPSYS_UNIX, (0120777u << 16));
  ASSERT_EQ(zip_close(za), 0);

  std::string out = makeDir("deep/er/out");
  struct Case {
    const char* member;
    const char* file;  // nullptr: must be refused
  } cases[] = {{"../../evil", "evil"}, {"/etc/x", "x"},   {"b.txt", "b.txt"},
               {"..", nullptr},        {"dir/", nullptr}, {"link", "link"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    ChildResult r = extract(zipKind, archive, out, c.member);
    // ".." and "dir/" leave no file name to write, so both must be refused with 1.
    if (!c.file) {
      EXPECT_EQ(r.exitCode, 1);
      continue;
    }
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // symlink_status does not follow links, so a link written for "link" fails this check.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out + "/" + c.file)));
  }
  // The link member arrives as a plain file holding the target text.
  EXPECT_EQ(readFile(out + "/link"), "/etc/passwd");
  // "../../evil" from deep/er/out would reach deep/evil, and a deeper climb the scratch folder;
  // neither may exist.
  EXPECT_FALSE(fs::exists(path("deep/evil")));
  EXPECT_FALSE(fs::exists(path("evil")));
  std::vector<std::string> inOut;
  for (const auto& e : fs::recursive_directory_iterator(path("deep")))
    inOut.push_back(e.path().filename());
  EXPECT_EQ(inOut.size(), 2u + 4u);  // "er", "out" and the four files
}

TEST_F(SampleArchiveTest, ACrashingExternalToolIsReportedAsAFailure) {
  std::string fakeBin = makeDir("fakebin");
  // A script named arj that kills itself with SIGSEGV, put first on PATH, so the arj this
  // extraction runs crashes.
  writeFile(fakeBin + "/arj", "#!/bin/sh\nkill -SEGV $$\n");
  chmod((fakeBin + "/arj").c_str(), 0755);
  std::string out = makeDir("out");
  std::string oldPath = std::getenv("PATH");
  setenv("PATH", (fakeBin + ":" + oldPath).c_str(), 1);
  ChildResult r =
      extract(arjKind, fixtureDir() + "/arj_unix_method4.arj", out, "license");
  // PATH is restored before the checks, so a failed assertion cannot leave it changed for later
  // tests.
  setenv("PATH", oldPath.c_str(), 1);
  // The bridge itself must exit normally with 1, report the crash and leave the folder empty.
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("crashed"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(SampleArchiveTest, AHangingExternalToolIsStopped) {
  std::string fakeBin = makeDir("fakebin");
  writeFile(fakeBin + "/arj", "#!/bin/sh\nsleep 60\n");
  chmod((fakeBin + "/arj").c_str(), 0755);
  std::string out = makeDir("out");
  std::string oldPath = std::getenv("PATH");
  setenv("PATH", (fakeBin + ":" + oldPath).c_str(), 1);
  // KV_ARCHIVER_TIMEOUT set to 1 makes the bridge stop the sleeping script and report that it did
  // not finish.
  setenv("KV_ARCHIVER_TIMEOUT", "1", 1);
  ChildResult r =
      extract(arjKind, fixtureDir() + "/arj_unix_method4.arj", out, "license");
  // Both variables are put back before the checks.
  unsetenv("KV_ARCHIVER_TIMEOUT");
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("did not finish"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(SampleArchiveTest, PakFixturesSurviveDeleteAndUpdate) {
  for (const char* name : {"pak_distilled.pak", "pak_crushed.pak",
                           "arc_crunched_squeezed_packed.arc"}) {
    SCOPED_TRACE(name);
    std::string archive = path(name);
    fs::copy_file(fixtureDir() + "/" + name, archive,
                  fs::copy_options::overwrite_existing);
    // copy_file keeps the sample's permission bits, so the owner's write bit is set before any
    // change.
    chmod(archive.c_str(), 0644);
    // "upd" is made again on each pass; create_directories accepts the existing folder and
    // writeFile replaces NOTE.TXT.
    std::string file = makeDir("upd") + "/NOTE.TXT";
    writeFile(file, "a note\n");
    ASSERT_EQ(update(pakKind, archive, file).exitCode, 0);
    std::vector<std::string> names = checkListing(pakKind, archive);
    ASSERT_FALSE(names.empty());
    // The update appends the new member last.
    EXPECT_EQ(names.back(), "NOTE.TXT");
    std::string out = makeDir(std::string("o_") + name);
    // The first member, by its exact stored name.
    ASSERT_EQ(extract(pakKind, archive, out, names.front()).exitCode, 0);
    ASSERT_EQ(extract(pakKind, archive, out, "note.txt").exitCode, 0);
    EXPECT_EQ(readFile(out + "/NOTE.TXT"), "a note\n");
    ASSERT_EQ(remove(pakKind, archive, names.front()).exitCode, 0);
    // Removing it leaves one member fewer.
    EXPECT_EQ(checkListing(pakKind, archive).size(), names.size() - 1);
  }
}

// Rebuilds an ARJ archive with one member's stored name replaced and its
// header CRC recomputed, for names arj itself never stores.
std::string renameArjMember(const std::string& data, const std::string& from,
                            const std::string& to) {
  // An extended-header chain is a series of 2-byte sizes, each followed by that many bytes and a
  // 4-byte CRC, ended by a size of 0; the lambda returns the offset just past that zero.
  auto skipExtended = [&](std::size_t q) {
    for (uint16_t e; (e = le16(data, q)) != 0;) q += 2 + e + 4u;
    return q + 2;
  };
  // The main header has the 2 id bytes, a 2-byte size at offset 2, that many bytes and a 4-byte
  // CRC; with a size of 30 its chain starts at 38 and, if empty, the first file header at 40.
  std::size_t p = skipExtended(4 + le16(data, 2) + 4u);  // past the main header
  std::string out = data.substr(0, p);
  // Each file header starts with the id and its size; a size of 0 is the end marker and stops the
  // loop.
  for (uint16_t size; (size = le16(data, p + 2)) != 0;) {
    std::string h = data.substr(p + 4, size);
    // The basic header's first byte gives where the name begins; the name runs to the next NUL.
    std::size_t first = static_cast<unsigned char>(h[0]);
    std::size_t nameEnd = h.find('\0', first);
    if (h.substr(first, nameEnd - first) == from)
      h = h.substr(0, first) + to + h.substr(nameEnd);
    std::size_t q = skipExtended(p + 4 + size + 4);
    // The header is rebuilt with its new size and a CRC-32 over the new bytes, since both change
    // with the name.
    std::string block = "\x60\xEA";
    putLe16(block, static_cast<uint16_t>(h.size()));
    block += h;
    putLe32(block, crc32Update(0, h.data(), h.size()));
    // Extended headers are copied unchanged, then the packed data, whose length the code reads at
    // offset 12 of the old basic header.
    out += block + data.substr(p + 4 + size + 4, q - (p + 4 + size + 4)) +
           data.substr(q, le32(data, p + 4 + 12));
    // The next header follows the packed data.
    p = q + le32(data, p + 4 + 12);
  }
  // Ends with the 4-byte end marker: the id and a zero size.
  return out + data.substr(p, 4);
}

// arj reads a name that begins with "!" as a file of names (also after
// "--"), takes a first name that is an existing directory as the folder to
// work in, and matches a name without a path against every folder's files.
// None of that may change what the bridge extracts, deletes or updates.
TEST_F(BridgeTest, ArjMemberNamesArjWouldMisreadAreHandledExactly) {
  std::string src = makeDir("src");
  fs::create_directories(src + "/sub");
  writeFile(src + "/!foo", "bang\n");
  writeFile(src + "/a.txt", "top\n");
  writeFile(src + "/sub/a.txt", "nested\n");
  writeFile(src + "/victim", "v\n");
  // A names file "foo" beside them, which arj would read for "!foo".
  writeFile(src + "/foo", "a.txt\n");
  std::string made = path("made.arj");
  // "-!|" lets arj itself store "!foo" as a name.
  ASSERT_TRUE(tool({"arj", "a", "-y", "-!|", made, "!foo", "a.txt", "sub/a.txt",
                    "victim"},
                   src)
                  .succeeded());
  // The last member is stored under the absolute path of a directory that
  // exists, which arj would take as the folder to unpack everything into.
  std::string victimDir = makeDir("victim");
  std::string archive = path("names.arj");
  // The renamed copy keeps every other member and its data.
  writeFile(archive, renameArjMember(readFile(made), "victim", victimDir));
  std::vector<std::string> names = checkListing(arjKind, archive);
  ASSERT_EQ(names, (std::vector<std::string>{"!foo", "a.txt", "sub/a.txt",
                                             victimDir}));
  // arj itself must still accept the changed header.
  expectToolTestsClean(arjKind, archive);

  std::string out = makeDir("out");
  struct Case {
    const char* member;
    const char* file;
    const char* content;
  } cases[] = {{"!FOO", "!foo", "bang\n"},
               {"a.txt", "a.txt", "top\n"},
               {"sub/a.txt", "a.txt", "nested\n"},
               {"victim", "victim", "v\n"}};
  // Checked right after each extraction, since "sub/a.txt" is also written as "a.txt" and replaces
  // the top-level copy; "!FOO" finds "!foo" though no member has that exact case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    ChildResult r = extract(arjKind, archive, out, c.member);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(readFile(out + "/" + c.file), c.content);
  }
  // Nothing was unpacked into the directory whose path is a member's name.
  EXPECT_TRUE(fs::is_empty(victimDir));
  std::vector<std::string> inOut;
  for (const auto& e : fs::directory_iterator(out))
    inOut.push_back(e.path().filename());
  // "!foo", "a.txt" (written twice) and "victim".
  EXPECT_EQ(inOut.size(), 3u) << "only the asked members were written";

  std::string changed = makeDir("upd") + "/!foo";
  writeFile(changed, "changed\n");
  ChildResult r = update(arjKind, archive, changed);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The update keeps every name and the order.
  EXPECT_EQ(checkListing(arjKind, archive), names);
  ASSERT_EQ(extract(arjKind, archive, out, "!foo").exitCode, 0);
  EXPECT_EQ(readFile(out + "/!foo"), "changed\n");

  // "a.txt" matches the top-level member exactly, so "sub/a.txt" stays.
  r = remove(arjKind, archive, "a.txt");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(checkListing(arjKind, archive),
            (std::vector<std::string>{"!foo", "sub/a.txt", victimDir}));
  // No member is "!FOO" exactly, so the case-blind match removes "!foo".
  r = remove(arjKind, archive, "!FOO");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(checkListing(arjKind, archive),
            (std::vector<std::string>{"sub/a.txt", victimDir}));
  expectToolTestsClean(arjKind, archive);
  // The directory stays empty through the update and both deletes.
  EXPECT_TRUE(fs::is_empty(victimDir));
}

// A ZIP stores local DOS times; the listing shows those fields, whatever
// the zone the bridge runs in, also for an hour that the zone skips or
// repeats.
TEST_F(BridgeTest, ZipDosTimesShowAsStoredInEveryTimeZone) {
  struct Stamp {
    int year, month, day, hour, minute;
  } stamps[] = {
      {2024, 3, 10, 2, 30},  // skipped in New York
      {2024, 3, 31, 1, 30},  // skipped in London
      {2024, 11, 3, 1, 30},  // twice in New York
      {1999, 12, 31, 23, 58}, {1980, 1, 1, 0, 0},
  };
  std::string archive = path("times.zip");
  int err = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  for (const Stamp& st : stamps) {
    // Numbers are joined without padding, e.g. "t2024310"; the five stamps still give five
    // different names.
    std::string name = "t" + std::to_string(st.year) +
                       std::to_string(st.month) + std::to_string(st.day);
    zip_int64_t i =
        zip_file_add(za, name.c_str(), zip_source_buffer(za, "x", 1, 0), 0);
    ASSERT_GE(i, 0);
    // DOS date: years since 1980 in the top 7 bits, then month and day, so 2024-03-10 gives
    // (44<<9)|(3<<5)|10 = 22634. The time leaves the seconds field 0; 02:30 gives (2<<11)|(30<<5)
    // = 5056.
    auto date = static_cast<zip_uint16_t>(((st.year - 1980) << 9) |
                                          (st.month << 5) | st.day);
    auto time = static_cast<zip_uint16_t>((st.hour << 11) | (st.minute << 5));
    ASSERT_EQ(
        zip_file_set_dostime(za, static_cast<zip_uint64_t>(i), time, date, 0),
        0);
  }
  ASSERT_EQ(zip_close(za), 0);
  // A copy is kept because setenv may invalidate the string getenv returned.
  const char* oldTz = std::getenv("TZ");
  std::string savedTz = oldTz ? oldTz : "";
  for (const char* tz :
       {"UTC", "America/New_York", "Asia/Kolkata", "Europe/London"}) {
    SCOPED_TRACE(tz);
    // The bridge is listed with TZ set to each zone in turn.
    setenv("TZ", tz, 1);
    ChildResult r = list(zipKind, archive);
    ListingRead read = readListingFields(ListingStyle::Zip, r.output);
    // Entries come in the order the members were added.
    ASSERT_EQ(read.entries.size(), std::size(stamps)) << r.output;
    for (std::size_t i = 0; i < std::size(stamps); ++i) {
      const Stamp& st = stamps[i];
      EXPECT_EQ(read.entries[i].date, twoDigits(st.month) + "-" +
                                          twoDigits(st.day) + "-" +
                                          twoDigits(st.year));
      EXPECT_EQ(read.entries[i].time,
                twoDigits(st.hour) + ":" + twoDigits(st.minute));
    }
  }
  // TZ goes back to its earlier value, or is removed if it had none.
  if (oldTz)
    setenv("TZ", savedTz.c_str(), 1);
  else
    unsetenv("TZ");
}

}  // namespace
