// The bridge's own ZIP directory reader: archives written field by field
// here (ZIP64 records, a program in front, damaged directories, headers that
// lie), read by it, unpacked through it and listed and extracted by the
// bridge; and the reader agreeing with libzip wherever both read an archive.
#include "archivers/zip_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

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
#include "archivers/zip_format.h"

namespace fs = std::filesystem;

namespace {

void putLe64(std::string& s, uint64_t v) {
  putLe32(s, static_cast<uint32_t>(v));
  putLe32(s, static_cast<uint32_t>(v >> 32));
}

struct Entry {
  std::string name;
  std::string data;
  uint16_t method = 0;  // 0 stored, 8 deflated
  uint16_t flags = 0;
  uint32_t dos = 0x5A216000;  // 2025-01-01 12:00
  int level = 9;              // of the deflated ones
  std::string extra = {};     // more extra fields in the directory
};

// A ZIP written field by field. zip64 gives every entry its sizes and
// offset in a ZIP64 extra field and the archive a ZIP64 end record;
// `adjust` is added to every offset the archive states (the size of a
// program put in front, for an adjusted self-extractor).
struct ZipWriter {
  bool zip64 = false;
  uint64_t adjust = 0;
  // What the writer produced, for tests that spoil a part of it.
  std::size_t directoryAt = 0;
  std::vector<std::size_t> localAt;

  std::string write(const std::vector<Entry>& entries) {
    std::string out, cd;
    localAt.clear();
    for (const Entry& e : entries) {
      std::string packed = e.method == 8 ? rawDeflate(e.data, e.level) : e.data;
      uint32_t crc = crc32Update(0, e.data.data(), e.data.size());
      uint64_t offset = out.size() + adjust;
      std::string extra;
      if (zip64) {
        putLe16(extra, 1);
        putLe16(extra, 24);
        putLe64(extra, e.data.size());
        putLe64(extra, packed.size());
        putLe64(extra, offset);
      }
      extra += e.extra;
      auto wide = [&](uint64_t v) {
        return zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
      };
      std::string fields;
      putLe16(fields, zip64 ? 45 : 20);
      putLe16(fields, e.flags);
      putLe16(fields, e.method);
      putLe32(fields, e.dos);
      putLe32(fields, crc);
      putLe32(fields, wide(packed.size()));
      putLe32(fields, wide(e.data.size()));
      putLe16(fields, static_cast<uint16_t>(e.name.size()));
      putLe16(fields, 0);
      localAt.push_back(out.size());
      out += "PK\x03\x04" + fields + e.name + packed;
      fields.replace(fields.size() - 2, 2, std::string(2, '\0'));
      cd += "PK\x01\x02";
      putLe16(cd, 20);
      cd += fields.substr(0, fields.size() - 2);
      putLe16(cd, static_cast<uint16_t>(extra.size()));
      cd += std::string(10, '\0');  // comment length, disk, attributes
      putLe32(cd, wide(offset));
      cd += e.name + extra;
    }
    directoryAt = out.size();
    uint64_t cdOffset = out.size() + adjust;
    std::string tail;
    if (zip64) {
      uint64_t recordAt = out.size() + cd.size() + adjust;
      tail += "PK\x06\x06";
      putLe64(tail, 44);
      putLe16(tail, 45);
      putLe16(tail, 45);
      putLe32(tail, 0);
      putLe32(tail, 0);
      putLe64(tail, entries.size());
      putLe64(tail, entries.size());
      putLe64(tail, cd.size());
      putLe64(tail, cdOffset);
      tail += "PK\x06\x07";
      putLe32(tail, 0);
      putLe64(tail, recordAt);
      putLe32(tail, 1);
    }
    tail += "PK\x05\x06";
    putLe32(tail, 0);
    uint16_t count = zip64 ? 0xFFFF : static_cast<uint16_t>(entries.size());
    putLe16(tail, count);
    putLe16(tail, count);
    putLe32(tail, zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(cd.size()));
    putLe32(tail, zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(cdOffset));
    putLe16(tail, 0);
    return out + cd + tail;
  }
};

class ZipDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(work.path.empty()); }
  std::string path(const std::string& name) { return work.path + "/" + name; }

  // The member's contents as the reader unpacks it, or the outcome.
  ZipUnpack unpack(const std::string& archive, std::size_t index,
                   std::string& contents, std::string& error) {
    ByteFile f;
    ZipDirectory dir;
    EXPECT_TRUE(f.open(archive, error)) << error;
    EXPECT_TRUE(readZipDirectory(f, dir));
    if (index >= dir.entries.size()) return ZipUnpack::Declined;
    std::string out = path("unpacked");
    int fd = open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    ZipUnpack r = unpackZipEntry(f, dir, index, fd, "member", error);
    close(fd);
    contents = readFile(out);
    return r;
  }

  ChildResult bridge(const std::string& program,
                     std::vector<std::string> args) {
    args.insert(args.begin(), binDir() + "/" + program);
    return runChild(args, "", 120);
  }

  ScratchDir work;
};

