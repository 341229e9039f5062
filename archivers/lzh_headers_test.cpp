// LZH headers as other archivers write them: a level-2 first header behind
// a Windows self-extracting program, the 64-bit size header, a comment
// behind the name, OS-9/68k's level-2 headers and level-0 symbolic links.
// Each archive is held against what lhasa (or bsdtar, where lhasa does not
// read the header) makes of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "archivers/archive_format.h"
#include "archivers/bridge_testing.h"
#include "archivers/byte_file.h"
#include "archivers/child_process.h"
#include "archivers/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t dosTime = 0x5A216000;  // 2025-01-01 12:00

// A level-0 or level-1 header and its stored (-lh0-) data; `extra` goes
// after the CRC (level 0's extended area, or level 1's OS byte and the
// size of the first extended header).
std::string lowLevelMember(int level, const std::string& name,
                           const std::string& data,
                           const std::string& method = "-lh0-",
                           std::string extra = "") {
  if (level == 1 && extra.empty()) extra = std::string("U\0\0", 3);
  std::string body = method;
  putLe32(body, static_cast<uint32_t>(data.size()));
  putLe32(body, static_cast<uint32_t>(data.size()));
  putLe32(body, dosTime);
  body += '\x20';
  body += static_cast<char>(level);
  body += static_cast<char>(name.size());
  body += name;
  putLe16(body, crc16Update(0, data.data(), data.size()));
  body += extra;
  unsigned sum = 0;
  for (char c : body) sum += static_cast<unsigned char>(c);
  return std::string(1, static_cast<char>(body.size())) +
         static_cast<char>(sum & 0xFF) + body + data;
}

// Level-0 Unix LHA's extended area: OS byte, minor version, time, mode,
// user and group.
std::string unixArea(uint16_t mode) {
  std::string a("U\0", 2);
  putLe32(a, 1700000000);
  putLe16(a, mode);
  putLe16(a, 1000);
  putLe16(a, 1000);
  return a;
}

struct Ext {
  char type;
  std::string data;
};

// A level-2 header with a header CRC, the name and `more` extended
// headers; `statedShort` takes that many bytes off the stated header size.
std::string levelTwoMember(const std::string& name, const std::string& data,
                           std::vector<Ext> more = {}, char os = 'U',
                           int statedShort = 0, uint32_t packed32 = ~0u,
                           uint32_t size32 = ~0u) {
  std::vector<Ext> exts = {{0x00, std::string(2, '\0')}, {0x01, name}};
  exts.insert(exts.end(), more.begin(), more.end());
  std::string chain;
  for (std::size_t i = 0; i < exts.size(); ++i) {
    chain += exts[i].type + exts[i].data;
    putLe16(chain, i + 1 < exts.size()
                       ? static_cast<uint16_t>(exts[i + 1].data.size() + 3)
                       : 0);
  }
  std::string h;
  putLe16(h, static_cast<uint16_t>(26 + chain.size() - statedShort));
  h += "-lh0-";
  putLe32(h, packed32 != ~0u ? packed32 : static_cast<uint32_t>(data.size()));
  putLe32(h, size32 != ~0u ? size32 : static_cast<uint32_t>(data.size()));
  putLe32(h, 1700000000);
  h += '\x20';
  h += '\x02';
  putLe16(h, crc16Update(0, data.data(), data.size()));
  h += os;
  putLe16(h, static_cast<uint16_t>(exts[0].data.size() + 3));
  h += chain;
  uint16_t crc = crc16Update(0, h.data(), h.size());
  h[27] = static_cast<char>(crc & 0xFF);
  h[28] = static_cast<char>(crc >> 8);
  return h + data;
}

class LzhHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(work.path.empty()); }
  std::string path(const std::string& name) { return work.path + "/" + name; }
  ChildResult bridge(std::vector<std::string> args) {
    args.insert(args.begin(), binDir() + "/LHA.EXE");
    return runChild(args, work.path, 120);
  }
  // Member names and sizes as the bridge reads them.
  std::vector<std::pair<std::string, uint64_t>> bridgeMembers(
      const std::string& archive) {
    std::vector<Member> members;
    std::string error;
    EXPECT_TRUE(lzhFormat.readMembers(archive, members, error)) << error;
    std::vector<std::pair<std::string, uint64_t>> r;
    for (const Member& m : members) r.push_back({m.name, m.size});
    return r;
  }
  // lhasa's verbose listing: the name column (a link's "-> target"
  // dropped) and the size of each member.
  std::vector<std::pair<std::string, uint64_t>> lhasaMembers(
      const std::string& archive) {
    ChildResult r = runChild({"lhasa", "v", archive}, work.path, 60);
    EXPECT_TRUE(r.succeeded()) << r.output;
    std::vector<std::pair<std::string, uint64_t>> members;
    std::istringstream in(r.output);
    std::string line;
    int rulers = 0;
    while (std::getline(in, line)) {
      if (line.rfind("----------", 0) == 0) {
        ++rulers;
        continue;
      }
      if (rulers != 1) continue;
      // The columns around the method: size and ratio before it; CRC and
      // three of date after it, then the name (which may hold blanks).
      std::vector<std::pair<std::string, std::size_t>> words;
      for (std::size_t at = 0; at < line.size();) {
        std::size_t start = line.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        std::size_t stop = std::min(line.find(' ', start), line.size());
        words.push_back({line.substr(start, stop - start), start});
        at = stop;
      }
      std::size_t m = 2;
      while (m < words.size() && !(words[m].first.size() == 5 &&
                                   words[m].first.rfind("-l", 0) == 0))
        ++m;
      if (m + 5 > words.size()) {
        ADD_FAILURE() << "unexpected lhasa line: " << line;
        continue;
      }
      std::string size = words[m - 2].first;
      std::string name = line.substr(words[m + 5].second);
      if (std::size_t arrow = name.find(" -> "); arrow != std::string::npos)
        name.resize(arrow);
      members.push_back({name, std::stoull(size)});
    }
    return members;
  }
  std::string extracted(const std::string& archive, const std::string& member) {
    std::string out = path("out");
    fs::remove_all(out);
    fs::create_directories(out);
    ChildResult r = bridge({"e", archive, out + "/", member});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string base = member.substr(member.find_last_of('/') + 1);
    return readFile(out + "/" + base);
  }
  std::string lhasaPrints(const std::string& archive,
                          const std::string& member) {
    ChildResult r = runChild({"lhasa", "pq", archive, member}, work.path, 60);
    EXPECT_TRUE(r.succeeded()) << r.output;
    return r.output;
  }
  ScratchDir work;
};

TEST_F(LzhHeaderTest, LevelTwoSelfExtractorListsAndExtractsAsLhasaDoes) {
  std::string src = path("src");
  fs::create_directories(src + "/docs");
  writeFile(src + "/readme.txt", std::string(3000, 'r') + "end\n");
  writeFile(src + "/docs/notes.txt", "notes\n");
  ChildResult made = runChild(
      {"jlha", "a2q", path("inner.lzh"), "readme.txt", "docs/notes.txt"}, src,
      120);
  ASSERT_TRUE(made.succeeded()) << made.output;
  std::string inner = readFile(path("inner.lzh"));
  ASSERT_EQ(inner[20], 2) << "jlha wrote no level-2 header";
  // The archive at 0x7C00 where Windows LHA's self-extractors put it.
  std::string program = "MZ" + std::string(0x7C00 - 2, '\x90');
  std::string sfx = path("setup.exe");
  writeFile(sfx, program + inner);
  auto ours = bridgeMembers(sfx);
  EXPECT_EQ(ours, lhasaMembers(sfx));
  ASSERT_EQ(ours.size(), 2u);
  for (const auto& [name, size] : ours)
    EXPECT_EQ(extracted(sfx, name), lhasaPrints(sfx, name)) << name;

  // Bytes in the program that look like the start of a header of either
  // kind, but are none, are passed over (lhasa stops at them).
  program.replace(0x1000, 7, std::string("\x1A\x00-lh5-", 7));
  program.replace(
      0x2000, 22,
      std::string("\x30\x00-lh0-", 7) + std::string(13, '\0') + "\x02\x00");
  writeFile(sfx, program + inner);
  EXPECT_EQ(bridgeMembers(sfx), ours);
}

TEST_F(LzhHeaderTest, CommentAfterTheNameIsNoPartOfIt) {
  const std::string name("metadata.txt\0This is a comment on the file.", 43);
  for (int level : {0, 1}) {
    SCOPED_TRACE(level);
    std::string archive = path("comment.lzh");
    writeFile(archive, lowLevelMember(level, name, "hello\n") + '\0');
    auto ours = bridgeMembers(archive);
    EXPECT_EQ(ours, lhasaMembers(archive));
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(ours[0].first, "metadata.txt");
    EXPECT_EQ(extracted(archive, "metadata.txt"), "hello\n");
    EXPECT_EQ(fs::directory_iterator(path("out"))->path().filename(),
              "metadata.txt");
  }
}

