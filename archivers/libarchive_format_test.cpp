// LIBARC.EXE, the bridge's archiver for today's formats, against archives
// the formats' own tools write here (tar, bsdtar, 7-Zip, cpio, ar, gcab),
// each result checked with the same tool; against RAR samples our generator
// builds; and against hostile archives written member by member through
// libarchive.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "archivers/child_process.h"
#include "archivers/viewer_listing_testing.h"

namespace fs = std::filesystem;

namespace {

std::string binDir() {
  const char* d = std::getenv("KV_BIN_DIR");
  return d ? d : KV_DEFAULT_BIN_DIR;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

ChildResult bridge(std::vector<std::string> args) {
  args.insert(args.begin(), binDir() + "/LIBARC.EXE");
  return runChild(args, "", 120);
}

ChildResult shell(const std::string& command, const std::string& cwd) {
  return runChild({"sh", "-c", command}, cwd, 120);
}

bool haveTool(const std::string& tool) {
  return shell("command -v " + tool + " >/dev/null", "/").succeeded();
}

// Bytes that do not compress to nothing, so every layer does real work.
std::string noise(std::size_t n, uint32_t seed) {
  std::string s;
  for (uint32_t x = seed; s.size() < n;)
    s += static_cast<char>('a' + ((x = x * 1103515245 + 12345) >> 24) % 26);
  return s;
}

// The stored names of a listing's member lines, read the way aky reads it.
std::set<std::string> listedNames(const std::string& listing) {
  std::set<std::string> names;
  for (const ListingFields& f :
       readListingFields(ListingStyle::Multi, listing).entries)
    names.insert(f.storedName);
  return names;
}

class MultiTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/libarc_test_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string dir(const std::string& name) {
    std::string d = root_ + "/" + name;
    fs::create_directories(d);
    return d;
  }
  // The archive lists two members, short.txt, which claims 16 bytes, at
  // index `at`.
  static void expectShortListed(const std::string& archive, std::size_t at) {
    ChildResult l = bridge({"l", archive});
    ASSERT_TRUE(l.succeeded()) << l.output;
    const std::vector<ListingFields> entries =
        readListingFields(ListingStyle::Multi, l.output).entries;
    ASSERT_EQ(entries.size(), 2u) << l.output;
    EXPECT_EQ(entries[at].storedName, "short.txt");
    EXPECT_EQ(entries[at].size, "      16");
  }
  // e, the extraction of short.txt into out, failed saying it holds more
  // than its header says, and wrote nothing; the other member, `other`,
  // still comes out whole.
  static void expectShortRefused(const ChildResult& e,
                                 const std::string& archive,
                                 const std::string& out,
                                 const std::string& other,
                                 const std::string& otherBytes) {
    EXPECT_TRUE(e.exited) << "ended by signal " << e.signal;
    EXPECT_EQ(e.exitCode, 1) << e.output;
    EXPECT_NE(e.output.find("short.txt holds more than its header says"),
              std::string::npos)
        << e.output;
    EXPECT_TRUE(fs::is_empty(out));
    ChildResult ok = bridge({"e", archive, out + "/", other});
    ASSERT_TRUE(ok.succeeded()) << ok.output;
    EXPECT_EQ(readFile(out + "/" + other), otherBytes);
  }
  std::string root_;
};

// One format: how its own tool writes the archive from src/ (holding a.txt,
// dir/b.bin and dir/c.txt), lists it, and prints one member; whether the
// bridge writes it back.
struct Format {
  const char* name;
  const char* file;
  const char* tool;
  const char* make;   // run in src/, $A the archive
  const char* names;  // prints the stored names, one a line
  const char* print;  // prints member $M
  bool writable;
  bool hasDirs = true;  // the tool stores dir/b.bin under its folder
};

const Format formats[] = {
    {"tar", "t.tar", "tar", "tar cf \"$A\" a.txt dir", "tar tf \"$A\"",
     "tar xOf \"$A\" \"$M\"", true},
    {"tar_gz", "t.tar.gz", "tar", "tar czf \"$A\" a.txt dir", "tar tzf \"$A\"",
     "tar xzOf \"$A\" \"$M\"", true},
    {"tar_bz2", "t.tar.bz2", "bzip2", "tar cjf \"$A\" a.txt dir",
     "tar tjf \"$A\"", "tar xjOf \"$A\" \"$M\"", true},
    {"tar_xz", "t.txz", "xz", "tar cJf \"$A\" a.txt dir", "tar tJf \"$A\"",
     "tar xJOf \"$A\" \"$M\"", true},
    {"tar_zst", "t.tar.zst", "zstd", "tar --zstd -cf \"$A\" a.txt dir",
     "tar --zstd -tf \"$A\"", "tar --zstd -xOf \"$A\" \"$M\"", true},
    {"pax_lz4", "t.tar.lz4", "bsdtar",
     "bsdtar --format pax --lz4 -cf \"$A\" a.txt dir", "bsdtar tf \"$A\"",
     "bsdtar xOf \"$A\" \"$M\"", true},
    {"cpio_newc", "t.cpio", "cpio",
     "find a.txt dir | cpio -o -H newc --quiet > \"$A\"",
     "cpio -it --quiet < \"$A\"", "cpio -i --to-stdout --quiet \"$M\" < \"$A\"",
     true},
    {"cpio_odc", "t.cpio", "cpio",
     "find a.txt dir | cpio -o -H odc --quiet > \"$A\"",
     "cpio -it --quiet < \"$A\"", "cpio -i --to-stdout --quiet \"$M\" < \"$A\"",
     true},
    {"7z", "t.7z", "7zz", "7zz a -bd -bso0 \"$A\" a.txt dir",
     "7zz l -slt -ba \"$A\" | sed -n 's/^Path = //p'",
     "7zz e -so \"$A\" \"$M\"", true},
    {"xar", "t.xar", "bsdtar", "bsdtar --format xar -cf \"$A\" a.txt dir",
     "bsdtar tf \"$A\"", "bsdtar xOf \"$A\" \"$M\"", true},
    {"ar", "t.a", "ar", "ar rc \"$A\" a.txt dir/b.bin dir/c.txt", "ar t \"$A\"",
     "ar p \"$A\" \"$M\"", true, false},
    {"iso", "t.iso", "bsdtar", "bsdtar --format iso9660 -cf \"$A\" a.txt dir",
     "bsdtar tf \"$A\"", "bsdtar xOf \"$A\" \"$M\"", false},
    {"cab", "t.cab", "gcab", "gcab -c \"$A\" a.txt dir/b.bin dir/c.txt",
     "gcab -t \"$A\" | tr '\\\\' /", "", false},
};

class MultiFormatTest : public MultiTest,
                        public testing::WithParamInterface<Format> {
 protected:
  std::string sh(const std::string& command, const std::string& archive,
                 const std::string& member = "") {
    ChildResult r =
        shell("A='" + archive + "' M='" + member + "'; " + command, src_);
    EXPECT_TRUE(r.succeeded()) << command << "\n" << r.output;
    return r.output;
  }
  // The member names the format's own tool lists, folders left out.
  std::set<std::string> toolNames(const std::string& archive) {
    std::set<std::string> names;
    std::istringstream in(sh(GetParam().names, archive));
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line.back() != '/' && line != "dir" && line != ".")
        names.insert(line.rfind("./", 0) == 0 ? line.substr(2) : line);
    return names;
  }
  std::string file(const std::string& name) const {
    return GetParam().hasDirs ? name : name.substr(name.rfind('/') + 1);
  }
  void SetUp() override {
    MultiTest::SetUp();
    if (!haveTool(GetParam().tool))
      GTEST_SKIP() << GetParam().tool << " is not installed";
    src_ = dir("src");
    contents_ = {{"a.txt", "alpha\n"},
                 {"dir/b.bin", noise(70000, 5)},
                 {"dir/c.txt", "gamma\n"}};
    for (const auto& [name, data] : contents_)
      writeFile(src_ + "/" + name, data);
    archive_ = dir("arch") + "/" + GetParam().file;
    sh(GetParam().make, archive_);
  }
  std::string src_, archive_;
  std::map<std::string, std::string> contents_;
};

