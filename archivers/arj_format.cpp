// ARJ archives. The headers are read here (names, sizes, DOS times and
// CRCs for the listing and for checking what comes out); the arj program
// does all compression work: it extracts, deletes and adds. arj matches
// names with regard to case and treats a name after "--" literally, so it
// is always handed the exact stored name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive_format.h"
#include "atomic_file.h"
#include "byte_file.h"
#include "child_process.h"
#include "name_match.h"
#include "scratch_dir.h"

namespace {

constexpr int fileTypeDirectory = 3;
constexpr unsigned flagGarbled = 0x01;

struct ArjArchive {
  std::vector<Member> members;
  std::vector<std::string> rawNames;  // exactly as stored, for arj itself
};

// Reads the basic header at pos: its bytes (without id, size and CRC) and the
// position after its extended headers. False at the end marker.
bool readHeader(const ByteFile& f, uint64_t& pos, std::string& header, bool& end, std::string& error) {
  std::string b;
  end = false;
  if (!f.readAt(pos, 4, b)) return error = "truncated archive", false;
  if (static_cast<unsigned char>(b[0]) != 0x60 || static_cast<unsigned char>(b[1]) != 0xEA)
    return error = "bad header at offset " + std::to_string(pos), false;
  uint16_t size = le16(b, 2);
  if (size == 0) {
    end = true;
    return true;
  }
  if (size > 2600 || !f.readAt(pos + 4, size + 4u, b)) return error = "truncated or bad header", false;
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
  if (header.size() < 30 || static_cast<unsigned char>(header[0]) > header.size())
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
    if (static_cast<unsigned char>(chunk[i]) != 0x60 || static_cast<unsigned char>(chunk[i + 1]) != 0xEA) continue;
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

bool parseArj(const std::string& path, ArjArchive& a, std::string& error) {
  ByteFile f;
  if (!f.open(path, error)) return false;
  uint64_t pos = 0;
  if (!findMainHeader(f, pos)) return error = path + " is not an ARJ archive", false;
  std::string h;
  bool end = false;
  if (!readHeader(f, pos, h, end, error) || end) return error.empty() ? (error = "no main header", false) : false;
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
    m.stamp = host == 2 || host == 8 ? stampFromUnix(le32(h, 8)) : stampFromDos(le32(h, 8));
    m.packedSize = le32(h, 12);
    m.size = le32(h, 16);
    m.crc = le32(h, 20);
    m.methodCode = method;
    m.method = type == fileTypeDirectory ? "dir" : "m" + std::to_string(method);
    m.encrypted = flags & flagGarbled;
    if (m.encrypted) m.method += "+G";
    m.isDirectory = type == fileTypeDirectory;
    if (m.isDirectory && !m.name.empty() && m.name.back() != '/') m.name += '/';
    if (pos > f.size || m.packedSize > f.size - pos) return error = "truncated archive (member data runs past the end)", false;
    pos += m.packedSize;
    m.index = a.members.size();
    m.blockOffset = start;
    m.blockLength = pos - start;
    a.members.push_back(m);
    a.rawNames.push_back(raw);
  }
  return true;
}

bool arjRead(const std::string& archive, std::vector<Member>& members, std::string& error) {
  ArjArchive a;
  if (!parseArj(archive, a, error)) return false;
  members = a.members;
  return true;
}

bool arjExtract(const std::string& archive, const std::vector<Member>& members, std::size_t which, int outFd,
                std::string& error) {
  ArjArchive a;
  if (!parseArj(archive, a, error)) return false;
  const Member& m = members[which];
  if (m.encrypted) return error = m.name + " is password-protected", false;
  ScratchDir scratch;
  if (scratch.path.empty()) return error = "cannot make a working folder", false;
  // "e" drops the stored path, so the file lands directly in the folder.
  ChildResult r = runChild({"arj", "e", "-y", "-i", absolutePath(archive), "--", a.rawNames[m.index]}, scratch.path,
                           archiverTimeout());
  if (!r.succeeded()) return error = describeFailure("arj", r), false;
  std::string produced = lastComponent(a.rawNames[m.index]);
  if (!safeOutputName(produced)) return error = "not a file name", false;
  if (!copyExtracted(scratch.path + "/" + produced, outFd, error)) return false;
  FileSums sums;
  if (!sumFile(outFd, sums)) return error = std::strerror(errno), false;
  if (sums.size != m.size || sums.crc32 != m.crc) return error = "CRC error (damaged data)", false;
  return true;
}

// arj changes an archive in place; it works on the copy at newPath.
bool copyForArj(const std::string& archive, const std::string& newPath, std::string& error) {
  int fd = open(newPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return error = std::strerror(errno), false;
  bool ok = copyFileTo(archive, fd, error);
  if (close(fd) != 0) ok = false;
  return ok;
}

bool arjDelete(const std::string& archive, const std::vector<Member>& members, const std::vector<std::size_t>& which,
               const std::string& newPath, std::string& error) {
  ArjArchive a;
  if (!parseArj(archive, a, error) || !copyForArj(archive, newPath, error)) return false;
  ScratchDir scratch;
  if (scratch.path.empty()) return error = "cannot make a working folder", false;
  std::vector<std::string> argv = {"arj", "d", "-y", "-i", absolutePath(newPath), "--"};
  for (std::size_t w : which) argv.push_back(a.rawNames[members[w].index]);
  ChildResult r = runChild(argv, scratch.path, archiverTimeout());
  if (!r.succeeded()) return error = describeFailure("arj", r), false;
  ArjArchive after;
  if (!parseArj(newPath, after, error)) return false;
  if (after.members.size() != members.size() - which.size())
    return error = "arj did not delete what was asked", false;
  return true;
}

bool arjUpdate(const std::string& archive, const std::vector<Member>& members, const std::size_t* replace,
               const std::string& storedName, const std::string& filePath, const std::string& newPath,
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
    std::string part = rel.substr(s, e == std::string::npos ? std::string::npos : e - s);
    if (part.empty() || part == "." || part == "..") return error = "cannot store a member named " + name, false;
    if (e == std::string::npos) break;
    s = e + 1;
  }
  ScratchDir scratch;
  if (scratch.path.empty()) return error = "cannot make a working folder", false;
  std::string staged = scratch.path + "/" + rel;
  for (std::size_t p = rel.find('/'); p != std::string::npos; p = rel.find('/', p + 1))
    mkdir((scratch.path + "/" + rel.substr(0, p)).c_str(), 0700);
  int fd = open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && copyFileTo(filePath, fd, error);
  struct stat st;
  if (fd >= 0) {
    if (ok && stat(filePath.c_str(), &st) == 0) {
      struct timespec times[2] = {st.st_atim, st.st_mtim};
      futimens(fd, times);
    }
    close(fd);
  }
  if (!ok) return error.empty() ? (error = "cannot stage " + filePath, false) : false;
  if (!copyForArj(archive, newPath, error)) return false;
  // "a" replaces a member of the same name whatever its date ("u" would
  // keep a newer one).
  ChildResult r = runChild({"arj", "a", "-y", "-i", absolutePath(newPath), "--", rel}, scratch.path,
                           archiverTimeout());
  if (!r.succeeded()) return error = describeFailure("arj", r), false;
  ArjArchive after;
  if (!parseArj(newPath, after, error)) return false;
  std::size_t expected = members.size() + (replace ? 0 : 1);
  if (after.members.size() != expected) return error = "arj did not store the file as asked", false;
  return true;
}

}  // namespace

const ArchiveFormat arjFormat = {"ARJ", ListingStyle::Arj, arjRead, arjExtract, arjDelete, arjUpdate};
