// LZH archives (LHA and LHarc, header levels 0, 1 and 2). The headers are
// read here, because the listing needs the stored method, CRC and DOS time;
// libarchive decompresses, and unar stands in for the few methods libarchive
// lacks (-lh1- among them). Delete and update copy the other members' raw
// blocks and store the new file uncompressed under a level-1 header, which
// every LHA reader accepts.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "archivers/archive_format.h"
#include "archivers/atomic_file.h"
#include "archivers/byte_file.h"
#include "archivers/loaded_library.h"
#include "archivers/name_match.h"
#include "archivers/scratch_dir.h"
#include "archivers/single_member.h"

namespace {

struct LzhArchive {
  uint64_t firstHeader =
      0;  // bytes before it (a self-extracting program) are kept as they are
  std::vector<Member> members;
  std::vector<uint64_t> dataOffset, dataLength;
  std::vector<std::string> linkTarget;  // symbolic links: their target text
  // Members whose header states two bytes less than it holds (OS-9/68k).
  std::vector<bool> shortHeader;
};

bool looksLikeMethod(std::string_view h, std::size_t at) {
  return h.size() >= at + 5 && h[at] == '-' && h[at + 1] == 'l' &&
         h[at + 4] == '-';
}

std::string slashes(std::string s) {
  for (char& c : s)
    if (c == '\\' || c == static_cast<char>(0xFF)) c = '/';
  return s;
}

std::string attributeText(unsigned attr) {
  std::string a = "----";
  if (attr & 0x20) a[0] = 'a';
  if (attr & 0x02) a[1] = 'h';
  if (attr & 0x04) a[2] = 's';
  if (!(attr & 0x01)) a[3] = 'w';
  return a;
}

struct Extended {
  std::string fileName, dirName;
  bool haveFileName = false, haveDirName = false, haveUnixTime = false;
  bool haveWideSizes = false;
  uint16_t unixMode = 0;
  int64_t unixTime = 0;
  uint64_t packedSize = 0, size = 0;  // from the 64-bit size header
};

void takeExtended(std::string_view e, Extended& x) {
  if (e.empty()) return;
  std::string_view data = e.substr(1);
  switch (static_cast<unsigned char>(e[0])) {
    case 0x01:
      x.fileName = data;
      x.haveFileName = true;
      break;
    case 0x02:
      x.dirName = data;
      x.haveDirName = true;
      break;
    case 0x50:
      if (data.size() >= 2) x.unixMode = le16(data, 0);
      break;
    case 0x54:
      if (data.size() >= 4) x.unixTime = le32(data, 0), x.haveUnixTime = true;
      break;
    case 0x42:  // sizes of members over 4 GiB: packed, then original
      if (data.size() >= 16) {
        x.packedSize = le32(data, 0) | (uint64_t{le32(data, 4)} << 32);
        x.size = le32(data, 8) | (uint64_t{le32(data, 12)} << 32);
        x.haveWideSizes = true;
      }
      break;
    default:
      break;
  }
}

// The length of a level-2 header whose stated size is total: the chain of
// extended headers from offset 24 must end exactly there, or, as OS-9/68k's
// LHA writes them (OS byte 'K'), two bytes after. 0 when it ends anywhere
// else.
std::size_t level2Length(std::string_view h, std::size_t total) {
  if (total < 26 || h.size() < 26) return 0;
  bool os9 = h[23] == 'K';
  std::size_t q = 24;
  while (q + 2 <= h.size()) {
    uint16_t next = le16(h, q);
    if (next == 0) {
      q += 2;
      return q == total || (os9 && q == total + 2) ? q : 0;
    }
    if (next < 3) return 0;
    q += next;
  }
  return 0;
}

// Whether a header starts at pos of buf (for finding the archive behind a
// self-extracting program): level 0 or 1 with its checksum right, or
// level 2 with its chain of extended headers filling it.
bool headerAt(std::string_view buf, std::size_t pos) {
  if (pos + 22 <= buf.size() && buf[pos + 20] == 2 &&
      looksLikeMethod(buf.substr(pos, 7), 2)) {
    std::size_t total = le16(buf, pos);
    std::string_view h =
        buf.substr(pos, std::min<std::size_t>(buf.size() - pos, total + 2));
    return level2Length(h, total) != 0;
  }
  if (pos + 2 > buf.size() || static_cast<unsigned char>(buf[pos]) < 22)
    return false;
  std::size_t total = static_cast<unsigned char>(buf[pos]) + 2u;
  if (pos + total > buf.size() || !looksLikeMethod(buf.substr(pos, 7), 2))
    return false;
  unsigned sum = 0;
  for (std::size_t i = pos + 2; i < pos + total; ++i)
    sum += static_cast<unsigned char>(buf[i]);
  return (sum & 0xFF) == static_cast<unsigned char>(buf[pos + 1]);
}

// Fills a, or, given visit, hands each member to it and keeps nothing.
bool parseLzh(const std::string& path, const ByteFile& f, LzhArchive& a,
              std::string& error, const MemberVisitor* visit = nullptr) {
  std::size_t count = 0;
  std::string h;
  uint64_t pos = 0;
  // The end mark alone: what is left when every member has been deleted.
  if (f.size == 1 && f.readAt(0, 1, h) && h[0] == 0) return true;
  if (!f.readAt(0, 7, h) || !looksLikeMethod(h, 2)) {
    // A self-extracting program: the archive follows the program code.
    // One read of the first 256 KiB (and room for a header starting near
    // its end), searched in memory.
    uint64_t limit = std::min<uint64_t>(f.size, 256 * 1024);
    std::string head;
    if (!f.readAt(
            0,
            static_cast<std::size_t>(std::min<uint64_t>(f.size, limit + 257)),
            head))
      return error = "cannot read " + path, false;
    bool found = false;
    for (pos = 0; pos + 22 < limit && !found; ++pos)
      if (head[pos + 2] == '-' && headerAt(head, pos)) found = true;
    if (!found) {
      error = path + " is not an LZH archive";
      return false;
    }
    --pos;
  }
  a.firstHeader = pos;
  for (;;) {
    std::string b;
    if (pos == f.size) break;  // no end marker: tolerated, as LHA does
    if (!f.readAt(pos, 1, b)) return error = "truncated header", false;
    if (b[0] == 0) break;
    if (!f.readAt(pos, 22, h))
      return error = "truncated header at offset " + std::to_string(pos), false;
    int level = static_cast<unsigned char>(h[20]);
    if (!looksLikeMethod(h, 2))
      return error = "bad header at offset " + std::to_string(pos), false;
    Member m;
    Extended x;
    uint64_t headerEnd = 0, packed = le32(h, 7), dataLen = 0;
    unsigned attr = static_cast<unsigned char>(h[19]);
    // Shown in the listing as it is stored, so a control byte in it (which
    // would break the listing's lines) is shown as "?".
    m.method = printableName(h.substr(2, 5));
    m.size = le32(h, 11);
    std::string baseName;
    bool shortHeader = false;
    if (level == 0 || level == 1) {
      std::size_t total = static_cast<unsigned char>(h[0]) + 2u;
      if (!f.readAt(pos, total, h)) return error = "truncated header", false;
      unsigned sum = 0;
      for (std::size_t i = 2; i < total; ++i)
        sum += static_cast<unsigned char>(h[i]);
      if ((sum & 0xFF) != static_cast<unsigned char>(h[1]))
        return error = "header checksum error at offset " + std::to_string(pos),
               false;
      std::size_t n = static_cast<unsigned char>(h[21]);
      if (22 + n + 2 > total)
        return error = "bad header at offset " + std::to_string(pos), false;
      // Amiga LHA puts a comment behind the name, after a NUL.
      baseName = h.substr(22, n);
      baseName.resize(std::min(baseName.find('\0'), baseName.size()));
      m.crc = le16(h, 22 + n);
      m.stamp = stampFromDos(le32(h, 15));
      headerEnd = pos + total;
      dataLen = packed;
      if (level == 1) {
        if (total < 22 + n + 5)
          return error = "bad header at offset " + std::to_string(pos), false;
        uint16_t next = le16(h, total - 2);
        uint64_t extTotal = 0;
        while (next != 0) {
          std::string e;
          if (next < 3 || !f.readAt(headerEnd, next, e))
            return error = "truncated extended header", false;
          takeExtended(std::string_view(e).substr(0, next - 2), x);
          extTotal += next;
          headerEnd += next;
          next = le16(e, next - 2u);
        }
        if (x.haveWideSizes) packed = x.packedSize;
        if (extTotal > packed)
          return error = "bad header at offset " + std::to_string(pos), false;
        dataLen = packed - extTotal;
      }
    } else if (level == 2) {
      std::size_t total = le16(h, 0);
      if (total < 26 || !f.readAt(pos, total, h))
        return error = "truncated header", false;
      std::string more;
      if (level2Length(h, total) == 0 && f.readAt(pos + total, 2, more) &&
          level2Length(h + more, total) != 0) {
        h += more;
        total += 2;
        shortHeader = true;
      }
      m.crc = le16(h, 21);
      x.unixTime = le32(h, 15);
      x.haveUnixTime = true;
      std::size_t q = 24;
      uint16_t next = le16(h, q);
      q += 2;
      while (next != 0) {
        if (next < 3 || q + next > total)
          return error = "bad extended header", false;
        takeExtended(std::string_view(h).substr(q, next - 2u), x);
        uint16_t following = le16(h, q + next - 2);
        q += next;
        next = following;
      }
      headerEnd = pos + total;
      dataLen = x.haveWideSizes ? x.packedSize : packed;
    } else {
      error = "header level " + std::to_string(level) + " is not supported";
      return false;
    }
    if (headerEnd > f.size || dataLen > f.size - headerEnd)
      return error = "truncated archive (member data runs past the end)", false;
    if (x.haveWideSizes) m.size = x.size;

    std::string name = x.haveFileName ? x.fileName : baseName;
    std::string dir = x.haveDirName ? slashes(x.dirName) : std::string();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    name = dir + slashes(name);
    std::string target;
    // A symbolic link is stored as "name|target": with its Unix mode, or,
    // under a level-0 header, which has no room for one, as a directory.
    bool link =
        (x.unixMode & 0xF000) == 0xA000 || (level == 0 && m.method == "-lhd-");
    if (link && name.find('|') != std::string::npos) {
      target = name.substr(name.find('|') + 1);
      name.resize(name.find('|'));
      m.size = target.size();
    }
    m.isDirectory = m.method == "-lhd-" && target.empty();
    if (m.isDirectory && !name.empty() && name.back() != '/') name += '/';
    m.name = name;
    if (x.haveUnixTime) m.stamp = stampFromUnix(x.unixTime);
    m.attributes = attributeText(level == 2 ? 0x20 : attr);
    m.packedSize = dataLen;
    m.index = count++;
    m.blockOffset = pos;
    m.blockLength = headerEnd + dataLen - pos;
    if (visit) {
      (*visit)(m);
    } else {
      a.members.push_back(m);
      a.dataOffset.push_back(headerEnd);
      a.dataLength.push_back(dataLen);
      a.linkTarget.push_back(target);
      a.shortHeader.push_back(shortHeader);
    }
    pos = headerEnd + dataLen;
  }
  return true;
}

bool loadLzh(const std::string& path, ByteFile& f, LzhArchive& a,
             std::string& error) {
  return f.open(path, error) && parseLzh(path, f, a, error);
}

bool lzhRead(const std::string& archive, std::vector<Member>& members,
             std::string& error) {
  ByteFile f;
  LzhArchive a;
  if (!loadLzh(archive, f, a, error)) return false;
  members = std::move(a.members);
  return true;
}

bool lzhEach(const std::string& archive, const MemberVisitor& visit,
             std::string& error) {
  ByteFile f;
  LzhArchive a;
  return f.open(archive, error) && parseLzh(archive, f, a, error, &visit);
}

// libarchive is loaded when an LZH member is first extracted, not linked:
// it brings a dozen libraries (ICU, libxml2, OpenSSL and more) whose loading
// would make every other command, a ZIP extraction or any listing, start
// several times slower.
struct Libarchive : LoadedLibrary {
  decltype(&archive_read_new) readNew = nullptr;
  decltype(&archive_read_support_format_lha) supportLha = nullptr;
  decltype(&archive_read_open_filename) openFilename = nullptr;
  decltype(&archive_error_string) errorString = nullptr;
  decltype(&archive_read_next_header) nextHeader = nullptr;
  decltype(&archive_read_data_block) dataBlock = nullptr;
  decltype(&archive_read_free) readFree = nullptr;