TEST_P(MultiFormatTest, ListsAndExtractsEveryMember) {
  ChildResult l = bridge({"l", archive_});
  ASSERT_TRUE(l.succeeded()) << l.output;
  std::set<std::string> names;
  for (const std::string& n : listedNames(l.output))
    if (n.back() != '/') names.insert(n.rfind("./", 0) == 0 ? n.substr(2) : n);
  std::set<std::string> expected;
  for (const auto& [name, data] : contents_) expected.insert(file(name));
  EXPECT_EQ(names, expected) << l.output;
  std::string out = dir("out");
  for (const auto& [name, data] : contents_) {
    ChildResult e = bridge({"e", archive_, out + "/", file(name)});
    ASSERT_TRUE(e.succeeded()) << e.output;
    EXPECT_EQ(readFile(out + "/" + name.substr(name.rfind('/') + 1)), data)
        << name;
  }
}

TEST_P(MultiFormatTest, DeletesAndUpdatesWhereTheFormatIsWritten) {
  const std::string before = readFile(archive_);
  const std::string changed = dir("new") + "/a.txt";
  writeFile(changed, "changed alpha\n");
  const std::string added = dir("add") + "/new.txt";
  writeFile(added, noise(5000, 9));
  ChildResult d = bridge({"d", archive_, file("dir/c.txt")});
  if (!GetParam().writable) {
    EXPECT_EQ(d.exitCode, 1) << d.output;
    EXPECT_NE(d.output.find("can read but not write"), std::string::npos)
        << d.output;
    ChildResult u = bridge({"u", archive_, changed, "--member=a.txt"});
    EXPECT_EQ(u.exitCode, 1) << u.output;
    EXPECT_EQ(readFile(archive_), before);
    EXPECT_EQ(
        std::distance(fs::directory_iterator(fs::path(archive_).parent_path()),
                      fs::directory_iterator()),
        1);
    return;
  }
  ASSERT_TRUE(d.succeeded()) << d.output;
  EXPECT_EQ(toolNames(archive_),
            (std::set<std::string>{"a.txt", file("dir/b.bin")}));
  ChildResult u = bridge({"u", archive_, changed, "--member=a.txt"});
  ASSERT_TRUE(u.succeeded()) << u.output;
  EXPECT_NE(u.output.find("Replaced a.txt"), std::string::npos) << u.output;
  ChildResult n = bridge({"u", archive_, added});
  ASSERT_TRUE(n.succeeded()) << n.output;
  EXPECT_EQ(toolNames(archive_),
            (std::set<std::string>{"a.txt", file("dir/b.bin"), "new.txt"}));
  EXPECT_EQ(sh(GetParam().print, archive_, "a.txt"), "changed alpha\n");
  EXPECT_EQ(sh(GetParam().print, archive_, file("dir/b.bin")),
            contents_["dir/b.bin"]);
  EXPECT_EQ(sh(GetParam().print, archive_, "new.txt"), readFile(added));
  // Nothing but the archive is left beside it.
  EXPECT_EQ(
      std::distance(fs::directory_iterator(fs::path(archive_).parent_path()),
                    fs::directory_iterator()),
      1);
}