const std::vector<Entry> sampleEntries = {
    {"stored.txt", "stored contents\n", 0},
    {"dir/deflated.txt", std::string(5000, 'a') + "tail\n", 8},
    {"empty.txt", "", 0},
    {"dir/", "", 0},
};

TEST_F(ZipDirectoryTest, StoredAndDeflatedMembersUnpackInEveryLayout) {
  struct Layout {
    const char* name;
    bool zip64;
    std::string prefix;
    bool adjusted;
    uint64_t expectedPrefix;
  } layouts[] = {
      {"plain", false, "", false, 0},
      {"zip64", true, "", false, 0},
      {"unadjusted program", false, std::string(3000, 'M'), false, 3000},
      {"adjusted program", false, std::string(3000, 'M'), true, 0},
      {"adjusted zip64 program", true, std::string(777, 'M'), true, 0},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    ZipWriter w;
    w.zip64 = l.zip64;
    w.adjust = l.adjusted ? l.prefix.size() : 0;
    std::string archive = path("a.zip");
    writeFile(archive, l.prefix + w.write(sampleEntries));
    ByteFile f;
    ZipDirectory dir;
    std::string error;
    ASSERT_TRUE(f.open(archive, error)) << error;
    ASSERT_TRUE(readZipDirectory(f, dir));
    ASSERT_EQ(dir.entries.size(), sampleEntries.size());
    EXPECT_EQ(dir.prefix, l.expectedPrefix);
    for (std::size_t i = 0; i < sampleEntries.size(); ++i) {
      Member m = zipMember(dir, i);
      EXPECT_EQ(m.name, sampleEntries[i].name);
      EXPECT_EQ(m.size, sampleEntries[i].data.size());
      EXPECT_EQ(m.method, sampleEntries[i].method == 8 ? "DeflN" : "Stored");
      EXPECT_EQ(dir.entries[i].headerOffset, l.prefix.size() + w.localAt[i]);
      if (m.isDirectory) continue;
      std::string contents;
      EXPECT_EQ(unpack(archive, i, contents, error), ZipUnpack::Done) << error;
      EXPECT_EQ(contents, sampleEntries[i].data);
    }
  }
}