  Libarchive() {
    if (!load({"libarchive.so.13", "libarchive.so"})) return;
    bool ok = take(readNew, "archive_read_new") &&
              take(supportLha, "archive_read_support_format_lha") &&
              take(openFilename, "archive_read_open_filename") &&
              take(errorString, "archive_error_string") &&
              take(nextHeader, "archive_read_next_header") &&
              take(dataBlock, "archive_read_data_block") &&
              take(readFree, "archive_read_free");
    if (!ok) drop();
  }
};

const Libarchive* libarchive() {
  static const Libarchive lib;
  return lib.handle ? &lib : nullptr;
}

// Decompresses member number index with libarchive.
// Stops at more than maxSize bytes: a lying header must not fill the disk.
bool extractWithLibarchive(const std::string& archive, std::size_t index,
                           uint64_t maxSize, int outFd, std::string& error) {
  const Libarchive* la = libarchive();
  if (!la) return error = "libarchive is not available", false;
  auto closer = [la](struct archive* ar) { la->readFree(ar); };
  std::unique_ptr<struct archive, decltype(closer)> ar(la->readNew(), closer);
  if (!ar) return error = "out of memory", false;
  auto text = [&](const char* otherwise) {
    const char* e = la->errorString(ar.get());
    return std::string(e ? e : otherwise);
  };
  la->supportLha(ar.get());
  if (la->openFilename(ar.get(), archive.c_str(), 65536) != ARCHIVE_OK) {
    error = text("cannot open");
    return false;
  }
  struct archive_entry* entry;
  for (std::size_t i = 0;; ++i) {
    int rc = la->nextHeader(ar.get(), &entry);
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      error = text("member not found");
      return false;
    }
    if (i < index) continue;
    const void* block;
    size_t size;
    la_int64_t offset;
    for (;;) {
      rc = la->dataBlock(ar.get(), &block, &size, &offset);
      if (rc == ARCHIVE_EOF) return true;
      if (rc != ARCHIVE_OK) {
        error = text("data error");
        return false;
      }
      if (offset < 0 || static_cast<uint64_t>(offset) + size > maxSize) {
        error = "more data than the member can hold";
        return false;
      }
      if (!writeAll(outFd, block, size)) {
        error = std::strerror(errno);
        return false;
      }
    }
  }
}