INSTANTIATE_TEST_SUITE_P(Formats, MultiFormatTest, testing::ValuesIn(formats),
                         [](const testing::TestParamInfo<Format>& info) {
                           return std::string(info.param.name);
                         });

// A damaged archive gives its error alone: no listing cut short that the
// viewer would take for the whole archive.
TEST_F(MultiTest, ADamagedArchiveGivesNoListing) {
  std::string src = dir("src");
  writeFile(src + "/big.bin", noise(300000, 3));
  writeFile(src + "/z.txt", "last\n");
  std::string a = dir("arch") + "/cut.tar.gz";
  ASSERT_TRUE(shell("tar czf '" + a + "' big.bin z.txt", src).succeeded());
  std::string whole = readFile(a);
  writeFile(a, whole.substr(0, whole.size() / 2));
  ChildResult l = bridge({"l", a});
  EXPECT_EQ(l.exitCode, 1);
  EXPECT_NE(l.output.find("Cannot read the archive"), std::string::npos)
      << l.output;
  EXPECT_EQ(l.output.find(" ------"), std::string::npos) << l.output;
  ChildResult d = bridge({"d", a, "z.txt"});
  EXPECT_EQ(d.exitCode, 1);
  EXPECT_EQ(readFile(a), whole.substr(0, whole.size() / 2));
}