// What the bridge lists and extracts through the reader is what it did
// through libzip: member for member on the sample archives and on archives
// with unusual names, times and layouts.
TEST_F(ZipDirectoryTest, ReaderAgreesWithLibzip) {
  std::vector<std::string> archives;
  ASSERT_TRUE(fs::is_directory(KV_FIXTURE_DIR))
      << "the sample archives are missing: " << KV_FIXTURE_DIR;
  for (const auto& e : fs::directory_iterator(KV_FIXTURE_DIR))
    if (e.path().filename().string().rfind("zip_", 0) == 0)
      archives.push_back(e.path());
  std::vector<Entry> odd;
  for (int b = 0; b < 256; ++b)
    if (b != '/')
      odd.push_back({std::string(1, static_cast<char>(b)) + "name.txt", "x", 0,
                     static_cast<uint16_t>(b % 2 ? 0x800 : 0)});
  odd.push_back({"caf\xC3\xA9.txt", "x", 0, 0x800});
  odd.push_back({"caf\xC3.txt", "x", 0, 0});
  for (uint32_t dos : {0u, 0xFFFFFFFFu, 0x5A200000u, 0x5A3F0000u, 0x5A21BF7Du,
                       0x5A5D0000u, 0x0021003Eu, 0x5A21001Fu})
    odd.push_back({"t" + std::to_string(dos), "y", 0, 0, dos});
  ZipWriter zip64;
  zip64.zip64 = true;
  std::vector<std::pair<std::string, std::string>> made = {
      {"odd.zip", ZipWriter{}.write(odd)},
      {"sample.zip", ZipWriter{}.write(sampleEntries)},
      {"zip64.zip", zip64.write(sampleEntries)},
      {"program.exe", std::string(500, 'M') + ZipWriter{}.write(sampleEntries)},
  };
  for (const auto& [name, bytes] : made) {
    writeFile(path(name), bytes);
    archives.push_back(path(name));
  }
  for (const std::string& archive : archives) {
    SCOPED_TRACE(archive);
    ByteFile f;
    ZipDirectory dir;
    std::string error;
    ASSERT_TRUE(f.open(archive, error)) << error;
    ASSERT_TRUE(readZipDirectory(f, dir));
    std::vector<Member> theirs;
    ASSERT_TRUE(zipEachWithLibzip(
        archive, [&theirs](const Member& m) { theirs.push_back(m); }, error))
        << error;
    ASSERT_EQ(theirs.size(), dir.entries.size());
    for (std::size_t i = 0; i < theirs.size(); ++i) {
      Member ours = zipMember(dir, i);
      EXPECT_EQ(ours.name, theirs[i].name) << i;
      EXPECT_EQ(ours.size, theirs[i].size) << i;
      EXPECT_EQ(ours.packedSize, theirs[i].packedSize) << i;
      EXPECT_EQ(ours.method, theirs[i].method) << i;
      EXPECT_EQ(ours.crc, theirs[i].crc) << i;
      EXPECT_EQ(ours.encrypted, theirs[i].encrypted) << i;
      const StampFields &a = ours.stamp, &b = theirs[i].stamp;
      EXPECT_EQ(std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second),
                std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second))
          << theirs[i].name;
    }
  }
}

TEST_F(ZipDirectoryTest, NamesAreDecodedAsLibzipDecodesThem) {
  struct Case {
    std::string raw, name;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {std::string("nul\0in.txt", 10), "nul in.txt"},
      {"tab\there", "tab\there"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},        // well-formed UTF-8
      {"\x01x", "\xE2\x98\xBAx"},            // U+263A
      {"caf\xC3", "caf\xE2\x94\x9C"},        // a lone lead byte
      {"del\x7F", "del\x7F"},                // DEL is ASCII
      {"\x81\x7F", "\xC3\xBC\xE2\x8C\x82"},  // but not in CP437
  };
  for (const Case& c : cases) EXPECT_EQ(zipEntryName(c.raw), c.name) << c.raw;
}

