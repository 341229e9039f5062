// PAK archives and their parent format ARC. The headers (a 0x1A mark, the
// method, a 13-byte name, sizes, DOS date and time, CRC-16) are read here.
// The ARC methods 1 to 9 are unpacked and packed by arc, PAK's "crushed"
// (10) is unpacked by unar, and PAK's "distilled" (11), which no packaged
// tool decodes correctly, by our own decoder. Every result is checked
// against the stored CRC. Delete and update rewrite the container here,
// copying the other members' raw blocks, since arc cannot carry PAK's
// methods through a rewrite.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "archivers/archive_format.h"
#include "archivers/atomic_file.h"
#include "archivers/byte_file.h"
#include "archivers/child_process.h"
#include "archivers/distill_decoder.h"
#include "archivers/name_match.h"
#include "archivers/scratch_dir.h"
#include "archivers/single_member.h"

namespace {

struct ArcBlock {
  uint64_t offset = 0, length = 0;
  std::size_t member =
      0;  // index into members, or npos for an entry that is not a file
};

struct ArcArchive {
  std::vector<Member> members;
  std::vector<ArcBlock> blocks;
  std::vector<uint64_t> headerLength;
};

const char* methodName(int method) {
  switch (method) {
    case 1:
    case 2:
      return "Stored";
    case 3:
      return "Packed";
    case 4:
      return "Squeezed";
    case 5:
    case 6:
    case 7:
    case 8:
      return "Crunched";
    case 9:
      return "Squashed";
    case 10:
      return "Crushed";
    case 11:
      return "Distilled";
    default:
      return "Unknown";
  }
}

// Fills a, or, given visit, hands each member to it and keeps nothing.
bool parseArc(const std::string& path, const ByteFile& f, ArcArchive& a,
              std::string& error, const MemberVisitor* visit = nullptr) {
  std::size_t count = 0;
  uint64_t pos = 0;
  std::string h;
  if (!f.readAt(0, 2, h) || h[0] != 0x1A)
    return error = path + " is not a PAK or ARC archive", false;
  for (;;) {
    if (!f.readAt(pos, 2, h))
      return error = "truncated archive (no end mark)", false;
    if (h[0] != 0x1A)
      return error = "bad header at offset " + std::to_string(pos), false;
    int method = static_cast<unsigned char>(h[1]);
    if (method == 0) break;
    std::size_t headerSize = method == 1 ? 27 : 29;
    if (!f.readAt(pos, headerSize, h)) return error = "truncated header", false;
    std::size_t nameEnd = std::min<std::size_t>(h.find('\0', 2), 15);
    Member m;
    m.name = h.substr(2, nameEnd - 2);
    m.packedSize = le32(h, 15);
    m.stamp =
        stampFromDos((static_cast<uint32_t>(le16(h, 19)) << 16) | le16(h, 21));
    m.crc = le16(h, 23);
    m.size = method == 1 ? m.packedSize : le32(h, 25);
    m.methodCode = method;
    m.method = methodName(method);
    uint64_t dataEnd = pos + headerSize + m.packedSize;
    if (dataEnd > f.size)
      return error = "truncated archive (member data runs past the end)", false;
    ArcBlock b{pos, dataEnd - pos, std::string::npos};
    // Methods above 11 are PAK and ARC extensions (comments, directories);
    // they are carried along but are not files to show.
    if (method <= 11) {
      b.member = count;
      m.index = count++;
      m.blockOffset = pos;
      m.blockLength = dataEnd - pos;
      if (visit) {
        (*visit)(m);
      } else {
        a.members.push_back(m);
        a.headerLength.push_back(headerSize);
      }
    }
    if (!visit) a.blocks.push_back(b);
    pos = dataEnd;
  }
  return true;
}

bool loadArc(const std::string& path, ByteFile& f, ArcArchive& a,
             std::string& error) {
  return f.open(path, error) && parseArc(path, f, a, error);
}

bool pakRead(const std::string& archive, std::vector<Member>& members,
             std::string& error) {
  ByteFile f;
  ArcArchive a;
  if (!loadArc(archive, f, a, error)) return false;
  members = std::move(a.members);
  return true;
}

bool pakEach(const std::string& archive, const MemberVisitor& visit,
             std::string& error) {
  ByteFile f;
  ArcArchive a;
  return f.open(archive, error) && parseArc(archive, f, a, error, &visit);
}

// The header of a member with its name replaced, so that a tool unpacks it
// under a harmless fixed name.
std::string renamedHeader(const ByteFile& f, const Member& m,
                          std::size_t headerSize, const std::string& name) {
  std::string h;
  if (!f.readAt(m.blockOffset, headerSize, h)) return {};
  std::string field = name.substr(0, 12);
  field.resize(13, '\0');
  h.replace(2, 13, field);
  return h;
}

// The most that packed bytes of an ARC or PAK method can unpack to, whatever
// the header claims. The run-length step (0x90 and a count) makes at most
// 254 bytes of two, so it multiplies by less than 128. Squeezing codes
// every symbol in at least one bit. Crunching codes 12 bits per code (method
// 8 from 9 bits up) in a table of 4,096, squashing from 9 bits in one of
// 8,192; crushing is taken as one bit per code at the least in a table of
// 8,192, with the run-length step after it, for want of a tighter figure.
uint64_t mostUnpacked(int method, uint64_t packed) {
  constexpr uint64_t rle = 128;
  switch (method) {
    case 1:
    case 2:
      return packed;
    case 3:
      return boundedProduct(packed, rle);
    case 4:
      return boundedProduct(boundedProduct(packed, 8), rle);
    case 5:
      return mostFromLzwCodes(boundedProduct(packed, 8) / 12 + 1, 4096);
    case 6:
    case 7:
      return boundedProduct(
          mostFromLzwCodes(boundedProduct(packed, 8) / 12 + 1, 4096), rle);
    case 8:
      return boundedProduct(
          mostFromLzwCodes(boundedProduct(packed, 8) / 9 + 1, 4096), rle);
    case 9:
      return mostFromLzwCodes(boundedProduct(packed, 8) / 9 + 1, 8192);
    case 10:
      return boundedProduct(
          mostFromLzwCodes(boundedProduct(packed, 8) + 1, 8192), rle);
    default:
      return unboundedSize;
  }
}

bool pakExtract(const std::string& archive, const std::vector<Member>& members,
                std::size_t which, int outFd, std::string& error) {
  ByteFile f;
  ArcArchive a;
  if (!loadArc(archive, f, a, error)) return false;
  const Member& m = members[which];
  std::size_t headerSize = a.headerLength[m.index];
  bool ok = false;
  if (m.methodCode == 11) {
    // Decoded as it is read, straight into the output file.
    uint64_t at = m.blockOffset + headerSize, left = m.packedSize;
    bool readFailed = false;
    std::string chunk;
    DistillInput read = [&](char* buf, std::size_t n) -> std::size_t {
      n = static_cast<std::size_t>(std::min<uint64_t>(n, left));
      if (n == 0) return 0;
      if (!f.readAt(at, n, chunk)) return readFailed = true, 0;
      std::memcpy(buf, chunk.data(), n);
      at += n;
      left -= n;
      return n;
    };
    DistillOutput write = [&](const char* data, std::size_t n) {
      if (writeAll(outFd, data, n)) return true;
      error = std::strerror(errno);
      return false;
    };
    ok = distillDecode(read, m.size, write, error);
    if (readFailed) error = "cannot read the member";
  } else if (m.methodCode >= 1 && m.methodCode <= 10) {
    ScratchDir scratch;
    if (scratch.path.empty())
      return error = "cannot make a working folder", false;
    std::string single = scratch.path + "/member.pak";
    std::string head = renamedHeader(f, m, headerSize, "MEMBER");
    if (head.empty() || !writeSingleMemberArchive(
                            single, head, f, m.blockOffset + headerSize,
                            m.packedSize, std::string("\x1A\0", 2), error))
      return false;
    // A size field that lies cannot make the tool write more than the
    // packed data can unpack to.
    uint64_t most = std::min(m.size, mostUnpacked(m.methodCode, m.packedSize));
    if (m.methodCode == 10)
      ok = extractWithTool(
          {"unar", "-q", "-f", "-D", "-o", "{OUT}", "{ARCHIVE}"}, scratch.path,
          single, 3, most, outFd, error);
    else
      ok = extractWithTool({"arc", "xo", "{ARCHIVE}"}, scratch.path, single, 1,
                           most, outFd, error);
  } else {
    error = "unknown method " + std::to_string(m.methodCode);
  }
  if (!ok) return false;
  FileSums sums;
  if (!sumFile(outFd, sums)) return error = std::strerror(errno), false;
  if (sums.size != m.size || sums.crc16 != (m.crc & 0xFFFF))
    return error = "CRC error (damaged data, or a password-protected member)",
           false;
  return true;
}

// Writes every block except the dropped ones, with newBlock in place of the
// member at replaceAt (or after the others), then the end mark. PAK's
// extended records behind the end mark refer to members by position and are
// not carried over.
bool rewriteArc(const std::string& archive, const std::vector<bool>& drop,
                std::size_t replaceAt, const std::string* newBlock,
                const std::string& newPath, std::string& error) {
  ByteFile f;
  ArcArchive a;
  if (!loadArc(archive, f, a, error)) return false;
  int fd = open(newPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return error = std::strerror(errno), false;
  bool ok = true;
  for (const ArcBlock& b : a.blocks) {
    if (!ok) break;
    if (b.member != std::string::npos && b.member == replaceAt && newBlock)
      ok = writeAll(fd, newBlock->data(), newBlock->size());
    else if (b.member == std::string::npos || !drop[b.member])
      ok = f.copyTo(b.offset, b.length, fd);
  }
  if (ok && newBlock && replaceAt >= a.members.size())
    ok = writeAll(fd, newBlock->data(), newBlock->size());
  if (ok) ok = writeAll(fd, "\x1A\0", 2);
  if (close(fd) != 0) ok = false;
  if (!ok)
    error =
        std::string("cannot write the new archive: ") + std::strerror(errno);
  return ok;
}

bool pakDelete(const std::string& archive, const std::vector<Member>& members,
               const std::vector<std::size_t>& which,
               const std::string& newPath, std::string& error) {
  std::vector<bool> drop(members.size(), false);
  for (std::size_t w : which) drop[members[w].index] = true;
  return rewriteArc(archive, drop, members.size(), nullptr, newPath, error);
}

// The longest name a header holds: 13 bytes with the terminating zero.
constexpr std::size_t maxNameLength = 12;

bool pakUpdate(const std::string& archive, const std::vector<Member>& members,
               const std::size_t* replace, const std::string& storedName,
               const std::string& filePath, const std::string& newPath,
               std::string& error) {
  // A name cut to fit would be another member's name, and the next update
  // of the same file would add it again.
  if (storedName.size() > maxNameLength ||
      storedName.find('\0') != std::string::npos)
    return error = "a PAK archive cannot store the name " +
                   listedName(storedName) + " (at most " +
                   std::to_string(maxNameLength) + " characters)",
           false;
  ScratchDir scratch;
  if (scratch.path.empty())
    return error = "cannot make a working folder", false;
  // arc packs the file, staged under a fixed short name (a long one would
  // make it ask about truncation), into an archive of its own; that member's
  // block, renamed, goes into the new archive.
  std::string stageDir = scratch.path + "/stage";
  std::string staged = stageDir + "/MEMBER";
  if (mkdir(stageDir.c_str(), 0700) != 0)
    return error = std::strerror(errno), false;
  if (!stageCopy(filePath, staged, error)) return false;
  std::string packedArchive = scratch.path + "/packed.arc";
  struct stat fileSt;
  uint64_t fileSize = stat(staged.c_str(), &fileSt) == 0
                          ? static_cast<uint64_t>(fileSt.st_size)
                          : 0;
  // Both named from the stage folder: arc cannot use long paths.
  ChildResult r = runChild({"arc", "a", "../packed.arc", "MEMBER"}, stageDir,
                           archiverTimeoutFor(fileSize), -1, "..");
  if (!r.succeeded()) return error = describeFailure("arc", r), false;
  ByteFile pf;
  ArcArchive packed;
  if (!loadArc(packedArchive, pf, packed, error)) return false;
  if (packed.members.size() != 1)
    return error = "arc did not pack the file", false;
  const Member& pm = packed.members[0];
  std::size_t headerSize = packed.headerLength[0];
  std::string block = renamedHeader(pf, pm, headerSize, storedName), data;
  if (block.empty() ||
      !pf.readAt(pm.blockOffset + headerSize,
                 static_cast<std::size_t>(pm.packedSize), data))
    return error = "cannot read what arc packed", false;
  block += data;
  std::vector<bool> drop(members.size(), false);
  return rewriteArc(archive, drop,
                    replace ? members[*replace].index : members.size(), &block,
                    newPath, error);
}

}  // namespace

const ArchiveFormat pakFormat = {
    "PAK",      ListingStyle::Pak, pakRead,   pakEach,
    pakExtract, pakDelete,         pakUpdate, false};