// Encrypted 7z members: a clear message, and no half-written file.
TEST_F(MultiTest, EncryptedMembersAreNamedAsSuch) {
  if (!haveTool("7zz")) GTEST_SKIP() << "7zz is not installed";
  std::string src = dir("src");
  writeFile(src + "/secret.txt", "hidden\n");
  std::string data = dir("arch") + "/data.7z", head = dir("arch") + "/head.7z";
  ASSERT_TRUE(
      shell("7zz a -bso0 -pPW '" + data + "' secret.txt", src).succeeded());
  ASSERT_TRUE(shell("7zz a -bso0 -pPW -mhe=on '" + head + "' secret.txt", src)
                  .succeeded());
  std::string out = dir("out");
  ChildResult e = bridge({"e", data, out + "/", "secret.txt"});
  EXPECT_EQ(e.exitCode, 1);
  EXPECT_NE(e.output.find("is encrypted"), std::string::npos) << e.output;
  EXPECT_TRUE(fs::is_empty(out));
  ChildResult l = bridge({"l", head});
  EXPECT_EQ(l.exitCode, 1);
  EXPECT_NE(l.output.find("encrypted"), std::string::npos) << l.output;
}

// A member bigger than a file-size limit fails like a full disk: a message,
// exit code 1 and nothing left behind; a rewrite under it leaves the old
// archive.
TEST_F(MultiTest, AFullDiskLeavesNothing) {
  std::string src = dir("src");
  writeFile(src + "/big.bin", noise(400000, 7));
  writeFile(src + "/small.txt", "small\n");
  std::string arch = dir("arch"), out = dir("out");
  std::string a = arch + "/t.tar";
  ASSERT_TRUE(shell("tar cf '" + a + "' big.bin small.txt", src).succeeded());
  std::string before = readFile(a);
  for (auto args : {std::vector<std::string>{"e", a, out + "/", "big.bin"},
                    std::vector<std::string>{"d", a, "small.txt"}}) {
    std::vector<std::string> argv = {"sh", "-c",
                                     "ulimit -f 200; exec \"$0\" \"$@\"",
                                     binDir() + "/LIBARC.EXE"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildResult r = runChild(argv, "", 60);
    EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("File too large"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_EQ(readFile(a), before);
    EXPECT_EQ(
        std::distance(fs::directory_iterator(arch), fs::directory_iterator()),
        1);
  }
}

// A rewrite killed at any moment leaves the old archive or the new one,
// whole, and nothing else beside it.
TEST_F(MultiTest, AKilledRewriteLeavesOldOrNew) {
  std::string src = dir("src");
  for (int i = 0; i < 40; ++i)
    writeFile(src + "/f" + std::to_string(i), noise(100000, i + 1));
  std::string arch = dir("arch");
  std::string a = arch + "/t.tar.gz";
  ASSERT_TRUE(shell("tar czf '" + a + "' f*", src).succeeded());
  std::string before = readFile(a);
  for (int delayMs : {5, 40, 120, 300}) {
    SCOPED_TRACE(delayMs);
    writeFile(a, before);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::string prog = binDir() + "/LIBARC.EXE";
      execl(prog.c_str(), prog.c_str(), "d", a.c_str(), "f7", nullptr);
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    EXPECT_EQ(
        std::distance(fs::directory_iterator(arch), fs::directory_iterator()),
        1);
    ChildResult t = shell("tar tzf '" + a + "'", arch);
    ASSERT_TRUE(t.succeeded()) << t.output;
    const bool old = readFile(a) == before;
    EXPECT_EQ(t.output.find("f7\n") != std::string::npos, old);
  }
}

// RAR, which nothing here writes: the samples our generator builds from
// the format descriptions (tests/fixtures/make_rar_fixtures.py), one in
// each layout, Windows-style and Unix-style.
std::string rarFixture(const std::string& name) {
  return KV_RAR_FIXTURE_DIR "/" + name;
}

// The members' bytes, as the generator writes them.
const std::string rarReadme = "A stored member at the top of the archive.\n";
std::string rarNotes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  char line[64];
  for (int i = 0; i < 40; ++i) {
    snprintf(line, sizeof line, "line %02d of the notes in the folder\r\n", i);
    s += line;
  }
  return s;
}

// MM-DD-YY and HH:MM of a Unix time in the local zone, as the listing
// shows a RAR 5 member's UTC stamp.
std::pair<std::string, std::string> localDateTime(time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  char date[16], clock[16];
  strftime(date, sizeof date, "%m-%d-%y", &tm);
  strftime(clock, sizeof clock, "%H:%M", &tm);
  return {date, clock};
}

struct RarSample {
  const char* file;
  // RAR 4 keeps DOS stamps in local time: they show as written; RAR 5
  // keeps UTC.
  bool localStamps;
};

class RarTest : public MultiTest,
                public testing::WithParamInterface<RarSample> {};

TEST_P(RarTest, ListsNamesSizesAndDatesAndExtractsTheBytes) {
  const std::string archive = rarFixture(GetParam().file);
  ChildResult l = bridge({"l", archive});
  ASSERT_TRUE(l.succeeded()) << l.output;
  const std::vector<ListingFields> entries =
      readListingFields(ListingStyle::Multi, l.output).entries;
  struct Expected {
    const char* name;
    const char* size;
    std::pair<std::string, std::string> stamp;
  };
  auto stamp = [&](const char* date, const char* clock, time_t utc) {
    return GetParam().localStamps
               ? std::pair<std::string, std::string>(date, clock)
               : localDateTime(utc);
  };
  const Expected expected[] = {
      {"readme.txt", "      43", stamp("07-04-21", "09:30", 1625391010)},
      {"docs/", "       0", stamp("02-29-20", "23:59", 1583020798)},
      {"docs/notes.txt", "    1696", stamp("07-04-21", "09:30", 1625391010)},
  };
  ASSERT_EQ(entries.size(), std::size(expected)) << l.output;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(entries[i].storedName, expected[i].name);
    EXPECT_EQ(entries[i].size, expected[i].size);
    EXPECT_EQ(entries[i].date, expected[i].stamp.first);
    EXPECT_EQ(entries[i].time, expected[i].stamp.second);
  }
  EXPECT_NE(l.output.find("RAR"), std::string::npos) << l.output;
  const std::string out = dir("out");
  for (const auto& [name, data] :
       {std::pair<std::string, std::string>{"readme.txt", rarReadme},
        {"docs/notes.txt", rarNotes()}}) {
    ChildResult e = bridge({"e", archive, out + "/", name});
    ASSERT_TRUE(e.succeeded()) << e.output;
    EXPECT_EQ(readFile(out + "/" + name.substr(name.rfind('/') + 1)), data)
        << name;
  }
}