TEST_F(ZipDirectoryTest, ImpossibleDosTimesRollOverIntoTheNextField) {
  auto dos = [](int y, int mo, int d, int h, int mi, int s2) {
    return (static_cast<uint32_t>(((y - 1980) << 9) | (mo << 5) | d) << 16) |
           static_cast<uint32_t>((h << 11) | (mi << 5) | s2);
  };
  struct Case {
    uint32_t dos;
    StampFields stamp;
  } cases[] = {
      {dos(2025, 1, 1, 12, 0, 0), {2025, 1, 1, 12, 0, 0}},
      {dos(2024, 2, 29, 23, 59, 29), {2024, 2, 29, 23, 59, 58}},
      {dos(2023, 2, 29, 0, 0, 0), {2023, 3, 1, 0, 0, 0}},
      {dos(1980, 1, 0, 0, 0, 0), {1979, 12, 31, 0, 0, 0}},
      {dos(2000, 13, 1, 0, 0, 0), {2001, 1, 1, 0, 0, 0}},
      {dos(2000, 0, 1, 0, 0, 0), {1999, 12, 1, 0, 0, 0}},
      {dos(2000, 5, 31, 24, 60, 31), {2000, 6, 1, 1, 1, 2}},
      // A date of zero is the zero date.
      {0, {1980, 0, 0, 0, 0, 0}},
      {dos(1980, 0, 0, 12, 34, 28), {1980, 0, 0, 12, 34, 56}},
      {dos(1980, 0, 0, 0, 7, 31), {1980, 0, 0, 0, 8, 2}},
      {dos(1980, 0, 0, 23, 59, 31), {1979, 12, 1, 0, 0, 2}},
  };
  for (const Case& c : cases) {
    StampFields s = zipStamp(c.dos), e = c.stamp;
    EXPECT_EQ(std::tie(s.year, s.month, s.day, s.hour, s.minute, s.second),
              std::tie(e.year, e.month, e.day, e.hour, e.minute, e.second))
        << std::hex << c.dos;
  }
}

// Damaged directories: the reader declines them all, and the bridge (then
// through libzip) ends with a clear error and exit code 1.
TEST_F(ZipDirectoryTest, DamagedDirectoriesAreDeclinedAndReportedAsErrors) {
  ZipWriter w;
  const std::string good = w.write(sampleEntries);
  const std::size_t cd = w.directoryAt, end = good.size() - 22;
  struct Case {
    const char* what;
    std::string bytes;
  };
  auto spoil = [&](std::size_t at, const std::string& with) {
    std::string b = good;
    b.replace(at, with.size(), with);
    return b;
  };
  std::vector<Case> cases = {
      {"cut in the directory", good.substr(0, cd + 30)},
      {"cut in the end record", good.substr(0, good.size() - 5)},
      {"end record only", good.substr(end)},
      {"directory signature", spoil(cd, "PK\x01\x09")},
      {"too many entries", spoil(end + 8, "\x09\x00\x09\x00")},
      {"too few entries", spoil(end + 8, "\x01\x00\x01\x00")},
      {"directory too long", spoil(end + 12, "\xFF\x7F\x00\x00")},
      {"name running past the directory", spoil(cd + 28, "\xFF\xFF")},
      {"multi-disk", spoil(end + 4, "\x01\x00")},
      {"offset past the file", spoil(end + 16, "\xFF\xFF\xFF\x7F")},
      {"two end records", good + good.substr(end)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string archive = path("bad.zip");
    writeFile(archive, c.bytes);
    ByteFile f;
    ZipDirectory dir;
    std::string error;
    ASSERT_TRUE(f.open(archive, error));
    EXPECT_FALSE(readZipDirectory(f, dir));
    ChildResult r = bridge("PKZIP.EXE", {"-vbn", archive});
    // A few of these libzip still reads, as it did before; none may crash.
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.output;
    if (r.exitCode == 1) {
      EXPECT_NE(r.output.find("Cannot read ZIP archive"), std::string::npos)
          << r.output;
    }
  }
  // The plainly broken ones libzip refuses too.
  for (const std::string& bytes :
       {good.substr(0, cd + 30), spoil(cd, "PK\x01\x09"),
        spoil(end + 12, "\xFF\x7F\x00\x00")}) {
    writeFile(path("bad.zip"), bytes);
    ChildResult r = bridge("PKZIP.EXE", {"-vbn", path("bad.zip")});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("Cannot read ZIP archive"), std::string::npos)
        << r.output;
  }
}