// A level-2 header that states its own length (head.size()), with its
// header CRC, where it has one, computed again to match.
std::string truthfulLevel2Header(std::string h) {
  h[0] = static_cast<char>(h.size() & 0xFF);
  h[1] = static_cast<char>(h.size() >> 8);
  std::size_t crcAt = 0;
  for (std::size_t q = 26, next = le16(h, 24);
       next != 0 && q + next <= h.size(); q += next, next = le16(h, q - 2))
    if (h[q] == 0 && next >= 5) crcAt = q + 1;
  if (crcAt != 0) {
    h[crcAt] = h[crcAt + 1] = 0;
    uint16_t crc = crc16Update(0, h.data(), h.size());
    h[crcAt] = static_cast<char>(crc & 0xFF);
    h[crcAt + 1] = static_cast<char>(crc >> 8);
  }
  return h;
}

// The most that packed bytes of an LZH method can unpack to, whatever the
// header claims. -lh1- codes every symbol in at least one bit (its adaptive
// tree holds all 314 symbols from the start), and a match copies at most 60
// bytes. -lh4- to -lh7- code blocks of at most 65,536 symbols of at most 256
// bytes each, and every block starts with its symbol count and code tables,
// at least 52 bits even when a table holds a single code that then takes no
// bits per symbol (40 are counted, to be safe). LArc's -lzs- and -lz5-
// spend at least two bytes on a match of at most 17 or 18 bytes. Stored
// members are as long as their data; other methods are bounded by their
// stated size alone.
uint64_t mostUnpacked(const std::string& method, uint64_t packed) {
  if (method == "-lh0-" || method == "-lz4-" || method == "-pm0-")
    return packed;
  if (method == "-lh1-") return boundedProduct(packed, 8 * 60);
  if (method == "-lh4-" || method == "-lh5-" || method == "-lh6-" ||
      method == "-lh7-")
    return boundedProduct(boundedProduct(packed, 8) / 40 + 1, 65536 * 256);
  if (method == "-lzs-" || method == "-lz5-")
    return boundedProduct(packed, 9) + 18;
  return unboundedSize;
}

