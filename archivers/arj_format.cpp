// ARJ archives. The headers are read here (names, sizes, DOS times and
// CRCs for the listing and for checking what comes out); the arj program
// does all compression work: it extracts, deletes and adds. arj matches
// names with regard to case, so where it needs names it is handed the exact
// stored ones, and never where it would read them as something else: a
// name that begins with its list-file character ("!" by default) names a
// file of names, even after "--", and a first name that is an existing
// directory becomes the folder it works in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "archivers/archive_format.h"
#include "archivers/atomic_file.h"
#include "archivers/byte_file.h"
#include "archivers/child_process.h"
#include "archivers/name_match.h"
#include "archivers/scratch_dir.h"
#include "archivers/single_member.h"

namespace {

constexpr int fileTypeDirectory = 3;
constexpr unsigned flagGarbled = 0x01;

struct ArjArchive {
  std::vector<Member> members;
  std::vector<std::string> rawNames;  // exactly as stored, for arj itself
  uint64_t mainHeaderOffset = 0,
           mainHeaderLength = 0;  // with its extended headers
};

// Reads the basic header at pos: its bytes (without id, size and CRC) and the
// position after its extended headers. False at the end marker.
bool readHeader(const ByteFile& f, uint64_t& pos, std::string& header,
                bool& end, std::string& error) {
  std::string b;
  end = false;
  if (!f.readAt(pos, 4, b)) return error = "truncated archive", false;
  if (static_cast<unsigned char>(b[0]) != 0x60 ||
      static_cast<unsigned char>(b[1]) != 0xEA)
    return error = "bad header at offset " + std::to_string(pos), false;
  uint16_t size = le16(b, 2);
  if (size == 0) {
    end = true;
    return true;
  }
  if (size > 2600 || !f.readAt(pos + 4, size + 4u, b))
    return error = "truncated or bad header", false;
  header = b.substr(0, size);
  if (crc32Update(0, header.data(), header.size()) != le32(b, size))
    return error = "header CRC error at offset " + std::to_string(pos), false;
  pos += 4 + size + 4;
  for (;;) {  // extended headers: size, data, CRC; a zero size ends them
    if (!f.readAt(pos, 2, b)) return error = "truncated archive", false;
    uint16_t ext = le16(b, 0);
    pos += 2;
    if (ext == 0) break;
    pos += ext + 4u;
  }
  if (header.size() < 30 ||
      static_cast<unsigned char>(header[0]) > header.size())
    return error = "bad header", false;
  return true;
}

// The offset of the main header: at the start, or behind a self-extracting
// program, where the first id with a valid header CRC marks it.
bool findMainHeader(const ByteFile& f, uint64_t& pos) {
  uint64_t limit = std::min<uint64_t>(f.size, 512 * 1024);
  std::string chunk;
  if (!f.readAt(0, static_cast<std::size_t>(limit), chunk)) return false;
  for (std::size_t i = 0; i + 4 < chunk.size(); ++i) {
    if (static_cast<unsigned char>(chunk[i]) != 0x60 ||
        static_cast<unsigned char>(chunk[i + 1]) != 0xEA)
      continue;
    uint16_t size = le16(chunk, i + 2);
    std::string b;
    if (size == 0 || size > 2600 || !f.readAt(i + 4, size + 4u, b)) continue;
    if (crc32Update(0, b.data(), size) == le32(b, size)) {
      pos = i;
      return true;
    }
  }
  return false;
}

// Fills a, or, given visit, hands each member to it and keeps nothing.
bool parseArj(const std::string& path, ArjArchive& a, std::string& error,
              const MemberVisitor* visit = nullptr) {
  std::size_t count = 0;
  ByteFile f;
  if (!f.open(path, error)) return false;
  uint64_t pos = 0;
  if (!findMainHeader(f, pos))
    return error = path + " is not an ARJ archive", false;
  std::string h;
  bool end = false;
  a.mainHeaderOffset = pos;
  if (!readHeader(f, pos, h, end, error) || end)
    return error.empty() ? (error = "no main header", false) : false;
  a.mainHeaderLength = pos - a.mainHeaderOffset;
  for (;;) {
    uint64_t start = pos;
    if (!readHeader(f, pos, h, end, error)) return false;
    if (end) break;
    std::size_t first = static_cast<unsigned char>(h[0]);
    std::size_t nameEnd = h.find('\0', first);
    if (nameEnd == std::string::npos) return error = "bad header", false;
    Member m;
    std::string raw = h.substr(first, nameEnd - first);
    m.name = raw;
    for (char& c : m.name)
      if (c == '\\') c = '/';
    unsigned flags = static_cast<unsigned char>(h[4]);
    int method = static_cast<unsigned char>(h[5]);
    int type = static_cast<unsigned char>(h[6]);
    // ARJ for UNIX (host 2) and NeXT (host 8) store a Unix time, every
    // other host a DOS local time.
    int host = static_cast<unsigned char>(h[3]);
    m.stamp = host == 2 || host == 8 ? stampFromUnix(le32(h, 8))
                                     : stampFromDos(le32(h, 8));
    m.packedSize = le32(h, 12);
    m.size = le32(h, 16);
    m.crc = le32(h, 20);
    m.methodCode = method;
    m.method = type == fileTypeDirectory ? "dir" : "m" + std::to_string(method);
    m.encrypted = flags & flagGarbled;
    if (m.encrypted) m.method += "+G";
    m.isDirectory = type == fileTypeDirectory;
    if (m.isDirectory && !m.name.empty() && m.name.back() != '/') m.name += '/';
    if (pos > f.size || m.packedSize > f.size - pos)
      return error = "truncated archive (member data runs past the end)", false;
    pos += m.packedSize;
    m.index = count++;
    m.blockOffset = start;
    m.blockLength = pos - start;
    if (visit) {
      (*visit)(m);
    } else {
      a.members.push_back(m);
      a.rawNames.push_back(raw);
    }
  }
  return true;
}

bool arjRead(const std::string& archive, std::vector<Member>& members,
             std::string& error) {
  ArjArchive a;
  if (!parseArj(archive, a, error)) return false;
  members = std::move(a.members);
  return true;
}

bool arjEach(const std::string& archive, const MemberVisitor& visit,
             std::string& error) {
  ArjArchive a;
  return parseArj(archive, a, error, &visit);
}

// The switch that makes arj read none of the names as a list file: a list-file
// character that none of them begins with.
bool listCharSwitch(const std::vector<std::string>& names, std::string& sw) {
  for (char c : std::string_view("|^~{}<>`=;,")) {
    bool used = false;
    for (const std::string& n : names) used = used || (!n.empty() && n[0] == c);
    if (!used) {
      sw = std::string("-!") + c;
      return true;
    }
  }
  return false;
}

// The member's block with its header naming it plainly "MEMBER" (no path,
// CRC recomputed). arj keeps a stored path on extraction for DOS and Win32
// hosts, absolute and "../" ones included, and spins for ever on names that
// begin with "." or hold "..\\"; with this name it can do neither.
bool safelyNamedBlock(const ByteFile& f, const Member& m, std::string& block,
                      std::string& error) {
  uint64_t pos = m.blockOffset;
  std::string header;
  bool end = false;
  if (!readHeader(f, pos, header, end, error) || end)
    return error.empty() ? (error = "bad header", false) : false;
  std::size_t first = static_cast<unsigned char>(header[0]);
  std::size_t nameEnd = header.find('\0', first);
  if (nameEnd == std::string::npos) return error = "bad header", false;
  std::string renamed = header.substr(0, first);
  renamed[24] = renamed[25] = 0;  // where the name part starts in the path
  renamed += std::string("MEMBER\0", 7);
  renamed += header.substr(nameEnd + 1);  // the comment and its terminator
  // Behind the basic header: the extended headers and the packed data.
  uint64_t restStart = m.blockOffset + 4 + header.size() + 4;
  uint64_t blockEnd = m.blockOffset + m.blockLength;
  std::string rest;
  if (restStart > blockEnd ||
      !f.readAt(restStart, static_cast<std::size_t>(blockEnd - restStart),
                rest))
    return error = "cannot read the member", false;
  block = std::string("\x60\xEA", 2);
  putLe16(block, static_cast<uint16_t>(renamed.size()));
  block += renamed;
  putLe32(block, crc32Update(0, renamed.data(), renamed.size()));
  block += rest;
  return true;
}

// The most that packed bytes of an ARJ method can unpack to, whatever the
// header claims. Methods 1 to 3 code blocks of at most 65,536 symbols, each
// at most 256 bytes, and every block starts with its symbol count and code
// tables, at least 54 bits even when a table holds a single code that then
// takes no bits per symbol (40 are counted, to be safe). Method 4 has no
// tables: each symbol takes at least 2 bits and copies at most 258 bytes.
// Method 0 stores. Other methods are not bounded here.
uint64_t mostUnpacked(int method, uint64_t packed) {
  constexpr uint64_t limit = UINT64_MAX / 2;
  if (method == 0) return packed;
  if (method >= 1 && method <= 3) {
    uint64_t blocks = packed * 8 / 40 + 1;
    return blocks > limit / (65536 * 256) ? limit : blocks * 65536 * 256;
  }
  if (method == 4) return packed > limit / 1032 ? limit : packed * 1032 + 258;
  return limit;
}

// arj is given no name at all: it unpacks a one-member copy of the archive
// (the main header, the member's block and the end mark) into an empty
// folder, so neither a name it would misread nor its wildcards can make it
// unpack anything else, or anywhere else.
bool arjExtract(const std::string& archive, const std::vector<Member>& members,
                std::size_t which, int outFd, std::string& error) {
  ByteFile f;
  ArjArchive a;
  if (!f.open(archive, error) || !parseArj(archive, a, error)) return false;
  const Member& m = members[which];
  if (m.index >= a.members.size() ||
      a.members[m.index].blockOffset != m.blockOffset)
    return error = "the archive changed while it was read", false;
  if (m.encrypted) return error = m.name + " is password-protected", false;
  ScratchDir scratch;
  if (scratch.path.empty())
    return error = "cannot make a working folder", false;
  std::string mainHeader;
  if (!f.readAt(a.mainHeaderOffset,
                static_cast<std::size_t>(a.mainHeaderLength), mainHeader))
    return error = "cannot read the main header", false;
  std::string block;
  if (!safelyNamedBlock(f, a.members[m.index], block, error)) return false;
  std::string single = scratch.path + "/member.arj";
  if (!writeSingleMemberArchive(single, mainHeader + block, f, 0, 0,
                                std::string("\x60\xEA\0\0", 4), error))
    return false;
  // "e" drops the stored path, so the one file lands directly in the folder.
  if (!extractWithTool({"arj", "e", "-y", "-i", "{ARCHIVE}"}, scratch.path,
                       single, 1,
                       std::min(m.size, mostUnpacked(m.methodCode, m.packedSize)),
                       outFd, error))
    return false;
  FileSums sums;
  if (!sumFile(outFd, sums)) return error = std::strerror(errno), false;
  if (sums.size != m.size || sums.crc32 != m.crc)
    return error = "CRC error (damaged data)", false;
  return true;
}

uint64_t fileSizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// arj changes an archive in place; it works on the copy at newPath.
bool copyForArj(const std::string& archive, const std::string& newPath,
                std::string& error) {
  int fd = open(newPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return error = std::strerror(errno), false;
  bool ok = copyFileTo(archive, fd, error);
  if (close(fd) != 0) ok = false;
  return ok;
}

bool arjDelete(const std::string& archive, const std::vector<Member>& members,
               const std::vector<std::size_t>& which,
               const std::string& newPath, std::string& error) {
  ArjArchive a;
  if (!parseArj(archive, a, error)) return false;
  if (which.size() == a.members.size()) {
    // arj removes an archive it has emptied; the user asked for an empty
    // archive, which is the main header and the end mark.
    ByteFile f;
    std::string mainHeader;
    if (!f.open(archive, error) ||
        !f.readAt(a.mainHeaderOffset,
                  static_cast<std::size_t>(a.mainHeaderLength), mainHeader))
      return error.empty() ? (error = "cannot read the main header", false)
                           : false;
    mainHeader += std::string("\x60\xEA\0\0", 4);
    int fd = open(newPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool ok = fd >= 0 && writeAll(fd, mainHeader.data(), mainHeader.size());
    if (fd >= 0 && close(fd) != 0) ok = false;
    if (!ok)
      error =
          "cannot write the new archive: " + std::string(std::strerror(errno));
    return ok;
  }
  if (!copyForArj(archive, newPath, error)) return false;
  ScratchDir scratch;
  if (scratch.path.empty())
    return error = "cannot make a working folder", false;
  std::vector<std::string> names;
  for (std::size_t w : which) names.push_back(a.rawNames[members[w].index]);
  std::string listChar;
  if (!listCharSwitch(names, listChar))
    return error = "arj cannot be given these names", false;
  // The working folder is named as arj's folder, so that no name that is
  // also an existing directory can take that place; "-p" matches whole
  // stored paths (without it "a.txt" would take "sub/a.txt" along).
  // "-w" puts arj's own temporary archive in the scratch folder, where a
  // kill leaves it for the next run to remove, not beside the archive.
  std::vector<std::string> argv = {"arj",
                                   "d",
                                   "-y",
                                   "-i",
                                   "-p",
                                   "-w" + scratch.path + "/",
                                   listChar,
                                   "--",
                                   absolutePath(newPath),
                                   scratch.path + "/"};
  argv.insert(argv.end(), names.begin(), names.end());
  // arj copies the whole archive.
  ChildResult r = runChild(argv, scratch.path,
                           archiverTimeoutFor(fileSizeOf(archive)), -1,
                           scratch.path);
  if (!r.succeeded()) return error = describeFailure("arj", r), false;
  ArjArchive after;
  if (!parseArj(newPath, after, error)) return false;
  if (after.members.size() != members.size() - which.size())
    return error = "arj did not delete what was asked", false;
  return true;
}

bool arjUpdate(const std::string& archive, const std::vector<Member>& members,
               const std::size_t* replace, const std::string& storedName,
               const std::string& filePath, const std::string& newPath,
               std::string& error) {
  ArjArchive a;
  if (!parseArj(archive, a, error)) return false;
  std::string name = replace ? a.rawNames[members[*replace].index] : storedName;
  // arj stores the path it is given, relative to its working folder, so the
  // file is staged there under the stored name. A name that would leave the
  // folder cannot be staged.
  std::string rel = name;
  for (char& c : rel)
    if (c == '\\') c = '/';
  std::size_t s = 0;
  while (true) {
    std::size_t e = rel.find('/', s);
    std::string part =
        rel.substr(s, e == std::string::npos ? std::string::npos : e - s);
    if (part.empty() || part == "." || part == "..")
      return error = "cannot store a member named " + name, false;
    // arj loops for ever on a name part that begins with a dot.
    if (part[0] == '.')
      return error = "arj cannot store a member named " + name +
                     " (a name part begins with \".\")",
             false;
    if (e == std::string::npos) break;
    s = e + 1;
  }
  ScratchDir scratch;
  if (scratch.path.empty())
    return error = "cannot make a working folder", false;
  std::string staged = scratch.path + "/" + rel;
  for (std::size_t p = rel.find('/'); p != std::string::npos;
       p = rel.find('/', p + 1))
    mkdir((scratch.path + "/" + rel.substr(0, p)).c_str(), 0700);
  if (!stageCopy(filePath, staged, error)) return false;
  if (!copyForArj(archive, newPath, error)) return false;
  // "a" replaces a member of the same name whatever its date ("u" would
  // keep a newer one).
  std::string listChar;
  if (!listCharSwitch({rel}, listChar))
    return error = "arj cannot be given the name " + name, false;
  ChildResult r = runChild({"arj", "a", "-y", "-i", "-w" + scratch.path + "/",
                            listChar, "--", absolutePath(newPath), rel},
                           scratch.path,
                           archiverTimeoutFor(fileSizeOf(archive) +
                                              fileSizeOf(filePath)),
                           -1, scratch.path);
  if (!r.succeeded()) return error = describeFailure("arj", r), false;
  ArjArchive after;
  if (!parseArj(newPath, after, error)) return false;
  std::size_t expected = members.size() + (replace ? 0 : 1);
  if (after.members.size() != expected)
    return error = "arj did not store the file as asked", false;
  return true;
}

}  // namespace

const ArchiveFormat arjFormat = {
    "ARJ",      ListingStyle::Arj, arjRead,   arjEach,
    arjExtract, arjDelete,         arjUpdate, true};