// RAR is read-only here: delete and update are refused before anything is
// done, and the archive stays as it was, alone in its folder.
TEST_P(RarTest, ChangesAreRefusedAndTheArchiveStaysByteIdentical) {
  const std::string arch = dir("arch");
  const std::string archive = arch + "/" + GetParam().file;
  fs::copy_file(rarFixture(GetParam().file), archive);
  const std::string before = readFile(archive);
  const std::string changed = dir("new") + "/readme.txt";
  writeFile(changed, "changed\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"d", archive, "readme.txt"},
        std::vector<std::string>{"d", archive, "docs/notes.txt"},
        std::vector<std::string>{"u", archive, changed, "--member=readme.txt"},
        std::vector<std::string>{"u", archive, changed}}) {
    SCOPED_TRACE(args[0] + " " + args.back());
    ChildResult r = bridge(args);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("can read but not write"), std::string::npos)
        << r.output;
    EXPECT_EQ(readFile(archive), before);
    EXPECT_EQ(
        std::distance(fs::directory_iterator(arch), fs::directory_iterator()),
        1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, RarTest,
    testing::Values(RarSample{"rar4_stored_win32.rar", true},
                    RarSample{"rar5_stored_unix.rar", false}),
    [](const testing::TestParamInfo<RarSample>& info) {
      return std::string(info.param.file).substr(0, 4);
    });

