// The bridge against archives from a hostile source: member names that try to
// leave the target folder, size fields that lie, file-size limits, and the
// bridge ended while a tool runs. The archives are written here, byte by
// byte, so each one holds exactly the fault it is about.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

#include "archivers/byte_file.h"
#include "archivers/bridge_testing.h"
#include "archivers/child_process.h"
#include "archivers/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

ChildResult run(const std::string& program, std::vector<std::string> args,
                const std::string& cwd = "") {
  args.insert(args.begin(), binDir() + "/" + program);
  return runChild(args, cwd, 120);
}

std::string lastComponentOf(const std::string& name) {
  return name.substr(name.find_last_of('/') + 1);
}

// Every path under dir (relative), sorted, with the contents of files.
std::map<std::string, std::string> treeOf(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    tree[rel] = e.is_regular_file() && !e.is_symlink()
                    ? readFile(e.path().string())
                    : std::string("<dir or link>");
  }
  return tree;
}

// A PAK/ARC archive of stored (method 2) members.
std::string pakArchive(
    const std::vector<std::pair<std::string, std::string>>& members) {
  std::string a;
  for (const auto& [name, data] : members) {
    a += "\x1A\x02";
    std::string field = name.substr(0, 12);
    field.resize(13, '\0');
    a += field;
    putLe32(a, static_cast<uint32_t>(data.size()));
    putLe16(a, 0x5A21);  // 1 Jan 2025
    putLe16(a, 0x6000);  // 12:00
    putLe16(a, crc16Update(0, data.data(), data.size()));
    putLe32(a, static_cast<uint32_t>(data.size()));
    a += data;
  }
  return a + std::string("\x1A\0", 2);
}

// A PAK archive of one distilled (method 11) member: an "A" and then
// `matches` copies of 8 KiB of it, a stream of about 1.4 bytes per 8 KiB.
std::string distilledPak(uint32_t matches, uint64_t& size, uint16_t& crc) {
  // Four nodes: the root pair (2, 3) gives a match of 8192 for a 0 bit and
  // goes on to pair (0, 1) for a 1 bit, which gives "A" or the end mark.
  const int numNodes = 4, codeLength = 14;
  const uint32_t nodes[numNodes] = {numNodes + 'A', numNodes + 256,
                                    numNodes + 0x101 + 8192 - 3, 0};
  std::string data;
  putLe16(data, numNodes);
  data += static_cast<char>(codeLength);
  std::vector<int> bits;
  for (uint32_t n : nodes)
    for (int i = 0; i < codeLength; ++i) bits.push_back((n >> i) & 1);
  bits.insert(bits.end(), {1, 0});  // "A"
  // Each match: its 0 bit, the 3-bit code of distance 1 and, from the
  // second on, seven extra distance bits, all zero.
  bits.insert(bits.end(), 4 + 11 * std::size_t(matches - 1), 0);
  bits.insert(bits.end(), {1, 1});  // the end mark
  std::string packed(bits.size() / 8 + 1, '\0');
  for (std::size_t i = 0; i < bits.size(); ++i)
    packed[i / 8] = static_cast<char>(packed[i / 8] | (bits[i] << (i % 8)));
  data += packed;
  size = 1 + uint64_t(matches) * 8192;
  std::string chunk(65536, 'A');
  crc = 0;
  for (uint64_t left = size; left > 0;) {
    std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, 65536));
    crc = crc16Update(crc, chunk.data(), n);
    left -= n;
  }
  std::string a = "\x1A\x0B";
  std::string field = "MANY.A";
  field.resize(13, '\0');
  a += field;
  putLe32(a, static_cast<uint32_t>(data.size()));
  putLe16(a, 0x5A21);
  putLe16(a, 0x6000);
  putLe16(a, crc);
  putLe32(a, static_cast<uint32_t>(size));
  return a + data + std::string("\x1A\0", 2);
}

constexpr int hostDos = 0, hostUnix = 2, hostWin32 = 11;

// One ARJ basic header block: id, size, header, CRC and no extended header.
std::string arjBlock(const std::string& header) {
  std::string b("\x60\xEA", 2);
  putLe16(b, static_cast<uint16_t>(header.size()));
  b += header;
  putLe32(b, crc32Update(0, header.data(), header.size()));
  putLe16(b, 0);
  return b;
}

struct ArjMember {
  std::string name;
  std::string data;
  int host = hostDos;
  uint32_t statedSize = 0xFFFFFFFF;  // this value: the true size
  int method = 0;                    // the data is taken as it is
};

// An ARJ archive of stored (method 0) members, as arj 3.10 reads it.
std::string arjArchive(const std::vector<ArjMember>& members) {
  std::string main;
  main += static_cast<char>(30);
  main += "\x0B\x01";
  main += static_cast<char>(hostDos);
  main += std::string("\x00\x00\x02\x00", 4);  // flags, security, type, -
  putLe32(main, 0x5A216000);
  putLe32(main, 0x5A216000);
  putLe32(main, 0);
  putLe32(main, 0);
  putLe16(main, 0);
  putLe16(main, 0);
  main += std::string("\0\0", 2);
  main += std::string("hostile.arj\0\0", 13);
  std::string a = arjBlock(main);
  for (const ArjMember& m : members) {
    std::string h;
    h += static_cast<char>(30);
    h += "\x0B\x01";
    h += static_cast<char>(m.host);
    h += '\0';  // flags
    h += static_cast<char>(m.method);
    h += std::string("\x00\x00", 2);  // binary, -
    putLe32(h, 0x5A216000);
    putLe32(h, static_cast<uint32_t>(m.data.size()));
    putLe32(h, m.statedSize == 0xFFFFFFFF ? static_cast<uint32_t>(m.data.size())
                                          : m.statedSize);
    putLe32(h, crc32Update(0, m.data.data(), m.data.size()));
    std::size_t slash = m.name.find_last_of("/\\");
    putLe16(h,
            static_cast<uint16_t>(slash == std::string::npos ? 0 : slash + 1));
    putLe16(h, 0644);
    h += std::string("\0\0", 2);
    h += m.name;
    h += std::string("\0\0", 2);
    a += arjBlock(h) + m.data;
  }
  return a + std::string("\x60\xEA\0\0", 4);
}

// data, an ARJ archive, with one byte of the basic header number `header`
// (0 is the main header) flipped by mask and the header's CRC made right
// again, so that arj itself still takes the archive for sound.
std::string flipArjHeaderByte(std::string data, int header, std::size_t at,
                              unsigned char mask) {
  std::size_t p = 0;
  for (int h = 0;; ++h) {
    uint16_t size = le16(data, p + 2);
    if (h == header) {
      data[p + 4 + at] = static_cast<char>(data[p + 4 + at] ^ mask);
      std::string crc;
      putLe32(crc, crc32Update(0, data.data() + p + 4, size));
      data.replace(p + 4 + size, 4, crc);
      return data;
    }
    std::size_t q = p + 4 + size + 4;
    for (uint16_t e; (e = le16(data, q)) != 0;) q += 2 + e + 4u;
    q += 2;
    if (h > 0) q += le32(data, p + 4 + 12);
    p = q;
  }
}

class HostileArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(work.path.empty()); }
  std::string makeDir(const std::string& name) {
    fs::create_directories(work.path + "/" + name);
    return work.path + "/" + name;
  }
  ScratchDir work;
};

// PAK names folder and member in one argument; a stored name with "../"
// must stay the member's part, so the file lands in the folder itself.
TEST_F(HostileArchiveTest, PakTargetSplitsAtTheStoredName) {
  std::string top = makeDir("home");
  std::string out = makeDir("home/out");
  writeFile(top + "/.profile", "mine\n");
  std::string archive = top + "/evil.pak";
  writeFile(archive, pakArchive({{"../.profile", "evil\n"},
                                 {"sub/NOTE.TXT", "note\n"},
                                 {"PLAIN.TXT", "plain\n"}}));
  struct Case {
    std::string member, file, contents;
  } cases[] = {{"../.profile", ".profile", "evil\n"},
               {"sub/NOTE.TXT", "NOTE.TXT", "note\n"},
               {"PLAIN.TXT", "PLAIN.TXT", "plain\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    ChildResult r = run("PAK.EXE", {"e", archive, out + "/" + c.member, "/WA"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(readFile(out + "/" + c.file), c.contents);
  }
  EXPECT_EQ(readFile(top + "/.profile"), "mine\n");
  EXPECT_EQ(treeOf(top).size(), 2u + 1 + 3);  // .profile, evil.pak, out/...
  // A relative target in the current folder, split the same way.
  ChildResult r = run("PAK.EXE", {"e", archive, "../.profile", "/WA"}, out);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(readFile(top + "/.profile"), "mine\n");
}

// With members "foo" and "t/foo", the target ".../t/foo" is "foo" in the
// folder ".../t" the viewer gave, never "t/foo" written one level up; only
// where ".../t" is no folder can the target mean "t/foo" in "...".
TEST_F(HostileArchiveTest, PakTargetNeverReachesAboveItsFolder) {
  std::string archive = makeDir("arch") + "/two.pak";
  writeFile(archive, pakArchive({{"foo", "top foo\n"}, {"t/foo", "t foo\n"}}));
  std::string withT = makeDir("with");
  makeDir("with/t");
  std::string withoutT = makeDir("without");
  struct Case {
    std::string target;
    std::map<std::string, std::string> tree;  // of the folder afterwards
  } cases[] = {
      {withT + "/t/foo", {{"t", "<dir or link>"}, {"t/foo", "top foo\n"}}},
      {withT + "/foo", {{"t", "<dir or link>"}, {"foo", "top foo\n"}}},
      {withoutT + "/t/foo", {{"foo", "t foo\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::string folder =
        c.target.substr(0, c.target.find('/', work.path.size() + 1));
    ChildResult r = run("PAK.EXE", {"e", archive, c.target, "/WA"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(treeOf(folder), c.tree);
    fs::remove_all(folder);
    fs::create_directories(folder == withT ? withT + "/t" : folder);
  }
}

// arj keeps stored paths for DOS and Win32 hosts and spins on names that
// begin with "." or hold "..\"; the bridge's copy names the member plainly,
// so nothing lands outside the scratch folder and nothing hangs.
TEST_F(HostileArchiveTest, ArjMemberNamesCannotEscapeOrHang) {
  std::string top = makeDir("top");
  std::string out = makeDir("top/a/b/out");
  std::string absolute = work.path + "/abs-target";
  const std::string names[] = {absolute, "../x",      "..\\x",
                               "C:\\x",  ".htaccess", "sub\\..\\..\\y"};
  setenv("KV_ARCHIVER_TIMEOUT", "20", 1);
  for (int host : {hostDos, hostWin32, hostUnix}) {
    for (const std::string& name : names) {
      SCOPED_TRACE(name + " host " + std::to_string(host));
      std::string archive = top + "/evil.arj";
      writeFile(archive, arjArchive({{name, "payload\n", host}}));
      std::map<std::string, std::string> before = treeOf(top);
      std::string shown = name;
      for (char& c : shown)
        if (c == '\\') c = '/';
      auto start = std::chrono::steady_clock::now();
      ChildResult r = run("ARJ.EXE", {"e", archive, out + "/", shown});
      EXPECT_LT(std::chrono::steady_clock::now() - start,
                std::chrono::seconds(15));
      ASSERT_EQ(r.exitCode, 0) << r.output;
      std::string file = shown.substr(shown.find_last_of('/') + 1);
      EXPECT_EQ(readFile(out + "/" + file), "payload\n");
      fs::remove(out + "/" + file);
      EXPECT_EQ(treeOf(top), before);
      EXPECT_FALSE(fs::exists(absolute));
      EXPECT_FALSE(fs::exists(work.path + "/x"));
    }
  }
  unsetenv("KV_ARCHIVER_TIMEOUT");
}

// Adding a file whose name arj would spin on is refused at once, with a
// message, and the archive is left as it was.
TEST_F(HostileArchiveTest, ArjUpdateRefusesNamesArjSpinsOn) {
  std::string dir = makeDir("arch");
  std::string archive = dir + "/a.arj";
  writeFile(archive, arjArchive({{"KEEP.TXT", "keep\n", hostDos}}));
  std::string before = readFile(archive);
  std::string file = makeDir("src") + "/.htaccess";
  writeFile(file, "deny\n");
  setenv("KV_ARCHIVER_TIMEOUT", "20", 1);
  auto start = std::chrono::steady_clock::now();
  ChildResult r = run("ARJ.EXE", {"u", archive, file});
  unsetenv("KV_ARCHIVER_TIMEOUT");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find(".htaccess"), std::string::npos) << r.output;
  EXPECT_EQ(readFile(archive), before);
  EXPECT_EQ(treeOf(dir).size(), 1u);
}

// Size fields that lie: arj's output is checked against them, and a tool
// that writes on past the stated size (arj does, for a size field larger
// than the data, until it reaches that size) is stopped there by a
// file-size limit, with nothing left behind.
TEST_F(HostileArchiveTest, LyingSizeFieldsCannotFillTheDisk) {
  std::string dir = makeDir("arch");
  std::string out = makeDir("out");
  std::string fakeBin = makeDir("fakebin");
  // Stands in for a decoder running away: 64 MiB into its working folder.
  writeFile(fakeBin + "/arj",
            "#!/bin/sh\nexec head -c 67108864 /dev/zero > BIG.DAT\n");
  chmod((fakeBin + "/arj").c_str(), 0755);
  std::string payload(4096, 'x');
  struct Case {
    const char* what;
    uint32_t stated;
    bool fakeTool;
  } cases[] = {{"stated smaller than the data", 100, false},
               {"stated far beyond the data", 0x7FFFFFFF, false},
               {"a tool writing past the stated size", 5000, true}};
  std::string path = std::getenv("PATH");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string archive = dir + "/big.arj";
    writeFile(archive, arjArchive({{"BIG.DAT", payload, hostDos, c.stated}}));
    if (c.fakeTool) setenv("PATH", (fakeBin + ":" + path).c_str(), 1);
    ChildResult r = run("ARJ.EXE", {"e", archive, out + "/", "BIG.DAT"});
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_EQ(treeOf(dir).size(), 1u);
    if (c.fakeTool) {
      EXPECT_NE(r.output.find("wrote more than"), std::string::npos)
          << r.output;
    }
  }
}

// Under a file-size limit the first write past it fails like a full disk:
// a message, exit code 1 and no partial file left behind.
TEST_F(HostileArchiveTest, AFileSizeLimitIsAWriteError) {
  std::string dir = makeDir("arch");
  std::string out = makeDir("out");
  std::string big;
  for (uint32_t x = 7; big.size() < 200000;)
    big += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  std::string archive = dir + "/big.pak";
  writeFile(archive, pakArchive({{"BIG.DAT", big}}));
  std::string before = readFile(archive);
  std::string addition = makeDir("src") + "/MORE.DAT";
  writeFile(addition, big);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string watched;
  } cases[] = {
      {"extract", {"e", archive, out + "/BIG.DAT", "/WA"}, out},
      {"update", {"u", archive, addition}, dir},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {
        "sh", "-c", "ulimit -f 100; exec \"$0\" \"$@\"", binDir() + "/PAK.EXE"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildResult r = runChild(argv, "", 60);
    EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("File too large"), std::string::npos) << r.output;
    EXPECT_EQ(readFile(archive), before);
    EXPECT_EQ(treeOf(dir).size(), 1u);
    EXPECT_TRUE(fs::is_empty(out));
  }
}

bool processGone(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    if (kill(pid, 0) != 0) return true;
    // A zombie of init's is as good as gone.
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.find(") Z") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// However the bridge is ended, the tool it runs goes with it.
TEST_F(HostileArchiveTest, EndingTheBridgeEndsItsTool) {
  std::string fakeBin = makeDir("fakebin");
  std::string pidFile = work.path + "/tool.pid";
  writeFile(fakeBin + "/arj",
            "#!/bin/sh\necho $$ > " + pidFile + "\nexec sleep 300\n");
  chmod((fakeBin + "/arj").c_str(), 0755);
  std::string archive = makeDir("arch") + "/a.arj";
  writeFile(archive, arjArchive({{"A.TXT", std::string(4096, 'a'), hostDos}}));
  std::string out = makeDir("out");
  std::string path = fakeBin + ":" + std::getenv("PATH");
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    fs::remove(pidFile);
    pid_t bridge = fork();
    ASSERT_GE(bridge, 0);
    if (bridge == 0) {
      setenv("PATH", path.c_str(), 1);
      std::string program = binDir() + "/ARJ.EXE";
      std::string target = out + "/";
      execl(program.c_str(), program.c_str(), "e", archive.c_str(),
            target.c_str(), "A.TXT", static_cast<char*>(nullptr));
      _exit(127);
    }
    pid_t tool = 0;
    for (int i = 0; i < 400 && tool == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      std::string text = readFile(pidFile);
      if (!text.empty() && text.back() == '\n') tool = std::atoi(text.c_str());
    }
    ASSERT_GT(tool, 0) << "the tool never started";
    kill(bridge, sig);
    int ws = 0;
    waitpid(bridge, &ws, 0);
    EXPECT_TRUE(WIFSIGNALED(ws));
    EXPECT_TRUE(processGone(tool)) << "tool " << tool << " outlived the bridge";
    if (!processGone(tool)) kill(tool, SIGKILL);
  }
}

// A relative TMPDIR: the tools run inside the scratch folder, so its paths
// must not be relative to where the bridge started.
TEST_F(HostileArchiveTest, ARelativeTmpdirStillExtractsThroughTools) {
  std::string dir = makeDir("arch");
  makeDir("arch/tmp");
  std::string out = makeDir("out");
  writeFile(dir + "/a.arj", arjArchive({{"A.TXT", "through arj\n", hostDos}}));
  writeFile(dir + "/a.pak", pakArchive({{"B.TXT", "through arc\n"}}));
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  setenv("TMPDIR", "tmp", 1);
  ChildResult arj = run("ARJ.EXE", {"e", "a.arj", out + "/", "A.TXT"}, dir);
  ChildResult pak = run("PAK.EXE", {"e", "a.pak", out + "/B.TXT", "/WA"}, dir);
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_EQ(arj.exitCode, 0) << arj.output;
  EXPECT_EQ(pak.exitCode, 0) << pak.output;
  EXPECT_EQ(readFile(out + "/A.TXT"), "through arj\n");
  EXPECT_EQ(readFile(out + "/B.TXT"), "through arc\n");
  EXPECT_TRUE(fs::is_empty(dir + "/tmp"));
}

// An archive named through a symbolic link: the archive the link points to
// is rewritten, keeping its permissions, and the link stays a link.
TEST_F(HostileArchiveTest, DeleteAndUpdateThroughALinkRewriteTheLinkedArchive) {
  std::string src = makeDir("src");
  writeFile(src + "/KEEP.TXT", "keep\n");
  writeFile(src + "/GONE.TXT", "gone\n");
  std::string added = makeDir("add") + "/NEW.TXT";
  writeFile(added, "new\n");
  std::string real = makeDir("real");
  std::string links = makeDir("links");
  int err = 0;
  zip_t* za = zip_open((real + "/a.zip").c_str(), ZIP_CREATE, &err);
  ASSERT_NE(za, nullptr);
  for (const char* n : {"KEEP.TXT", "GONE.TXT"})
    zip_file_add(za, n, zip_source_file(za, (src + "/" + n).c_str(), 0, -1), 0);
  ASSERT_EQ(zip_close(za), 0);
  ASSERT_TRUE(
      runChild({"jlha", "aq", real + "/a.lzh", "KEEP.TXT", "GONE.TXT"}, src, 60)
          .succeeded());
  writeFile(real + "/a.arj", arjArchive({{"KEEP.TXT", "keep\n", hostDos},
                                         {"GONE.TXT", "gone\n", hostDos}}));
  writeFile(real + "/a.pak",
            pakArchive({{"KEEP.TXT", "keep\n"}, {"GONE.TXT", "gone\n"}}));
  struct Case {
    const char *program, *file, *del, *upd;
  } cases[] = {{"PKZIP.EXE", "a.zip", "-d", "-u"},
               {"LHA.EXE", "a.lzh", "d", "u"},
               {"ARJ.EXE", "a.arj", "d", "u"},
               {"PAK.EXE", "a.pak", "d", "u"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    std::string target = real + "/" + c.file;
    std::string link = links + "/" + c.file;
    chmod(target.c_str(), 0640);
    ASSERT_EQ(symlink(("../real/" + std::string(c.file)).c_str(), link.c_str()),
              0);
    ChildResult r = run(c.program, {c.del, link, "GONE.TXT"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = run(c.program, {c.upd, link, added});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(fs::is_symlink(link));
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    r = run(c.program, {c.program[1] == 'K' ? "-vbn" : "l", target});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("GONE.TXT"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("NEW.TXT"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("KEEP.TXT"), std::string::npos) << r.output;
  }
  EXPECT_EQ(treeOf(real).size(), 4u);
}

// A ZIP of stored members written field by field, with the given general
// purpose flags.
std::string rawZip(
    const std::vector<std::tuple<std::string, std::string, uint16_t>>& ms) {
  std::string out, cd;
  for (const auto& [name, data, flags] : ms) {
    uint32_t crc = crc32Update(0, data.data(), data.size());
    std::string local = "PK\x03\x04";
    putLe16(local, 20);
    putLe16(local, flags);
    putLe16(local, 0);
    putLe32(local, 0x5A216000);
    putLe32(local, crc);
    putLe32(local, static_cast<uint32_t>(data.size()));
    putLe32(local, static_cast<uint32_t>(data.size()));
    putLe16(local, static_cast<uint16_t>(name.size()));
    putLe16(local, 0);
    cd += "PK\x01\x02";
    putLe16(cd, 20);
    cd += local.substr(4, 26);
    cd += std::string(6, '\0');  // comment length, disk, attributes
    putLe32(cd, 0);
    putLe32(cd, static_cast<uint32_t>(out.size()));
    cd += name;
    out += local + name + data;
  }
  std::string eocd = "PK\x05\x06";
  putLe32(eocd, 0);
  putLe16(eocd, static_cast<uint16_t>(ms.size()));
  putLe16(eocd, static_cast<uint16_t>(ms.size()));
  putLe32(eocd, static_cast<uint32_t>(cd.size()));
  putLe32(eocd, static_cast<uint32_t>(out.size()));
  putLe16(eocd, 0);
  return out + cd + eocd;
}

// One name flagged as UTF-8 that holds a control byte: the other members
// list, extract and survive a delete, and that one goes by its shown name.
TEST_F(HostileArchiveTest, AZipNameFalselyFlaggedUtf8SpoilsNothingElse) {
  std::string dir = makeDir("arch");
  std::string out = makeDir("out");
  std::string archive = dir + "/c.zip";
  writeFile(archive, rawZip({{"good.txt", "good\n", 0},
                             {"bad\x01name.txt", "bad\n", 0x800},
                             {"other.txt", "other\n", 0}}));
  ChildResult r = run("PKZIP.EXE", {"-vbn", archive});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::string> shown;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);)
    if (line.find('\t') != std::string::npos)
      shown.push_back(line.substr(line.find('\t') + 1));
  ASSERT_EQ(shown.size(), 3u) << r.output;
  EXPECT_EQ(shown[0], "good.txt");
  EXPECT_EQ(shown[2], "other.txt");
  for (auto [member, contents] :
       {std::pair{shown[0], "good\n"}, std::pair{shown[1], "bad\n"}}) {
    r = run("PKUNZIP.EXE", {"-o", archive, out, member});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(readFile(out + "/" + lastComponentOf(member)), contents);
  }
  r = run("PKZIP.EXE", {"-d", archive, "other.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = run("PKZIP.EXE", {"-vbn", archive});
  EXPECT_EQ(r.output.find("other.txt"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(shown[1]), std::string::npos) << r.output;
  EXPECT_TRUE(runChild({"unzip", "-tq", archive}, "", 60).succeeded());
}

// Deleting the only member of a self-extracting LZH program leaves an
// archive the bridge can list and add to again.
TEST_F(HostileArchiveTest, EmptiedLzhProgramStaysAnArchive) {
  std::string fixture = std::string(KV_FIXTURE_DIR) + "/lzh_lha213dos_sfx.exe";
  ASSERT_TRUE(fs::exists(fixture))
      << "the sample archive is missing: " << fixture;
  std::string dir = makeDir("arch");
  std::string archive = dir + "/sfx.exe";
  fs::copy_file(fixture, archive);
  chmod(archive.c_str(), 0644);
  ChildResult r = run("LHA.EXE", {"l", archive});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::size_t tab = r.output.find('\t');
  ASSERT_NE(tab, std::string::npos) << r.output;
  std::string only =
      r.output.substr(tab + 1, r.output.find('\n', tab) - tab - 1);
  ASSERT_EQ(r.output.find('\t', tab + 1), std::string::npos) << "one member";
  r = run("LHA.EXE", {"d", archive, only});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = run("LHA.EXE", {"l", archive});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find('\t'), std::string::npos) << r.output;
  std::string file = makeDir("src") + "/AGAIN.TXT";
  writeFile(file, "again\n");
  r = run("LHA.EXE", {"u", archive, file});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = run("LHA.EXE", {"l", archive});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("\tAGAIN.TXT"), std::string::npos) << r.output;
  EXPECT_TRUE(runChild({"jlha", "tq", archive}, "", 60).succeeded());
}

// The distilled decoder streams: a member of 64 MiB comes out whole while
// the bridge's memory stays small.
TEST_F(HostileArchiveTest, DistilledMembersDecodeInFlatMemory) {
  std::string dir = makeDir("arch");
  std::string out = makeDir("out");
  uint64_t size = 0;
  uint16_t crc = 0;
  std::string archive = dir + "/many.pak";
  writeFile(archive, distilledPak(8192, size, crc));
  ASSERT_LT(fs::file_size(archive), 20000u);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string program = binDir() + "/PAK.EXE";
    std::string target = out + "/MANY.A";
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(program.c_str(), program.c_str(), "e", archive.c_str(),
          target.c_str(), "/WA", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The peak as the kernel keeps it for the program itself (VmHWM starts
  // afresh at exec, unlike the rusage figure, which would count this test
  // process's pages copied by the fork), sampled until the bridge ends.
  // A sample taken before the exec would show this test process's copy, so
  // only those of the running bridge count.
  long peakKb = 0;
  int ws = 0;
  const std::string proc = "/proc/" + std::to_string(pid);
  for (;;) {
    std::error_code ec;
    bool isBridge =
        fs::read_symlink(proc + "/exe", ec).filename() == "archiver_bridge";
    std::istringstream status(isBridge ? readFile(proc + "/status") : "");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0)
        peakKb = std::max(peakKb, std::atol(line.c_str() + 6));
    pid_t done = waitpid(pid, &ws, WNOHANG);
    ASSERT_GE(done, 0);
    if (done == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(WIFEXITED(ws));
  EXPECT_EQ(WEXITSTATUS(ws), 0);
  EXPECT_EQ(fs::file_size(out + "/MANY.A"), size);
  EXPECT_GT(peakKb, 0);
  EXPECT_LT(peakKb, 48 * 1024) << "KiB at the peak";
}

// A kill -9 at several points of a delete and of an update: the archive is
// afterwards the old one or a complete new one, and once the next run has
// started nothing is left beside it or in the temporary folder.
TEST_F(HostileArchiveTest, AKillDuringARewriteLeavesNothingBehind) {
  std::string src = makeDir("src");
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    std::string data;
    for (uint32_t x = 99 + i; data.size() < 300000;)
      data += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    names.push_back("M" + std::to_string(i) + ".DAT");
    writeFile(src + "/" + names.back(), data);
  }
  std::string added = makeDir("add") + "/NEW.DAT";
  writeFile(added, readFile(src + "/M0.DAT"));
  std::string tmp = makeDir("tmp");
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  struct Kind {
    const char *program, *file, *list, *del, *upd;
  } kinds[] = {{"PKZIP.EXE", "k.zip", "-vbn", "-d", "-u"},
               {"LHA.EXE", "k.lzh", "l", "d", "u"},
               {"ARJ.EXE", "k.arj", "l", "d", "u"},
               {"PAK.EXE", "k.pak", "l", "d", "u"}};
  for (const Kind& k : kinds) {
    std::string dir = makeDir(std::string("arch-") + k.file);
    std::string archive = dir + "/" + k.file;
    std::vector<std::string> make;
    if (k.program[0] == 'P' && k.program[1] == 'K')
      make = {"zip", "-q", archive};
    else if (k.program[0] == 'L')
      make = {"jlha", "aq", archive};
    else if (k.program[0] == 'A')
      make = {"arj", "a", "-y", "-i", archive};
    else
      make = {"arc", "a", archive};
    make.insert(make.end(), names.begin(), names.end());
    ASSERT_TRUE(runChild(make, src, 120).succeeded()) << k.program;
    std::string before = readFile(archive);
    for (int delayMs : {5, 20, 60, 150}) {
      for (bool del : {true, false}) {
        SCOPED_TRACE(std::string(k.program) + (del ? " delete" : " update") +
                     ", killed after " + std::to_string(delayMs) + " ms");
        writeFile(archive, before);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
          int null = open("/dev/null", O_WRONLY);
          dup2(null, 1);
          std::string program = binDir() + "/" + k.program;
          execl(program.c_str(), program.c_str(), del ? k.del : k.upd,
                archive.c_str(), del ? "M5.DAT" : added.c_str(),
                static_cast<char*>(nullptr));
          _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        // The tool it ran gets its parent-death signal at once, but may
        // take a moment to be scheduled and die.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::string after = readFile(archive);
        ChildResult r = run(k.program, {k.list, archive});  // the next run
        ASSERT_EQ(r.exitCode, 0) << r.output;
        if (after != before) {
          bool hasM5 = r.output.find("M5.DAT") != std::string::npos;
          bool hasNew = r.output.find("NEW.DAT") != std::string::npos;
          EXPECT_TRUE(del ? !hasM5 : hasNew) << r.output;
          EXPECT_TRUE(
              runChild({make[0], make[0] == "zip" ? "-T" : "t", archive}, "",
                       120)
                  .succeeded());
        }
        EXPECT_EQ(treeOf(dir).size(), 1u);
        // A run killed in the microseconds it takes to set up its folder
        // leaves that folder without a lock; only age tells it is stale.
        for (const auto& e : fs::directory_iterator(tmp)) {
          bool settingUp =
              e.path().filename().string().rfind("kvbridge.", 0) == 0 &&
              !fs::exists(e.path() / "lock");
          if (!settingUp)
            ADD_FAILURE() << "left in the temporary folder: " << e.path();
        }
      }
    }
  }
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// The next run removes what a killed run left beside an archive, and
// nothing that a lock merely names: run folders made to look like stale
// ones (an archive unpacked into the temporary folder can make them),
// whose locks list the user's files, cost those files nothing, and a
// folder name holding a line break cannot turn a recorded path into
// another file's.
TEST_F(HostileArchiveTest, TheStaleSweepRemovesOnlyWhatAKilledRunLeft) {
  std::string tmp = makeDir("tmp");
  std::string home = makeDir("home");
  fs::create_directories(home + "/sub");
  const std::vector<std::string> precious = {
      home + "/.precious", home + "/.precious.bak", home + "/sub/.bashrc",
      home + "/sub/.bashrc.orig"};
  for (const std::string& p : precious) writeFile(p, "mine\n");
  std::string lock;
  for (const std::string& p : precious) lock += p + "\n";
  for (const char* name : {"kvbridge.anything", "kvbridge.0123456789abcdef"}) {
    std::string forged = tmp + "/" + name;
    fs::create_directory(forged);
    chmod(forged.c_str(), 0700);
    writeFile(forged + "/lock", lock);
  }
  // The archive lies in a folder whose name is ".precious" and a line
  // break, beside the user's ".precious".
  std::string dir = home + "/.precious\n";
  fs::create_directory(dir);
  std::string archive = dir + "/a.arj";
  writeFile(archive,
            arjArchive({{"A.TXT", "a\n", hostDos}, {"B.TXT", "b\n", hostDos}}));
  std::string before = readFile(archive);
  std::string file = makeDir("src") + "/B.TXT";
  writeFile(file, "new b\n");
  // arj stands still until the bridge is killed, after the bridge has made
  // its copy of the archive beside it.
  std::string fakeBin = makeDir("fakebin");
  std::string pidFile = work.path + "/tool.pid";
  writeFile(fakeBin + "/arj",
            "#!/bin/sh\necho $$ > " + pidFile + "\nexec sleep 300\n");
  chmod((fakeBin + "/arj").c_str(), 0755);
  const char* oldTmp = std::getenv("TMPDIR");
  std::string savedTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  std::string path = fakeBin + ":" + std::getenv("PATH");
  for (bool del : {true, false}) {
    SCOPED_TRACE(del ? "delete" : "update");
    fs::remove(pidFile);
    pid_t bridge = fork();
    ASSERT_GE(bridge, 0);
    if (bridge == 0) {
      setenv("PATH", path.c_str(), 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      std::string program = binDir() + "/ARJ.EXE";
      execl(program.c_str(), program.c_str(), del ? "d" : "u", archive.c_str(),
            del ? "A.TXT" : file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    bool started = false;
    for (int i = 0; i < 400 && !started; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      std::string text = readFile(pidFile);
      started = !text.empty() && text.back() == '\n';
    }
    kill(bridge, SIGKILL);
    waitpid(bridge, nullptr, 0);
    ASSERT_TRUE(started) << "the tool never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(treeOf(dir).size(), 2u) << "the copy beside the archive";
    ChildResult r = run("ARJ.EXE", {"l", archive});  // the next run
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(treeOf(dir),
              (std::map<std::string, std::string>{{"a.arj", before}}));
    for (const std::string& p : precious) EXPECT_EQ(readFile(p), "mine\n") << p;
  }
  if (oldTmp)
    setenv("TMPDIR", savedTmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// An archive as arj 3.10 writes it, of the members A.TXT and B.TXT.
std::string arjMadeArchive(const std::string& src) {
  writeFile(src + "/A.TXT", "hello world, first\n");
  writeFile(src + "/B.TXT", "second member here\n");
  EXPECT_TRUE(
      runChild({"arj", "a", "-y", "made.arj", "A.TXT", "B.TXT"}, src, 60)
          .succeeded());
  return readFile(src + "/made.arj");
}

// Headers that arj reads wrongly when it rewrites the archive, yet "arj t"
// passes: the update does not get what it reported, or never ends. The
// bridge checks the result (the new member unpacked, every other one as it
// was) and bounds arj's time by the work, so the archive stays as it was,
// the failure is reported and nothing waits for ten minutes.
TEST_F(HostileArchiveTest, AnArjUpdateThatGoesWrongLeavesTheArchiveAsItWas) {
  std::string dir = makeDir("arch");
  std::string base = arjMadeArchive(makeDir("made"));
  std::string file = makeDir("upd") + "/B.TXT";
  writeFile(file, "the new contents of B, longer than before\n");
  struct Case {
    const char* what;
    int header;
    std::size_t at;
    unsigned char mask;
    const char* said;  // in the bridge's message
  } cases[] = {
      // arj takes B's extended file position and stores it empty.
      {"B's file position", 2, 30, 0x80, "not changed"},
      // arj spins for ever on A's header size.
      {"A's header size", 1, 0, 0x01, "did not finish"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string archive = dir + "/a.arj";
    writeFile(archive, flipArjHeaderByte(base, c.header, c.at, c.mask));
    ASSERT_TRUE(runChild({"arj", "t", "-y", archive}, "", 60).succeeded());
    std::string before = readFile(archive);
    auto start = std::chrono::steady_clock::now();
    ChildResult r = run("ARJ.EXE", {"u", archive, file});
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(90));
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    EXPECT_EQ(readFile(archive), before);
    EXPECT_EQ(treeOf(dir).size(), 1u);
  }
}

// A member of 1 KiB of packed data whose header claims 3 GiB: arj writes
// until the CRC fails. Method 4 codes each symbol in at least 2 bits, so
// 1 KiB unpacks to about 1 MiB at most, and arj is stopped there.
TEST_F(HostileArchiveTest, AnExtractionWritesNoMoreThanItsPackedDataCanMake) {
  std::string dir = makeDir("arch");
  std::string out = makeDir("out");
  std::string archive = dir + "/claims.arj";
  ArjMember m{"BIG.DAT", std::string(1024, '\xFF'), hostDos, 0xC0000000u, 4};
  writeFile(archive, arjArchive({m}));
  auto start = std::chrono::steady_clock::now();
  ChildResult r = run("ARJ.EXE", {"e", archive, out + "/", "BIG.DAT"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("what its packed data can unpack to"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(fs::is_empty(out));
}

// A PAK or ARC member of the method with its packed data as given and a
// size field that claims `stated` bytes.
std::string pakMember(int method, const std::string& packed, uint32_t stated) {
  std::string a = "\x1A";
  a += static_cast<char>(method);
  std::string field = "BIG.DAT";
  field.resize(13, '\0');
  a += field;
  putLe32(a, static_cast<uint32_t>(packed.size()));
  putLe16(a, 0x5A21);
  putLe16(a, 0x6000);
  putLe16(a, 0);
  putLe32(a, stated);
  return a + packed + std::string("\x1A\0", 2);
}

// A level-0 LZH member of the method with its packed data as given and a
// size field that claims `stated` bytes.
std::string lzhMember(const std::string& method, const std::string& packed,
                      uint32_t stated) {
  std::string body = method;
  putLe32(body, static_cast<uint32_t>(packed.size()));
  putLe32(body, stated);
  putLe32(body, 0x5A216000);
  body += '\x20';
  body += '\0';  // level 0
  body += '\x07';
  body += "BIG.DAT";
  putLe16(body, 0);
  unsigned sum = 0;
  for (char c : body) sum += static_cast<unsigned char>(c);
  return std::string(1, static_cast<char>(body.size())) +
         static_cast<char>(sum & 0xFF) + body + packed + std::string(1, '\0');
}

// A ZIP of one imploded member (4 KiB dictionary, two trees) with its packed
// data as given and a size field that claims `stated` bytes.
std::string implodedZip(const std::string& packed, uint32_t stated) {
  std::string fields;
  putLe16(fields, 10);  // version needed
  putLe16(fields, 0);   // flags
  putLe16(fields, 6);   // Implode
  putLe32(fields, 0x5A216000);
  putLe32(fields, 0);  // CRC
  putLe32(fields, static_cast<uint32_t>(packed.size()));
  putLe32(fields, stated);
  putLe16(fields, 7);  // name length
  putLe16(fields, 0);  // extra field length
  std::string local = "PK\x03\x04" + fields + "BIG.DAT";
  std::string cd = "PK\x01\x02";
  putLe16(cd, 10);  // made by
  cd += fields;
  cd += std::string(14, '\0');  // comment, disk, attributes, offset 0
  cd += "BIG.DAT";
  std::string end = "PK\x05\x06";
  putLe32(end, 0);
  putLe16(end, 1);
  putLe16(end, 1);
  putLe32(end, static_cast<uint32_t>(cd.size()));
  putLe32(end, static_cast<uint32_t>(local.size() + packed.size()));
  putLe16(end, 0);
  return local + packed + cd + end;
}

// Whatever a size field claims, a tool that unpacks a member may write no
// more than the member's packed data can unpack to by its method. Each
// member claims 3 GiB, and its tool runs away (a stand-in writing 64 MiB);
// the bound stops it: 1 KiB squeezed (a bit a symbol at least, under 128
// bytes each with the run-length step) makes 1 MiB at most, 100 bytes
// crushed about 41 MB, 1 KiB of -lh1- (60 bytes a bit at most) 480 KiB and
// 1 KiB imploded (321 bytes in 9 bits at most) about 290 KiB.
TEST_F(HostileArchiveTest, NoToolWritesMoreThanThePackedDataCanMake) {
  std::string dir = makeDir("arch");
  std::string out = makeDir("out");
  std::string fakeBin = makeDir("fakebin");
  for (const char* tool : {"arc", "unar"}) {
    writeFile(fakeBin + "/" + tool,
              "#!/bin/sh\nexec head -c 67108864 /dev/zero > BIG.DAT\n");
    chmod((fakeBin + "/" + tool).c_str(), 0755);
  }
  const uint32_t claimed = 0xC0000000u;
  const std::string kib(1024, '\x55');
  struct Case {
    const char* what;
    const char* program;
    const char* command;
    std::string archive;
    std::vector<std::string> args;  // after the archive
  } cases[] = {
      {"squeezed, through arc",
       "PAK.EXE",
       "e",
       pakMember(4, kib, claimed),
       {out + "/BIG.DAT", "/WA"}},
      {"crushed, through unar",
       "PAK.EXE",
       "e",
       pakMember(10, kib.substr(0, 100), claimed),
       {out + "/BIG.DAT", "/WA"}},
      {"-lh1-, through unar",
       "LHA.EXE",
       "e",
       lzhMember("-lh1-", kib, claimed),
       {out + "/", "BIG.DAT"}},
      {"imploded, through unar",
       "PKUNZIP.EXE",
       "-o",
       implodedZip(kib, claimed),
       {out, "BIG.DAT"}},
  };
  const std::string path = std::getenv("PATH");
  setenv("PATH", (fakeBin + ":" + path).c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string archive = dir + "/claims.arc";
    writeFile(archive, c.archive);
    std::vector<std::string> args = {c.command, archive};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildResult r = run(c.program, args);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("wrote more than the member can hold"),
              std::string::npos)
        << r.output;
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_EQ(treeOf(dir).size(), 1u);
  }
  setenv("PATH", path.c_str(), 1);
}

// An archive may hold "inner.zip" and "../inner.zip", whose copies the
// viewer keeps at the same path; its update names the member by its stored
// name ("--member="), and that member alone is replaced. Where the format's
// tool cannot store the name, the update fails and changes nothing.
TEST_F(HostileArchiveTest, AnUpdateNamedByItsStoredNameReplacesThatMember) {
  std::string dir = makeDir("arch");
  std::string copy = makeDir("AKY.copy") + "/inner.zip";
  writeFile(copy, "changed copy\n");
  const std::vector<std::pair<std::string, std::string>> members = {
      {"inner.zip", "top\n"}, {"../inner.zip", "up\n"}};
  std::vector<std::tuple<std::string, std::string, uint16_t>> zipMembers;
  std::vector<ArjMember> arjMembers;
  for (const auto& [name, data] : members) {
    zipMembers.emplace_back(name, data, 0);
    arjMembers.push_back({name, data, hostDos, 0xFFFFFFFF, 0});
  }
  struct Case {
    const char* program;
    std::string archive;
    std::string member;  // the one the update names
    bool stored;         // the tool can store that name
  } cases[] = {
      {"PKZIP.EXE", dir + "/a.zip", "../inner.zip", true},
      {"PKZIP.EXE", dir + "/a.zip", "inner.zip", true},
      {"PAK.EXE", dir + "/a.pak", "../inner.zip", true},
      {"PAK.EXE", dir + "/a.pak", "inner.zip", true},
      {"ARJ.EXE", dir + "/a.arj", "../inner.zip", false},
      {"ARJ.EXE", dir + "/a.arj", "inner.zip", true},
  };
  int outs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.member);
    const bool zip = std::string(c.program) == "PKZIP.EXE";
    const bool pak = std::string(c.program) == "PAK.EXE";
    writeFile(c.archive, zip   ? rawZip(zipMembers)
                         : pak ? pakArchive(members)
                               : arjArchive(arjMembers));
    std::string before = readFile(c.archive);
    ChildResult r = run(
        c.program, {zip ? "-u" : "u", c.archive, copy, "--member=" + c.member});
    if (!c.stored) {
      EXPECT_EQ(r.exitCode, 1) << r.output;
      EXPECT_EQ(readFile(c.archive), before);
      continue;
    }
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const auto& [name, data] : members) {
      std::string out = makeDir("out" + std::to_string(++outs));
      r = zip   ? run("PKUNZIP.EXE", {"-o", c.archive, out, name})
          : pak ? run(c.program, {"e", c.archive, out + "/" + name, "/WA"})
                : run(c.program, {"e", c.archive, out + "/", name});
      ASSERT_EQ(r.exitCode, 0) << name << ": " << r.output;
      EXPECT_EQ(readFile(out + "/inner.zip"),
                name == c.member ? "changed copy\n" : data)
          << name;
    }
  }
}

// PAK stores names of at most 12 characters. A longer one cut to fit would
// be another name, and each update of the same file would add it again; the
// update is refused with a message and the archive stays as it was.
TEST_F(HostileArchiveTest, APakUpdateRefusesANameItCannotStore) {
  std::string dir = makeDir("arch");
  std::string archive = dir + "/a.pak";
  writeFile(archive, pakArchive({{"KEEP.TXT", "keep\n"}}));
  std::string file = makeDir("src") + "/averyverylongname.text";
  writeFile(file, "long\n");
  std::string before = readFile(archive);
  for (int attempt = 0; attempt < 2; ++attempt) {
    ChildResult r = run("PAK.EXE", {"u", archive, file});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("cannot store the name averyverylongname.text"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(readFile(archive), before);
  }
  std::string fits = makeDir("fits") + "/TWELVE12.TXT";
  writeFile(fits, "twelve\n");
  ChildResult r = run("PAK.EXE", {"u", archive, fits});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(run("PAK.EXE", {"l", archive}).output.find("\tTWELVE12.TXT"),
            std::string::npos);
}

// Deleting from a plain ZIP copies the kept entries and their directory
// records as they are: the result is byte for byte what zip -d makes, for
// members at the start, in the middle, at the end and several at once.
TEST_F(HostileArchiveTest, ZipDeleteMatchesZipDashD) {
  std::string src = makeDir("src");
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) {
    names.push_back("m" + std::to_string(i) + ".txt");
    writeFile(src + "/" + names.back(), std::string(100 + i * 37, 'a' + i));
  }
  std::string original = work.path + "/orig.zip";
  std::vector<std::string> make = {"zip", "-q", original};
  make.insert(make.end(), names.begin(), names.end());
  ASSERT_TRUE(runChild(make, src, 60).succeeded());
  const std::vector<std::vector<std::string>> cases = {
      {"m0.txt"}, {"m3.txt"}, {"m5.txt"}, {"m1.txt", "m2.txt", "m4.txt"}};
  for (const auto& drop : cases) {
    SCOPED_TRACE(drop.front() + " and " + std::to_string(drop.size() - 1) +
                 " more");
    std::string ours = work.path + "/ours.zip", theirs = work.path + "/t.zip";
    fs::copy_file(original, ours, fs::copy_options::overwrite_existing);
    fs::copy_file(original, theirs, fs::copy_options::overwrite_existing);
    for (const std::string& name : drop) {
      ChildResult r = run("PKZIP.EXE", {"-d", ours, name});
      ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    std::vector<std::string> zipDelete = {"zip", "-q", "-d", theirs};
    zipDelete.insert(zipDelete.end(), drop.begin(), drop.end());
    ASSERT_TRUE(runChild(zipDelete, "", 60).succeeded());
    EXPECT_EQ(readFile(ours), readFile(theirs));
  }
}

// A control byte in an LZH method field (found by fuzzing: a line end
// there split the member's listing line in two) shows as "?", and the
// listing keeps one line per member.
TEST_F(HostileArchiveTest, ControlBytesInAnLzhMethodKeepTheListingWhole) {
  std::string data = "stored\n";
  std::string h = "  -l\n\x01-";
  putLe32(h, static_cast<uint32_t>(data.size()));
  putLe32(h, static_cast<uint32_t>(data.size()));
  putLe32(h, 0x5A216000);
  h += '\x20';
  h += '\0';  // level 0
  h += static_cast<char>(5);
  h += "A.TXT";
  putLe16(h, crc16Update(0, data.data(), data.size()));
  h[0] = static_cast<char>(h.size() - 2);
  unsigned sum = 0;
  for (std::size_t i = 2; i < h.size(); ++i)
    sum += static_cast<unsigned char>(h[i]);
  h[1] = static_cast<char>(sum);
  std::string archive = makeDir("arch") + "/m.lzh";
  writeFile(archive, h + data + std::string(1, '\0'));
  ChildResult r = run("LHA.EXE", {"l", archive});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::istringstream lines(r.output);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  ASSERT_GE(all.size(), 9u) << r.output;
  EXPECT_EQ(all[5].substr(0, 14), "--------------");
  EXPECT_NE(all[6].find("-l?"
                        "?-"),
            std::string::npos)
      << r.output;
  EXPECT_NE(all[6].find("\tA.TXT"), std::string::npos) << r.output;
  EXPECT_EQ(all[7].substr(0, 14), "--------------") << r.output;
}

}  // namespace

// Control bytes in stored names: each listing line stays one line, and the
// name after its TAB gives the control bytes escaped ("%01"; a "%" that
// would read as an escape as "%25"). That name extracts its member, under
// that name, and deletes only it; a name that matches nothing (such as the
// "?" the columns show) is an error, never a silent success.
TEST_F(HostileArchiveTest, ControlBytesInNamesAreListedEscapedAndStillName) {
  struct Format {
    const char* program;
    std::string archive;
    std::vector<std::pair<std::string, std::string>> members;  // stored
    std::vector<std::string> listed;
    std::string unmatched;
  };
  std::string dir = makeDir("arch");
  std::vector<Format> formats = {
      // libzip keeps TAB, CR and LF in a DOS name and shows the other
      // control bytes as their code-page glyphs.
      {"PKZIP.EXE",
       dir + "/c.zip",
       {{"tab\there.txt", "tab\n"},
        {"line\nbreak.txt", "lf\n"},
        {"d/cr\r%01.txt", "cr\n"},
        {"plain.txt", "plain\n"}},
       {"tab%09here.txt", "line%0Abreak.txt", "d/cr%0D%2501.txt", "plain.txt"},
       "line?break.txt"},
      {"PAK.EXE",
       dir + "/c.pak",
       {{"C\x01\x1b[1m.TXT", "esc\n"},
        {"B\x7f.TXT", "del\n"},
        {"PLAIN.TXT", "plain\n"}},
       {"C%01%1B[1m.TXT", "B%7F.TXT", "PLAIN.TXT"},
       "C??[1m.TXT"},
      {"ARJ.EXE",
       dir + "/c.arj",
       {{"A\x01\x02.TXT", "arj\n"}, {"N\nL.TXT", "nl\n"}, {"OK.TXT", "ok\n"}},
       {"A%01%02.TXT", "N%0AL.TXT", "OK.TXT"},
       "A??.TXT"},
  };
  std::vector<std::tuple<std::string, std::string, uint16_t>> zipMembers;
  for (const auto& [name, data] : formats[0].members)
    zipMembers.emplace_back(name, data, 0);
  writeFile(formats[0].archive, rawZip(zipMembers));
  writeFile(formats[1].archive, pakArchive(formats[1].members));
  std::vector<ArjMember> arjMembers;
  for (const auto& [name, data] : formats[2].members)
    arjMembers.push_back({name, data, hostDos, 0xFFFFFFFF});
  writeFile(formats[2].archive, arjArchive(arjMembers));

  int outs = 0;
  for (const Format& f : formats) {
    SCOPED_TRACE(f.program);
    const bool zip = std::string(f.program) == "PKZIP.EXE";
    const bool pak = std::string(f.program) == "PAK.EXE";
    auto listed = [&] {
      ChildResult r = run(f.program, {zip ? "-vbn" : "l", f.archive});
      EXPECT_EQ(r.exitCode, 0) << r.output;
      std::vector<std::string> names;
      std::istringstream lines(r.output);
      for (std::string line; std::getline(lines, line);) {
        for (char c : line)
          EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\t') ||
                       c == 0x7F)
              << line;
        if (line.find('\t') != std::string::npos)
          names.push_back(line.substr(line.find('\t') + 1));
      }
      return names;
    };
    auto extract = [&](const std::string& member, const std::string& out) {
      const std::string program = zip ? "PKUNZIP.EXE" : f.program;
      if (zip) return run(program, {"-o", f.archive, out, member});
      if (pak) return run(program, {"e", f.archive, out + "/" + member, "/WA"});
      return run(program, {"e", f.archive, out + "/", member});
    };
    ASSERT_EQ(listed(), f.listed);
    for (std::size_t i = 0; i < f.listed.size(); ++i) {
      std::string out = makeDir("out" + std::to_string(++outs));
      ChildResult r = extract(f.listed[i], out);
      EXPECT_EQ(r.exitCode, 0) << f.listed[i] << ": " << r.output;
      EXPECT_EQ(treeOf(out),
                (std::map<std::string, std::string>{
                    {lastComponentOf(f.listed[i]), f.members[i].second}}));
    }
    std::string before = readFile(f.archive);
    std::string out = makeDir("out" + std::to_string(++outs));
    ChildResult r = extract(f.unmatched, out);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("No member"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_empty(out));
    r = run(f.program, {zip ? "-d" : "d", f.archive, f.unmatched});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("No member"), std::string::npos) << r.output;
    EXPECT_EQ(readFile(f.archive), before);

    r = run(f.program, {zip ? "-d" : "d", f.archive, f.listed[0]});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(listed(),
              std::vector<std::string>(f.listed.begin() + 1, f.listed.end()));
  }
}