TEST_F(LzhHeaderTest, LevelTwoHeadersTwoBytesShortAreReadAsOs9WritesThem) {
  std::string archive = path("os9.lzh");
  writeFile(archive, levelTwoMember("os9file.txt", "from os-9\n", {}, 'K', 2) +
                         levelTwoMember("second.txt", "next\n", {}, 'K', 2) +
                         '\0');
  auto ours = bridgeMembers(archive);
  EXPECT_EQ(ours, lhasaMembers(archive));
  ASSERT_EQ(ours.size(), 2u);
  for (const auto& [name, size] : ours)
    EXPECT_EQ(extracted(archive, name), lhasaPrints(archive, name)) << name;

  // Any other shortfall is a damaged header, as before.
  for (int statedShort : {1, 3, 4}) {
    SCOPED_TRACE(statedShort);
    writeFile(archive, levelTwoMember("bad.txt", "x\n", {}, 'K', statedShort) +
                           levelTwoMember("next.txt", "y\n") + '\0');
    std::vector<Member> members;
    std::string error;
    EXPECT_FALSE(lzhFormat.readMembers(archive, members, error));
  }
}

TEST_F(LzhHeaderTest, SizesOver4GiBComeFromTheWideSizeHeader) {
  const uint64_t huge = 4718592000ull;
  std::string wide(16, '\0'), small(16, '\0');
  for (int i = 0; i < 8; ++i) {
    wide[8 + i] = static_cast<char>(huge >> (8 * i));
    small[i] = small[8 + i] = static_cast<char>(i == 0 ? 11 : 0);
  }
  std::string archive = path("wide.lzh");
  // The 32-bit fields hold the low bits (and for the small member nothing):
  // only the wide header gives the sizes.
  writeFile(archive, levelTwoMember("small.txt", "sixty-four\n",
                                    {{0x42, small}}, 'U', 0, 0, 0) +
                         levelTwoMember("huge.bin", "", {{0x42, wide}}, 'U', 0,
                                        0, static_cast<uint32_t>(huge)) +
                         '\0');
  auto ours = bridgeMembers(archive);
  ASSERT_EQ(ours.size(), 2u);
  ChildResult tar = runChild({"bsdtar", "-tvf", archive}, work.path, 60);
  ASSERT_TRUE(tar.succeeded()) << tar.output;
  for (const auto& [name, size] : ours)
    EXPECT_NE(tar.output.find(" " + std::to_string(size) + " "),
              std::string::npos)
        << name << " " << size << "\n"
        << tar.output;
  EXPECT_EQ(ours[1].second, huge);
  ChildResult listing = bridge({"l", archive});
  EXPECT_NE(listing.output.find("4608000K"), std::string::npos)
      << listing.output;
  ChildResult printed =
      runChild({"bsdtar", "-xOf", archive, "small.txt"}, work.path, 60);
  EXPECT_EQ(extracted(archive, "small.txt"), printed.output);
}

TEST_F(LzhHeaderTest, LevelZeroSymbolicLinksListAsTheLink) {
  std::string archive = path("links.lzh");
  writeFile(
      archive,
      lowLevelMember(0, "a.txt", "target text\n", "-lh0-", unixArea(0100644)) +
          lowLevelMember(0, "link|a.txt", "", "-lhd-", unixArea(0120777)) +
          lowLevelMember(0, "dir|name", "", "-lhd-") + '\0');
  std::vector<Member> members;
  std::string error;
  ASSERT_TRUE(lzhFormat.readMembers(archive, members, error)) << error;
  ASSERT_EQ(members.size(), 3u);
  auto theirs = lhasaMembers(archive);
  ASSERT_GE(theirs.size(), 2u);
  EXPECT_EQ(members[1].name, theirs[1].first);
  EXPECT_EQ(members[1].name, "link");
  EXPECT_FALSE(members[1].isDirectory);
  // Without the Unix area it is the same link.
  EXPECT_EQ(members[2].name, "dir");
  EXPECT_FALSE(members[2].isDirectory);
  ChildResult listing = bridge({"l", archive});
  EXPECT_EQ(listing.output.find("|"), std::string::npos) << listing.output;
}

}  // namespace