// RAR 5 members whose headers carry an encryption record (one padded to
// AES blocks, one a whole number of them, where only the header tells), and
// one that claims a compression method over bytes that are no such stream:
// each fails with a message naming it and saying why, ends by itself, and
// leaves nothing in the target; the plain member beside them still comes
// out. (libarchive 3.6 does not report RAR 5 encryption and hands out the
// encrypted bytes; the bridge reads the headers itself.)
TEST_F(MultiTest, RarMembersThatCannotBeUnpackedFailCleanly) {
  const std::string archive = rarFixture("rar5_encrypted_and_bad_method.rar");
  ChildResult l = bridge({"l", archive});
  ASSERT_TRUE(l.succeeded()) << l.output;
  EXPECT_EQ(listedNames(l.output),
            (std::set<std::string>{"readme.txt", "secret.txt", "blocks.txt",
                                   "packed.txt"}));
  struct Refusal {
    const char* name;
    const char* why;
  };
  for (const Refusal& r :
       {Refusal{"secret.txt", "is encrypted"},
        Refusal{"blocks.txt", "is encrypted"}, Refusal{"packed.txt", ""}}) {
    SCOPED_TRACE(r.name);
    const std::string out = dir(std::string("out_") + r.name);
    ChildResult e = bridge({"e", archive, out + "/", r.name});
    EXPECT_TRUE(e.exited) << "ended by signal " << e.signal;
    EXPECT_EQ(e.exitCode, 1) << e.output;
    EXPECT_NE(e.output.find(std::string("Cannot extract ") + r.name),
              std::string::npos)
        << e.output;
    EXPECT_NE(e.output.find(r.why), std::string::npos) << e.output;
    EXPECT_TRUE(fs::is_empty(out));
  }
  const std::string out = dir("out");
  ChildResult e = bridge({"e", archive, out + "/", "readme.txt"});
  ASSERT_TRUE(e.succeeded()) << e.output;
  EXPECT_EQ(readFile(out + "/readme.txt"), rarReadme);
}

// A member larger than it says: a stored RAR member whose header claims 16
// bytes over a 64 KiB data area, which libarchive hands over whole. The
// extraction stops at the first block past the stated size, says why, and
// leaves no file, not even the 16 bytes; a tar whose header understates
// cannot show this, as tar's header is what delimits the data.
TEST_F(MultiTest, AMemberLargerThanItSaysFailsAndLeavesNothing) {
  for (const char* file :
       {"rar4_understated_size.rar", "rar5_understated_size.rar"}) {
    SCOPED_TRACE(file);
    const std::string archive = rarFixture(file);
    ASSERT_NO_FATAL_FAILURE(expectShortListed(archive, 1));
    const std::string out = dir(std::string("out_") + file);
    ChildResult e = bridge({"e", archive, out + "/", "short.txt"});
    // The member before it is unharmed.
    ASSERT_NO_FATAL_FAILURE(
        expectShortRefused(e, archive, out, "readme.txt", rarReadme));
  }
}

// A decompression bomb that understates: a xar member whose table of
// contents says 16 bytes over a gzip stream of 64 MiB of zeros (64 KiB
// packed). libarchive inflates the stream whole (bsdtar writes most of a
// MiB before it notices), so the bound is the bridge's: extraction stops at
// the first block past 16 bytes, before writing any of it (a 4 KiB
// file-size limit is never reached), and leaves no file; a delete, whose
// rewrite would copy the member, refuses and leaves the archive as it was.
std::string zlibPacked(const std::string& data) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::string out(n, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &n,
                      reinterpret_cast<const Bytef*>(data.data()),
                      static_cast<uLong>(data.size()), 9),
            Z_OK);
  out.resize(n);
  return out;
}

std::string bigEndian(uint64_t v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; --i)
    s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

TEST_F(MultiTest, AnInflatedMemberLargerThanItSaysIsBounded) {
  const std::string bomb = zlibPacked(std::string(64 << 20, '\0'));
  const std::string plain = "plain\n";
  auto file = [](int id, const char* name, std::size_t length,
                 std::size_t offset, std::size_t size, const char* encoding) {
    return "<file id=\"" + std::to_string(id) + "\"><name>" + name +
           "</name><type>file</type><mode>0644</mode>"
           "<mtime>2021-07-04T09:30:10Z</mtime><data><length>" +
           std::to_string(length) + "</length><offset>" +
           std::to_string(offset) + "</offset><size>" + std::to_string(size) +
           "</size><encoding style=\"" + encoding + "\"/></data></file>";
  };
  const std::string toc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xar><toc>" +
      file(1, "short.txt", bomb.size(), 0, 16, "application/x-gzip") +
      file(2, "plain.txt", plain.size(), bomb.size(), plain.size(),
           "application/octet-stream") +
      "</toc></xar>\n";
  const std::string packedToc = zlibPacked(toc);
  // The header: magic, its size, version 1, the table's packed and plain
  // sizes, and no checksum.
  const std::string arch = dir("arch"), archive = arch + "/bomb.xar";
  writeFile(archive, "xar!" + bigEndian(28, 2) + bigEndian(1, 2) +
                         bigEndian(packedToc.size(), 8) +
                         bigEndian(toc.size(), 8) + bigEndian(0, 4) +
                         packedToc + bomb + plain);
  const std::string before = readFile(archive);
  ASSERT_NO_FATAL_FAILURE(expectShortListed(archive, 0));
  const std::string out = dir("out");
  ChildResult e =
      runChild({"sh", "-c", "ulimit -f 8; exec \"$0\" \"$@\"",
                binDir() + "/LIBARC.EXE", "e", archive, out + "/", "short.txt"},
               "", 60);
  ASSERT_NO_FATAL_FAILURE(
      expectShortRefused(e, archive, out, "plain.txt", plain));
  ChildResult d = bridge({"d", archive, "plain.txt"});
  EXPECT_EQ(d.exitCode, 1) << d.output;
  EXPECT_NE(d.output.find("not changed"), std::string::npos) << d.output;
  EXPECT_EQ(readFile(archive), before);
  EXPECT_EQ(
      std::distance(fs::directory_iterator(arch), fs::directory_iterator()), 1);
}