bool lzhExtract(const std::string& archive, const std::vector<Member>& members,
                std::size_t which, int outFd, std::string& error) {
  ByteFile f;
  LzhArchive a;
  if (!loadLzh(archive, f, a, error)) return false;
  const Member& m = members[which];
  if (m.index >= a.members.size() ||
      a.members[m.index].blockOffset != m.blockOffset) {
    error = "the archive changed while it was read";
    return false;
  }
  if (!a.linkTarget[m.index].empty())
    return writeAll(outFd, a.linkTarget[m.index].data(),
                    a.linkTarget[m.index].size()) ||
           (error = std::strerror(errno), false);

  auto verified = [&](std::string& why) {
    FileSums sums;
    if (!sumFile(outFd, sums)) return why = std::strerror(errno), false;
    if (sums.size != m.size || sums.crc16 != m.crc)
      return why = "CRC error (damaged or wrongly decoded data)", false;
    return true;
  };
  // libarchive and unar read the member from a copy of its block where its
  // header states two bytes less than it holds, which neither takes; the
  // copy's header states its true size.
  std::optional<ScratchDir> scratch;
  std::string single;
  auto makeSingle = [&]() {
    if (!single.empty()) return true;
    scratch.emplace();
    if (scratch->path.empty())
      return error = "cannot make a working folder", false;
    single = scratch->path + "/member.lzh";
    const std::string end(1, '\0');
    if (!a.shortHeader[m.index])
      return writeSingleMemberArchive(single, "", f, m.blockOffset,
                                      m.blockLength, end, error);
    std::string head;
    uint64_t dataAt = a.dataOffset[m.index];
    if (!f.readAt(m.blockOffset, dataAt - m.blockOffset, head))
      return error = "cannot read " + archive, false;
    return writeSingleMemberArchive(single, truthfulLevel2Header(head), f,
                                    dataAt, a.dataLength[m.index], end, error);
  };
  bool fromCopy = a.shortHeader[m.index];
  if (fromCopy && !makeSingle()) return false;
  // A size field that lies cannot make a decoder write more than the packed
  // data can unpack to.
  const uint64_t most = std::min(m.size, mostUnpacked(m.method, m.packedSize));
  std::string libError;
  if (extractWithLibarchive(fromCopy ? single : archive, fromCopy ? 0 : m.index,
                            most, outFd, libError) &&
      verified(libError))
    return true;

  // libarchive lacks some old methods; unar reads them. It gets a copy of
  // just this member.
  if (ftruncate(outFd, 0) != 0 || lseek(outFd, 0, SEEK_SET) != 0)
    return error = std::strerror(errno), false;
  if (!makeSingle()) return false;
  std::string toolError;
  if (extractWithTool({"unar", "-q", "-f", "-D", "-o", "{OUT}", "{ARCHIVE}"},
                      scratch->path, single, 3, most, outFd, toolError) &&
      verified(toolError))
    return true;
  error = libError + "; " + toolError;
  return false;
}