// Sizes and checksums that lie: the reader writes no more than the stated
// size, and the bridge reports the error and leaves no file.
TEST_F(ZipDirectoryTest, LyingSizesAndChecksumsFailWithoutFillingTheDisk) {
  const std::string data(100000, 'z');
  struct Case {
    const char* what;
    uint16_t method;
    std::size_t field;  // offset in the central header
    std::string value;
    std::string error;
  } cases[] = {
      {"deflated, size too small", 8, 24, std::string("\x10\0\0\0", 4),
       "more data than the archive states"},
      {"deflated, size too large", 8, 24, std::string("\x00\0\x02\0", 4),
       "wrong size"},
      {"deflated, wrong CRC", 8, 16, "\x01\x02\x03\x04", "CRC error"},
      {"stored, wrong CRC", 0, 16, "\x01\x02\x03\x04", "CRC error"},
      {"deflated, packed size cut", 8, 20, std::string("\x20\0\0\0", 4),
       "damaged compressed data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZipWriter w;
    std::string bytes = w.write({{"data.bin", data, c.method}});
    bytes.replace(w.directoryAt + c.field, c.value.size(), c.value);
    std::string archive = path("lie.zip");
    writeFile(archive, bytes);
    std::string contents, error;
    EXPECT_EQ(unpack(archive, 0, contents, error), ZipUnpack::Failed);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_LE(contents.size(), le32(bytes, w.directoryAt + 24));
    std::string out = path("out");
    fs::create_directories(out);
    ChildResult r = bridge("PKUNZIP.EXE", {"-o", archive, out, "data.bin"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(c.error), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_empty(out)) << r.output;
  }
}

// A local header that disagrees with the directory is left to libzip, and
// the reader writes nothing for it. libzip goes by the directory and reads
// past a broken local signature, so such a member still extracts, checked
// against its CRC, as it always did.
TEST_F(ZipDirectoryTest, LocalHeaderDisagreeingWithTheDirectoryIsDeclined) {
  for (uint16_t method : {0, 8}) {
    const std::string data(300, 'q');
    ZipWriter w;
    std::string good = w.write({{"a.txt", data, method}});
    struct Case {
      const char* what;
      std::size_t at;
      std::string with;
    } cases[] = {
        {"signature", 2, "\x07\x08"},
        {"method", 8, "\x0C\x00"},
        {"encrypted", 6, "\x01\x00"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::string bytes = good;
      bytes.replace(w.localAt[0] + c.at, c.with.size(), c.with);
      std::string archive = path("local.zip");
      writeFile(archive, bytes);
      std::string contents, error;
      EXPECT_EQ(unpack(archive, 0, contents, error), ZipUnpack::Declined);
      EXPECT_TRUE(contents.empty());
    }
    std::string bytes = good;
    bytes.replace(w.localAt[0] + 2, 2, "\x07\x08");
    std::string archive = path("local.zip"), out = path("out");
    writeFile(archive, bytes);
    fs::create_directories(out);
    ChildResult r = bridge("PKUNZIP.EXE", {"-o", archive, out, "a.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(readFile(out + "/a.txt"), data);
  }
}

// Encrypted members and other methods go to libzip, whose answer the
// bridge gives as before.
TEST_F(ZipDirectoryTest, MembersTheReaderDoesNotUnpackAreDeclined) {
  std::vector<Entry> entries = {{"enc.txt", "secret", 0, 1},
                                {"bzip.txt", "x", 12}};
  std::string archive = path("other.zip");
  writeFile(archive, ZipWriter{}.write(entries));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string contents, error;
    EXPECT_EQ(unpack(archive, i, contents, error), ZipUnpack::Declined);
    EXPECT_TRUE(contents.empty());
  }
}

// Members that compress so well that the input is used up while zlib still
// holds output for a full window: the reader keeps inflating to the end of
// the stream. Sizes around multiples of the 64 KiB window, at every level.
TEST_F(ZipDirectoryTest, DeflatedMembersEndingAroundTheWindowUnpackWhole) {
  std::string repetitive, text;
  for (std::size_t i = 0; repetitive.size() < 270000; ++i)
    repetitive += static_cast<char>(i % 251);
  for (std::size_t i = 0; text.size() < 270000; ++i)
    text += "line " + std::to_string(i * 7919 % 100000) + " of the member\n";
  std::vector<std::size_t> sizes = {262304};
  for (std::size_t k = 1; k <= 4; ++k)
    for (int d = -3; d <= 3; ++d) sizes.push_back(k * 65536 + d);
  for (const std::string* data : {&repetitive, &text}) {
    for (int level = 0; level <= 9; ++level) {
      std::vector<Entry> entries;
      for (std::size_t size : sizes)
        entries.push_back({"m" + std::to_string(size), data->substr(0, size), 8,
                           0, 0x5A216000, level});
      std::string archive = path("window.zip");
      writeFile(archive, ZipWriter{}.write(entries));
      for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE("level " + std::to_string(level) + " size " +
                     std::to_string(entries[i].data.size()));
        std::string contents, error;
        ASSERT_EQ(unpack(archive, i, contents, error), ZipUnpack::Done)
            << error;
        EXPECT_TRUE(contents == entries[i].data);
      }
    }
  }
}

// PKZIP 1.x's methods and Deflate64, in the sample archives: the bridge
// extracts every member as unzip does, and a member whose CRC or size the
// directory states wrongly fails, leaving nothing behind. Implode comes in
// all four of its variants (dictionary of 4 or 8 KiB, two or three trees);
// the 4 KiB three-tree stream ends within a code's length of its last byte.
TEST_F(ZipDirectoryTest, OldMethodsAndDeflate64ExtractAsUnzipDoes) {
  struct Case {
    const char* archive;
    const char* member;
  } cases[] = {
      {"zip_cc_shrunk.zip", "TEST1.XML"},
      {"zip_cc_shrunk.zip", "TEST2.XML"},
      {"zip_cc_imploding-4kdict-2trees.zip", "HEADER.TXT"},
      {"zip_gen_implode-8kdict-2trees.zip", "SAMPLE.TXT"},
      {"zip_gen_implode-4kdict-3trees.zip", "SAMPLE.TXT"},
      {"zip_gen_implode-8kdict-3trees.zip", "SAMPLE.TXT"},
      {"zip_cc_lorem-ipsum-deflate64.zip", "lorem-ipsum.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    std::string archive = std::string(KV_FIXTURE_DIR) + "/" + c.archive;
    ChildResult unzip = runChild({"unzip", "-p", archive, c.member}, "", 60);
    ASSERT_TRUE(unzip.succeeded()) << unzip.output;
    std::string out = path("out");
    fs::remove_all(out);
    fs::create_directories(out);
    ChildResult r = bridge("PKUNZIP.EXE", {"-o", archive, out, c.member});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(readFile(out + "/" + c.member) == unzip.output);

    // The same member with its CRC, then its size, stated wrongly in the
    // directory.
    ByteFile f;
    ZipDirectory dir;
    std::string error;
    ASSERT_TRUE(f.open(archive, error) && readZipDirectory(f, dir));
    std::size_t index = 0;
    while (index < dir.entries.size() &&
           dir.rawName(dir.entries[index]) != c.member)
      ++index;
    ASSERT_LT(index, dir.entries.size());
    std::size_t record = dir.entries[index].nameAt - 46;
    std::string bytes = readFile(archive);
    std::size_t cdAt = bytes.size() - dir.records.size() - 22;
    ASSERT_EQ(bytes.compare(cdAt, 4, "PK\x01\x02"), 0);
    for (std::size_t field : {16, 24}) {
      std::string bad = bytes;
      bad[cdAt + record + field] =
          static_cast<char>(bad[cdAt + record + field] ^ 0x01);
      writeFile(path("bad.zip"), bad);
      fs::remove_all(out);
      fs::create_directories(out);
      r = bridge("PKUNZIP.EXE", {"-o", path("bad.zip"), out, c.member});
      EXPECT_EQ(r.exitCode, 1) << field << ": " << r.output;
      EXPECT_TRUE(fs::is_empty(out)) << r.output;
    }
  }
}

// Reduce, which neither libzip nor unar reads, fails with libzip's answer
// and leaves nothing behind. The member: no follower sets, then "abc", a
// match of 9 at distance 3 and an escaped DLE.
TEST_F(ZipDirectoryTest, ReducedMembersAreReportedAsNotSupported) {
  const std::string data = "abcabcabcabc\x90!";
  std::string packed(192, '\0');
  packed += std::string("abc\x90\x06\x02\x90\x00!", 9);
  std::string bytes = ZipWriter{}.write({{"r.txt", data, 0}});
  std::string archive = path("reduced.zip");
  // Stored by the writer, then marked as Reduce with factor 1 and given the
  // packed bytes.
  std::string local = bytes.substr(0, 30 + 5);
  std::string cd = bytes.substr(30 + 5 + data.size());
  for (std::string* h : {&local, &cd}) {
    std::size_t at = h == &local ? 8 : 10;
    (*h)[at] = 2;
    std::string size;
    putLe32(size, static_cast<uint32_t>(packed.size()));
    h->replace(at + 10, 4, size);
  }
  std::string end = cd.substr(cd.size() - 22);
  cd.resize(cd.size() - 22);
  std::string offset;
  putLe32(offset, static_cast<uint32_t>(local.size() + packed.size()));
  end.replace(16, 4, offset);
  writeFile(archive, local + packed + cd + end);
  // unzip finds the member and its method, which it does not read either.
  ChildResult unzip = runChild({"unzip", "-t", archive}, "", 60);
  EXPECT_NE(unzip.output.find("`reduce' method not supported"),
            std::string::npos)
      << unzip.output;
  std::string out = path("out");
  fs::create_directories(out);
  ChildResult r = bridge("PKUNZIP.EXE", {"-o", archive, out, "r.txt"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("Compression method not supported"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(fs::is_empty(out));
}

// A DOS date of zero lists as the zero date, where unzip shows 1980-00-00,
// whether the bridge's own reader or libzip read the directory (a Unicode
// name field sends it to libzip).
TEST_F(ZipDirectoryTest, ZeroDosDateListsAsTheZeroDate) {
  const uint32_t zero = (34u << 5) | (56u >> 1);  // 00:34:56 on no date
  std::string unicode;
  putLe16(unicode, 0x7075);
  putLe16(unicode, 5 + 8);
  unicode += '\x01';
  putLe32(unicode, crc32Update(0, "zero.txt", 8));
  unicode += "zero.txt";
  for (const std::string& extra : {std::string(), unicode}) {
    SCOPED_TRACE(extra.empty() ? "reader" : "libzip");
    std::string archive = path("zero.zip");
    writeFile(archive,
              ZipWriter{}.write({{"zero.txt", "abc", 0, 0, zero, 9, extra}}));
    ByteFile f;
    ZipDirectory dir;
    std::string error;
    ASSERT_TRUE(f.open(archive, error));
    EXPECT_EQ(readZipDirectory(f, dir), extra.empty());
    ChildResult ours = bridge("PKZIP.EXE", {"-vbn", archive});
    ChildResult unzip = runChild({"unzip", "-l", archive}, "", 60);
    ASSERT_TRUE(unzip.succeeded()) << unzip.output;
    EXPECT_NE(unzip.output.find("1980-00-00 00:34"), std::string::npos)
        << unzip.output;
    EXPECT_NE(ours.output.find("  00-00-80  00:34  zero.txt"),
              std::string::npos)
        << ours.output;
  }
}

}  // namespace