// Hostile members written through libarchive, in each writable layout and
// some read-only ones.
struct HostileFormat {
  const char* name;
  int format;
  int filter;
};

const HostileFormat hostileFormats[] = {
    {"ustar", ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_NONE},
    {"pax_gz", ARCHIVE_FORMAT_TAR_PAX_INTERCHANGE, ARCHIVE_FILTER_GZIP},
    {"gnutar_xz", ARCHIVE_FORMAT_TAR_GNUTAR, ARCHIVE_FILTER_XZ},
    {"cpio_newc", ARCHIVE_FORMAT_CPIO_SVR4_NOCRC, ARCHIVE_FILTER_NONE},
    {"cpio_odc", ARCHIVE_FORMAT_CPIO_POSIX, ARCHIVE_FILTER_NONE},
    {"7z", ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE},
    {"xar", ARCHIVE_FORMAT_XAR, ARCHIVE_FILTER_NONE},
    {"ar", ARCHIVE_FORMAT_AR_GNU, ARCHIVE_FILTER_NONE},
    {"iso", ARCHIVE_FORMAT_ISO9660, ARCHIVE_FILTER_NONE},
};

struct HostileMember {
  std::string name;
  unsigned type;
  std::string data;  // a link's target
  bool hard = false;
};

bool writeHostile(const std::string& path, const HostileFormat& f,
                  const std::vector<HostileMember>& members) {
  struct archive* a = archive_write_new();
  // The format table lacks ar; it has a setter of its own.
  const int set = f.format == ARCHIVE_FORMAT_AR_GNU
                      ? archive_write_set_format_ar_svr4(a)
                      : archive_write_set_format(a, f.format);
  bool ok = set == ARCHIVE_OK &&
            (f.filter == ARCHIVE_FILTER_NONE ||
             archive_write_add_filter(a, f.filter) == ARCHIVE_OK) &&
            archive_write_open_filename(a, path.c_str()) == ARCHIVE_OK;
  for (const HostileMember& m : members) {
    if (!ok) break;
    // ar holds files alone; its writer leaves a broken archive behind a
    // refused link or device.
    if (f.format == ARCHIVE_FORMAT_AR_GNU && (m.type != AE_IFREG || m.hard))
      continue;
    struct archive_entry* e = archive_entry_new();
    archive_entry_copy_pathname(e, m.name.c_str());
    archive_entry_set_filetype(e, m.type);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_mtime(e, 1700000000, 0);
    if (m.hard) {
      archive_entry_copy_hardlink(e, m.data.c_str());
      archive_entry_set_size(e, 0);
    } else if (m.type == AE_IFLNK) {
      archive_entry_copy_symlink(e, m.data.c_str());
    } else if (m.type == AE_IFCHR) {
      archive_entry_set_rdevmajor(e, 1);
      archive_entry_set_rdevminor(e, 3);
    } else if (m.type == AE_IFREG) {
      archive_entry_set_size(e, static_cast<la_int64_t>(m.data.size()));
    }
    // Writers that refuse a member (the ISO writer takes no device) leave
    // it out; the others must still be there.
    if (archive_write_header(a, e) >= ARCHIVE_WARN && m.type == AE_IFREG &&
        !m.hard)
      ok = archive_write_data(a, m.data.data(), m.data.size()) ==
           static_cast<la_ssize_t>(m.data.size());
    archive_entry_free(e);
  }
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  return ok;
}