// Writes the kept members' raw blocks (and, for an update, the new block in
// place of the replaced one) behind the original prefix, then the end mark.
bool rewriteLzh(const std::string& archive, const std::vector<bool>& keep,
                std::size_t replaceAt, const std::string* newBlockFile,
                const std::string& newPath, std::string& error) {
  ByteFile f;
  LzhArchive a;
  if (!loadLzh(archive, f, a, error)) return false;
  int fd = open(newPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return error = std::strerror(errno), false;
  // A self-extracting program with no member left would be a program and an
  // end mark, which no reader takes for an archive; the empty archive is the
  // end mark alone.
  bool anyLeft = newBlockFile != nullptr;
  for (std::size_t i = 0; i < a.members.size() && !anyLeft; ++i)
    anyLeft = keep[i];
  bool ok = !anyLeft || f.copyTo(0, a.firstHeader, fd);
  for (std::size_t i = 0; ok && i < a.members.size(); ++i) {
    if (i == replaceAt && newBlockFile)
      ok = copyFileTo(*newBlockFile, fd, error);
    else if (keep[i])
      ok = f.copyTo(a.members[i].blockOffset, a.members[i].blockLength, fd);
  }
  if (ok && newBlockFile && replaceAt >= a.members.size())
    ok = copyFileTo(*newBlockFile, fd, error);
  const char end = 0;
  if (ok) ok = writeAll(fd, &end, 1);
  if (close(fd) != 0) ok = false;
  if (!ok && error.empty())
    error =
        std::string("cannot write the new archive: ") + std::strerror(errno);
  return ok;
}

bool lzhDelete(const std::string& archive, const std::vector<Member>& members,
               const std::vector<std::size_t>& which,
               const std::string& newPath, std::string& error) {
  std::vector<bool> keep(members.size(), true);
  for (std::size_t w : which) keep[members[w].index] = false;
  return rewriteLzh(archive, keep, members.size(), nullptr, newPath, error);
}

// A level-1 header with method -lh0- for a file stored as it is; a path
// goes into the directory extension, as LHA writes it.
bool storedBlock(const std::string& storedName, const std::string& filePath,
                 const std::string& blockPath, std::string& error) {
  struct stat st;
  FileSums sums;
  if (stat(filePath.c_str(), &st) != 0 || !sumPath(filePath, sums)) {
    error = "cannot read " + filePath;
    return false;
  }
  if (sums.size > 0xFFFFFFFFull)
    return error = filePath + " is too large for an LZH archive", false;
  std::string dir = storedName.substr(0, storedName.find_last_of('/') + 1);
  std::string file = storedName.substr(dir.size());
  std::string ext;
  auto addExtended = [&ext](char type, const std::string& data) {
    std::string e(1, type);
    e += data;
    putLe16(e, 0);  // size of the next one, patched below
    ext += e;
    return e.size();
  };
  std::vector<std::size_t> extSizes;
  if (file.size() > 200) {
    extSizes.push_back(addExtended(0x01, file));
    file.clear();
  }
  if (!dir.empty()) {
    std::string d = dir;
    for (char& c : d)
      if (c == '/') c = static_cast<char>(0xFF);
    extSizes.push_back(addExtended(0x02, d));
  }
  // Chain the extension sizes: each one's trailer names the next.
  std::size_t at = 0;
  for (std::size_t i = 0; i < extSizes.size(); ++i) {
    at += extSizes[i];
    uint16_t next =
        i + 1 < extSizes.size() ? static_cast<uint16_t>(extSizes[i + 1]) : 0;
    ext[at - 2] = static_cast<char>(next & 0xFF);
    ext[at - 1] = static_cast<char>(next >> 8);
  }
  std::string h = "  -lh0-";
  putLe32(h, static_cast<uint32_t>(ext.size() + sums.size));
  putLe32(h, static_cast<uint32_t>(sums.size));
  putLe32(h, dosFromUnix(st.st_mtime));
  h.push_back(0x20);
  h.push_back(1);
  h.push_back(static_cast<char>(file.size()));
  h += file;
  putLe16(h, sums.crc16);
  h.push_back('U');
  putLe16(h, extSizes.empty() ? 0 : static_cast<uint16_t>(extSizes[0]));
  h[0] = static_cast<char>(h.size() - 2);
  unsigned sum = 0;
  for (std::size_t i = 2; i < h.size(); ++i)
    sum += static_cast<unsigned char>(h[i]);
  h[1] = static_cast<char>(sum & 0xFF);
  h += ext;
  int fd =
      open(blockPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && writeAll(fd, h.data(), h.size()) &&
            copyFileTo(filePath, fd, error);
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (!ok && error.empty()) error = std::strerror(errno);
  return ok;
}

bool lzhUpdate(const std::string& archive, const std::vector<Member>& members,
               const std::size_t* replace, const std::string& storedName,
               const std::string& filePath, const std::string& newPath,
               std::string& error) {
  ScratchDir scratch;
  if (scratch.path.empty())
    return error = "cannot make a working folder", false;
  std::string block = scratch.path + "/member.block";
  if (!storedBlock(storedName, filePath, block, error)) return false;
  std::vector<bool> keep(members.size(), true);
  return rewriteLzh(archive, keep,
                    replace ? members[*replace].index : members.size(), &block,
                    newPath, error);
}

}  // namespace

const ArchiveFormat lzhFormat = {
    "LZH",      ListingStyle::Lzh, lzhRead,   lzhEach,
    lzhExtract, lzhDelete,         lzhUpdate, false};