class HostileMultiTest : public MultiTest,
                         public testing::WithParamInterface<HostileFormat> {};

// Names that climb out, absolute names, links (symbolic and hard) to a file
// outside and a file "through" a link, a device and a FIFO: extraction of
// each writes at most one regular file in the target folder, links come out
// as text naming their target, devices are refused, and the file outside is
// never touched; deleting each leaves a readable archive and nothing else.
TEST_P(HostileMultiTest, NothingLandsOutsideTheTarget) {
  const std::string outside = dir("outside");
  writeFile(outside + "/victim", "keep me\n");
  const std::vector<HostileMember> members = {
      {"../escape.txt", AE_IFREG, "climbed\n"},
      {"../../outside/victim", AE_IFREG, "overwritten\n"},
      {outside + "/absolute.txt", AE_IFREG, "absolute\n"},
      {"lnk", AE_IFLNK, outside},
      {"lnk/through.txt", AE_IFREG, "through\n"},
      {"hard", AE_IFREG, outside + "/victim", true},
      {"dev", AE_IFCHR, ""},
      {"fifo", AE_IFIFO, ""},
      {"plain.txt", AE_IFREG, "plain\n"},
  };
  const std::string archive = dir("arch") + "/hostile." + GetParam().name;
  ASSERT_TRUE(writeHostile(archive, GetParam(), members));
  ChildResult l = bridge({"l", archive});
  ASSERT_TRUE(l.succeeded()) << l.output;
  std::set<std::string> listed = listedNames(l.output);
  const std::string target = dir("work/target");
  for (const std::string& name : listed) {
    SCOPED_TRACE(name);
    ChildResult e = bridge({"e", archive, target + "/", name});
    for (const auto& entry :
         fs::recursive_directory_iterator(root_ + "/work")) {
      EXPECT_TRUE(entry.is_directory() ? entry.path() == target
                                       : entry.path().parent_path() == target)
          << entry.path();
      EXPECT_FALSE(entry.is_symlink()) << entry.path();
      EXPECT_TRUE(entry.is_directory() || entry.is_regular_file())
          << entry.path();
    }
    if (name == "dev" || name == "fifo") {
      EXPECT_EQ(e.exitCode, 1);
      EXPECT_NE(e.output.find("not a file"), std::string::npos) << e.output;
    }
    if (name == "lnk") {
      ASSERT_TRUE(e.succeeded()) << e.output;
      EXPECT_EQ(readFile(target + "/lnk"), outside + "\n");
    }
    if (name == "hard") {
      // Only tar keeps a hard link's target name; the other writers store
      // the member as the empty file it is on its own.
      ASSERT_TRUE(e.succeeded()) << e.output;
      const std::string text = readFile(target + "/hard");
      if ((GetParam().format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR)
        EXPECT_EQ(text, outside + "/victim\n");
      else
        EXPECT_TRUE(text.empty() || text == outside + "/victim\n") << text;
    }
  }
  // The plain file came out, whatever the format did to the others.
  EXPECT_EQ(readFile(target + "/plain.txt"), "plain\n");
  auto outsideUnchanged = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(outside))
      names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"victim"});
    EXPECT_EQ(readFile(outside + "/victim"), "keep me\n");
    EXPECT_FALSE(fs::exists(root_ + "/escape.txt"));
    EXPECT_FALSE(fs::exists(root_ + "/work/escape.txt"));
  };
  outsideUnchanged();
  for (const std::string& name : listed) {
    SCOPED_TRACE("delete " + name);
    const std::string copy = dir("del") + "/copy";
    fs::copy_file(archive, copy, fs::copy_options::overwrite_existing);
    ChildResult d = bridge({"d", copy, name});
    if (GetParam().format == ARCHIVE_FORMAT_ISO9660) {
      EXPECT_EQ(d.exitCode, 1);
      continue;
    }
    ASSERT_TRUE(d.succeeded()) << d.output;
    ChildResult again = bridge({"l", copy});
    ASSERT_TRUE(again.succeeded()) << again.output;
    EXPECT_EQ(listedNames(again.output).count(name), 0u);
    outsideUnchanged();
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, HostileMultiTest,
                         testing::ValuesIn(hostileFormats),
                         [](const testing::TestParamInfo<HostileFormat>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
