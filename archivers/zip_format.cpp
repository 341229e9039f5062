// ZIP archives and self-extracting ZIP programs. Listing and extracting go
// through the bridge's own directory reader where it takes the archive and
// the member, through libzip otherwise; deleting and updating go through
// libzip, except a delete from a plain archive, which copies the kept
// entries itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "archivers/archive_format.h"
#include "archivers/atomic_file.h"
#include "archivers/byte_file.h"
#include "archivers/loaded_library.h"
#include "archivers/scratch_dir.h"
#include "archivers/single_member.h"
#include "archivers/zip_directory.h"
#include "archivers/zip_format.h"

namespace {

// libzip is loaded when the bridge first needs it, not linked: it brings
// OpenSSL's libcrypto, whose loading alone took longer than listing or
// unpacking a plain archive with the bridge's own reader.
struct Libzip : LoadedLibrary {
  decltype(&::zip_close) close = nullptr;
  decltype(&::zip_delete) deleteEntry = nullptr;
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_error_fini) errorFini = nullptr;
  decltype(&::zip_error_init) errorInit = nullptr;
  decltype(&::zip_error_init_with_code) errorInitWithCode = nullptr;
  decltype(&::zip_error_set) errorSet = nullptr;
  decltype(&::zip_error_strerror) errorStrerror = nullptr;
  decltype(&::zip_error_to_data) errorToData = nullptr;
  decltype(&::zip_fclose) fclose = nullptr;
  decltype(&::zip_file_add) fileAdd = nullptr;
  decltype(&::zip_file_replace) fileReplace = nullptr;
  decltype(&::zip_file_strerror) fileStrerror = nullptr;
  decltype(&::zip_fopen_index) fopenIndex = nullptr;
  decltype(&::zip_fread) fread = nullptr;
  decltype(&::zip_get_num_entries) getNumEntries = nullptr;
  decltype(&::zip_open) open = nullptr;
  decltype(&::zip_open_from_source) openFromSource = nullptr;
  decltype(&::zip_source_file) sourceFile = nullptr;
  decltype(&::zip_source_file_create) sourceFileCreate = nullptr;
  decltype(&::zip_source_free) sourceFree = nullptr;
  decltype(&::zip_source_function_create) sourceFunctionCreate = nullptr;
  decltype(&::zip_source_make_command_bitmap) sourceMakeCommandBitmap = nullptr;
  decltype(&::zip_source_seek_compute_offset) sourceSeekComputeOffset = nullptr;
  decltype(&::zip_stat_index) statIndex = nullptr;
  decltype(&::zip_stat_init) statInit = nullptr;
  decltype(&::zip_strerror) strerror = nullptr;

  Libzip() {
    if (!load({"libzip.so.5", "libzip.so.4", "libzip.so"})) return;
    bool ok =
        take(close, "zip_close") && take(deleteEntry, "zip_delete") &&
        take(discard, "zip_discard") && take(errorFini, "zip_error_fini") &&
        take(errorInit, "zip_error_init") &&
        take(errorInitWithCode, "zip_error_init_with_code") &&
        take(errorSet, "zip_error_set") &&
        take(errorStrerror, "zip_error_strerror") &&
        take(errorToData, "zip_error_to_data") && take(fclose, "zip_fclose") &&
        take(fileAdd, "zip_file_add") &&
        take(fileReplace, "zip_file_replace") &&
        take(fileStrerror, "zip_file_strerror") &&
        take(fopenIndex, "zip_fopen_index") && take(fread, "zip_fread") &&
        take(getNumEntries, "zip_get_num_entries") && take(open, "zip_open") &&
        take(openFromSource, "zip_open_from_source") &&
        take(sourceFile, "zip_source_file") &&
        take(sourceFileCreate, "zip_source_file_create") &&
        take(sourceFree, "zip_source_free") &&
        take(sourceFunctionCreate, "zip_source_function_create") &&
        take(sourceMakeCommandBitmap, "zip_source_make_command_bitmap") &&
        take(sourceSeekComputeOffset, "zip_source_seek_compute_offset") &&
        take(statIndex, "zip_stat_index") && take(statInit, "zip_stat_init") &&
        take(strerror, "zip_strerror");
    if (!ok) drop();
  }
};

const Libzip* libzip() {
  static const Libzip lib;
  return lib.handle ? &lib : nullptr;
}

// libzip, once a caller has made sure it is there (every use of it starts
// from openForReading, which does).
const Libzip& lib() { return *libzip(); }

struct ZipCloser {
  void operator()(zip_t* za) const { lib().discard(za); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

std::string zipErrorText(int code) {
  zip_error_t e;
  lib().errorInitWithCode(&e, code);
  std::string text = lib().errorStrerror(&e);
  lib().errorFini(&e);
  return text;
}

uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// A self-extracting program whose ZIP offsets were not adjusted for the
// program in front of them still carries a consistent ZIP at its end. The
// end-of-central-directory record says how large the central directory is and
// where it would start without the program, so the difference to where it
// really lies is the size of the program. Zero when the file shows no such
// shift.
uint64_t unadjustedPrefix(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 22) return 0;
  std::streamoff tail = std::min<std::streamoff>(size, 22 + 65535);
  std::string buf(static_cast<std::size_t>(tail), '\0');
  in.seekg(size - tail);
  in.read(buf.data(), tail);
  if (!in) return 0;
  for (std::streamoff i = tail - 22; i >= 0; --i) {
    const auto* p = reinterpret_cast<const unsigned char*>(buf.data() + i);
    if (p[0] != 'P' || p[1] != 'K' || p[2] != 5 || p[3] != 6) continue;
    uint32_t commentLength = p[20] | (p[21] << 8);
    if (i + 22 + commentLength > tail) continue;
    uint32_t cdSize = le32(p + 12), cdOffset = le32(p + 16);
    if (cdOffset == 0xFFFFFFFF || cdSize == 0xFFFFFFFF) return 0;
    std::streamoff eocd = size - tail + i;
    std::streamoff shift = eocd - static_cast<std::streamoff>(cdSize) -
                           static_cast<std::streamoff>(cdOffset);
    return shift > 0 ? static_cast<uint64_t>(shift) : 0;
  }
  return 0;
}

// libzip refuses a whole archive as inconsistent when one name flagged as
// UTF-8 is not UTF-8 (a control byte, say), where other readers list it.
// The offsets of the flag bytes (central and local headers) to clear so
// that such names are read as what they are, DOS code-page names.
std::vector<uint64_t> falseUtf8Flags(const std::string& path) {
  std::vector<uint64_t> patches;
  ByteFile f;
  std::string error, tail;
  if (!f.open(path, error) || f.size < 22) return patches;
  uint64_t tailSize = std::min<uint64_t>(f.size, 22 + 65535);
  if (!f.readAt(f.size - tailSize, static_cast<std::size_t>(tailSize), tail))
    return patches;
  for (std::size_t i = tail.size() - 22 + 1; i-- > 0;) {
    if (tail.compare(i, 4, "PK\x05\x06") != 0) continue;
    uint64_t cdSize = ::le32(tail, i + 12), pos = ::le32(tail, i + 16);
    std::string cd;
    if (!f.readAt(pos, static_cast<std::size_t>(cdSize), cd)) return patches;
    for (std::size_t at = 0; at + 46 <= cd.size();) {
      if (cd.compare(at, 4, "PK\x01\x02") != 0) break;
      std::size_t nameLength = le16(cd, at + 28);
      std::size_t next =
          at + 46 + nameLength + le16(cd, at + 30) + le16(cd, at + 32);
      if (next > cd.size()) break;
      const std::string_view name =
          std::string_view(cd).substr(at + 46, nameLength);
      if ((le16(cd, at + 8) & 0x800) && !libzipSeesUtf8(name)) {
        patches.push_back(pos + at + 9);
        // The local header's flag only where one is there, before the
        // directory and under the same name: a damaged offset must never
        // make this flip a bit of anything else (a CRC, a member's data).
        const uint64_t local = ::le32(cd, at + 42);
        std::string head;
        if (local + 30 + nameLength <= pos &&
            f.readAt(local, 30 + nameLength, head) &&
            head.compare(0, 4, "PK\x03\x04") == 0 && (le16(head, 6) & 0x800) &&
            le16(head, 26) == nameLength &&
            std::string_view(head).substr(30) == name)
          patches.push_back(local + 7);
      }
      at = next;
    }
    break;
  }
  std::sort(patches.begin(), patches.end());
  return patches;
}

// A read-only libzip source over a file with those flag bytes cleared.
struct PatchedFile {
  ByteFile file;
  std::vector<uint64_t> clear;  // offsets whose 0x08 bit reads as 0
  uint64_t pos = 0;
  zip_error_t error;
};

zip_int64_t patchedRead(void* state, void* data, zip_uint64_t len,
                        zip_source_cmd_t cmd) {
  auto* p = static_cast<PatchedFile*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      p->pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      uint64_t n = p->pos >= p->file.size
                       ? 0
                       : std::min<uint64_t>(len, p->file.size - p->pos);
      std::string buf;
      if (n > 0 && !p->file.readAt(p->pos, static_cast<std::size_t>(n), buf)) {
        lib().errorSet(&p->error, ZIP_ER_READ, errno);
        return -1;
      }
      auto* out = static_cast<char*>(data);
      std::memcpy(out, buf.data(), static_cast<std::size_t>(n));
      for (auto it = std::lower_bound(p->clear.begin(), p->clear.end(), p->pos);
           it != p->clear.end() && *it < p->pos + n; ++it)
        out[*it - p->pos] = static_cast<char>(out[*it - p->pos] & ~0x08);
      p->pos += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      lib().statInit(st);
      st->size = p->file.size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return lib().errorToData(&p->error, data, len);
    case ZIP_SOURCE_FREE:
      lib().errorFini(&p->error);
      delete p;
      return 0;
    case ZIP_SOURCE_SEEK: {
      zip_int64_t to = lib().sourceSeekComputeOffset(p->pos, p->file.size, data,
                                                     len, &p->error);
      if (to < 0) return -1;
      p->pos = static_cast<uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(p->pos);
    case ZIP_SOURCE_SUPPORTS:
      return lib().sourceMakeCommandBitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
          ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
          ZIP_SOURCE_SUPPORTS, -1);
    default:
      lib().errorSet(&p->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

ZipPtr openPatched(const std::string& path,
                   const std::vector<uint64_t>& clear) {
  auto* p = new PatchedFile;
  lib().errorInit(&p->error);
  std::string error;
  if (!p->file.open(path, error)) {
    lib().errorFini(&p->error);
    delete p;
    return nullptr;
  }
  p->clear = clear;
  zip_error_t ze;
  lib().errorInit(&ze);
  zip_source_t* src = lib().sourceFunctionCreate(patchedRead, p, &ze);
  if (!src) {
    lib().errorFini(&p->error);
    delete p;
    lib().errorFini(&ze);
    return nullptr;
  }
  zip_t* za = lib().openFromSource(src, ZIP_RDONLY, &ze);
  lib().errorFini(&ze);
  if (!za) {
    lib().sourceFree(src);
    return nullptr;
  }
  return ZipPtr(za);
}

// Opens a ZIP for reading, also one behind an unadjusted program prefix
// (then seen through a window that starts after the prefix).
ZipPtr openForReading(const std::string& path, std::string& error,
                      uint64_t* prefix = nullptr) {
  if (prefix) *prefix = 0;
  if (!libzip()) {
    error = "cannot open " + path + ": libzip is not available";
    return nullptr;
  }
  int code = 0;
  zip_t* za = lib().open(path.c_str(), ZIP_RDONLY, &code);
  if (za) return ZipPtr(za);
  error = "cannot open " + path + ": " + zipErrorText(code);
  if (code == ZIP_ER_INCONS) {
    std::vector<uint64_t> clear = falseUtf8Flags(path);
    if (!clear.empty())
      if (ZipPtr patched = openPatched(path, clear)) {
        error.clear();
        return patched;
      }
  }
  if (code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_NOENT ||
      code == ZIP_ER_MEMORY)
    return nullptr;
  uint64_t shift = unadjustedPrefix(path);
  if (shift == 0) return nullptr;
  zip_error_t ze;
  lib().errorInit(&ze);
  zip_source_t* src = lib().sourceFileCreate(path.c_str(), shift, 0, &ze);
  if (!src) {
    lib().errorFini(&ze);
    return nullptr;
  }
  za = lib().openFromSource(src, ZIP_RDONLY, &ze);
  lib().errorFini(&ze);
  if (!za) {
    lib().sourceFree(src);
    return nullptr;
  }
  if (prefix) *prefix = shift;
  error.clear();
  return ZipPtr(za);
}

// libzip turns a member's DOS date and time into a Unix time with mktime in
// the local zone, and a time in the hour that a daylight-saving zone skips
// comes back an hour off when broken down again. DOS times are shown as
// stored, so the members are read under UTC, which has no such gaps: the
// conversion there is exact both ways.
class ZoneSetToUtc {
 public:
  ZoneSetToUtc() {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  ~ZoneSetToUtc() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ZoneSetToUtc(const ZoneSetToUtc&) = delete;
  ZoneSetToUtc& operator=(const ZoneSetToUtc&) = delete;

 private:
  std::optional<std::string> saved_;
};

// The archive as the last read opened it: an extraction right after the
// listing of members uses it instead of parsing the central directory
// again, as long as the file is still the same (same inode, size and time).
struct OpenedZip {
  std::string path;
  struct stat st {};
  ZipPtr za;
};
OpenedZip lastRead;

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
         a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A reader for path: the one kept from the last read when it still fits,
// else a new one owned by `owned`.
zip_t* readerFor(const std::string& path, ZipPtr& owned, std::string& error) {
  struct stat st;
  if (lastRead.za && lastRead.path == path && stat(path.c_str(), &st) == 0 &&
      sameFile(st, lastRead.st))
    return lastRead.za.get();
  owned = openForReading(path, error);
  return owned.get();
}

// The directory the bridge's own reader read last, kept while the file is
// the same: the listing reads the archive twice, and an extraction reads the
// member list before it unpacks.
// A file the reader declined is remembered as such, so that it is not read
// again before each libzip pass.
struct ReadDirectory {
  std::string path;
  struct stat st {};
  bool valid = false;
  bool taken = false;  // read by the reader (else left to libzip)
  ZipDirectory dir;
};
ReadDirectory lastDirectory;

const ZipDirectory* directoryFor(const std::string& path) {
  struct stat st;
  if (lastDirectory.valid && lastDirectory.path == path &&
      stat(path.c_str(), &st) == 0 && sameFile(st, lastDirectory.st))
    return lastDirectory.taken ? &lastDirectory.dir : nullptr;
  lastDirectory.valid = false;
  ByteFile f;
  std::string error;
  if (stat(path.c_str(), &st) != 0 || !f.open(path, error)) return nullptr;
  lastDirectory.taken = readZipDirectory(f, lastDirectory.dir);
  if (!lastDirectory.taken) lastDirectory.dir = ZipDirectory{};
  lastDirectory.path = path;
  lastDirectory.st = st;
  lastDirectory.valid = true;
  return lastDirectory.taken ? &lastDirectory.dir : nullptr;
}

}  // namespace

bool zipEachWithLibzip(const std::string& archive, const MemberVisitor& visit,
                       std::string& error) {
  ZoneSetToUtc utc;
  lastRead.za.reset();
  struct stat before;
  bool stable = stat(archive.c_str(), &before) == 0;
  ZipPtr za = openForReading(archive, error);
  if (!za) return false;
  zip_int64_t count = lib().getNumEntries(za.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (lib().statIndex(za.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0) {
      error = "cannot read member " + std::to_string(i + 1) + ": " +
              lib().strerror(za.get());
      return false;
    }
    Member m;
    m.name = st.name ? st.name : "";
    m.size = st.size;
    m.packedSize = st.comp_size;
    m.method = zipMethodName(st.comp_method);
    m.methodCode = st.comp_method;
    m.stamp = zipZeroDate(stampFromUnix(st.mtime));
    m.crc = st.crc;
    m.isDirectory = !m.name.empty() && m.name.back() == '/';
    m.encrypted = st.encryption_method != ZIP_EM_NONE;
    m.index = static_cast<std::size_t>(i);
    visit(m);
  }
  lastRead.path = archive;
  lastRead.st = before;
  if (stable) lastRead.za = std::move(za);
  return true;
}

namespace {

bool zipEach(const std::string& archive, const MemberVisitor& visit,
             std::string& error) {
  const ZipDirectory* dir = directoryFor(archive);
  if (!dir) return zipEachWithLibzip(archive, visit, error);
  for (std::size_t i = 0; i < dir->entries.size(); ++i)
    visit(zipMember(*dir, i));
  return true;
}

bool zipRead(const std::string& archive, std::vector<Member>& members,
             std::string& error) {
  if (const ZipDirectory* dir = directoryFor(archive)) {
    members.reserve(members.size() + dir->entries.size());
    for (std::size_t i = 0; i < dir->entries.size(); ++i)
      members.push_back(zipMember(*dir, i));
    return true;
  }
  return zipEachWithLibzip(
      archive, [&members](const Member& m) { members.push_back(m); }, error);
}

// The most that packed bytes of Shrink or Implode can unpack to, whatever
// the header claims. Shrink is LZW with codes of 9 bits or more in a table
// of 8,192. Implode spends at least 9 bits on a match (a flag bit, 6 bits
// of distance and two codes of a bit or more) of at most 321 bytes, and at
// least 2 bits on a literal, which makes one byte.
uint64_t mostUnpackedOld(int method, uint64_t packed) {
  if (method == 1)
    return mostFromLzwCodes(boundedProduct(packed, 8) / 9 + 1, 8192);
  if (method == 6)
    return boundedProduct(boundedProduct(packed, 8) / 9 + 1, 321);
  return unboundedSize;
}

// PKZIP 1.x's Shrink and Implode, which libzip does not read, go to unar: it
// gets a one-member copy of the member, renamed, with a directory of its
// own, and what it writes is checked against the member's size and CRC-32
// here. (Reduce, rarer still, unar does not read either; libzip gives its
// answer for it.)
bool extractOldMethod(const ByteFile& f, const ZipEntry& en, uint64_t dataAt,
                      const std::string& shownName, int outFd,
                      std::string& error) {
  const std::string name = "MEMBER";
  // unar reads a code's longest length ahead, and fails on a stream whose
  // last code ends within that much of its end (unzip takes it); zero bytes
  // after the data, counted in its packed size, give it that reach. The
  // decoders stop at the unpacked size, so they never use them.
  const std::string padding(8, '\0');
  const uint64_t packed = en.packedSize + padding.size();
  std::string fields;
  putLe16(fields, 20);  // version needed
  // Implode keeps its dictionary size and tree count in flag bits 1 and 2;
  // the sizes are stated here, never in a descriptor after the data.
  putLe16(fields, static_cast<uint16_t>(en.flags & 0x0006));
  putLe16(fields, en.method);
  putLe32(fields, en.dosDateTime);
  putLe32(fields, en.crc);
  putLe32(fields, static_cast<uint32_t>(packed));
  putLe32(fields, static_cast<uint32_t>(en.size));
  putLe16(fields, static_cast<uint16_t>(name.size()));
  putLe16(fields, 0);  // extra field length
  std::string head = "PK\x03\x04" + fields + name;
  std::string tail = padding + "PK\x01\x02";
  putLe16(tail, 20);  // made by
  tail += fields;
  tail += std::string(14, '\0');  // comment, disk, attributes, local offset
  tail += name;
  std::string end = "PK\x05\x06";
  putLe32(end, 0);  // this disk, the directory's disk
  putLe16(end, 1);
  putLe16(end, 1);
  putLe32(end, static_cast<uint32_t>(tail.size() - padding.size()));
  putLe32(end, static_cast<uint32_t>(head.size() + packed));
  putLe16(end, 0);  // comment length
  tail += end;

  ScratchDir scratch;
  if (scratch.path.empty())
    return error = "cannot make a working folder", false;
  std::string single = scratch.path + "/member.zip";
  if (!writeSingleMemberArchive(single, head, f, dataAt, en.packedSize, tail,
                                error) ||
      !extractWithTool({"unar", "-q", "-f", "-D", "-o", "{OUT}", "{ARCHIVE}"},
                       scratch.path, single, 3,
                       std::min<uint64_t>(
                           en.size, mostUnpackedOld(en.method, en.packedSize)),
                       outFd, error))
    return error = "cannot read " + shownName + ": " + error, false;
  FileSums sums;
  if (!sumFile(outFd, sums)) return error = std::strerror(errno), false;
  if (sums.size != en.size)
    return error = "cannot read " + shownName + ": wrong size", false;
  if (sums.crc32 != en.crc)
    return error = "cannot read " + shownName + ": CRC error", false;
  return true;
}

bool isOldMethod(int method) { return method == 1 || method == 6; }

bool zipExtract(const std::string& archive, const std::vector<Member>& members,
                std::size_t which, int outFd, std::string& error) {
  if (const ZipDirectory* dir = directoryFor(archive);
      dir && members[which].index < dir->entries.size()) {
    ByteFile f;
    if (!f.open(archive, error)) return false;
    const ZipEntry& en = dir->entries[members[which].index];
    uint64_t dataAt = 0;
    // (The copy's 32-bit size fields also hold the padding.)
    if (isOldMethod(en.method) && !(en.flags & 1) &&
        en.packedSize < 0xFFFFFF00 && en.size < 0xFFFFFFFF &&
        zipDataOffset(f, en, dataAt))
      return extractOldMethod(f, en, dataAt, members[which].name, outFd, error);
    switch (unpackZipEntry(f, *dir, members[which].index, outFd,
                           members[which].name, error)) {
      case ZipUnpack::Done:
        return true;
      case ZipUnpack::Failed:
        return false;
      case ZipUnpack::Declined:
        break;
    }
  }
  ZipPtr owned;
  zip_t* za = readerFor(archive, owned, error);
  if (!za) return false;
  const Member& m = members[which];
  zip_file_t* zf = lib().fopenIndex(za, m.index, 0);
  if (!zf) {
    error = "cannot read " + m.name + ": " + lib().strerror(za);
    return false;
  }
  char buf[65536];
  uint64_t total = 0;
  for (;;) {
    zip_int64_t n = lib().fread(zf, buf, sizeof buf);
    if (n < 0) {
      error = "cannot read " + m.name + ": " + lib().fileStrerror(zf);
      lib().fclose(zf);
      return false;
    }
    if (n == 0) break;
    // A lying size field must not fill the disk.
    if (total + static_cast<uint64_t>(n) > m.size) {
      error = "cannot read " + m.name + ": more data than the archive states";
      lib().fclose(zf);
      return false;
    }
    if (!writeAll(outFd, buf, static_cast<std::size_t>(n))) {
      error =
          std::string("cannot write ") + m.name + ": " + std::strerror(errno);
      lib().fclose(zf);
      return false;
    }
    total += static_cast<uint64_t>(n);
  }
  int rc = lib().fclose(zf);
  if (rc != 0 || total != m.size) {
    error = "cannot read " + m.name + ": " +
            (rc ? zipErrorText(rc) : std::string("wrong size"));
    return false;
  }
  return true;
}

// libzip edits an archive in place, so the edit is made on a copy at
// newPath; libzip's own rename then lands on that copy, never on the
// original.
ZipPtr openCopyForWriting(const std::string& archive,
                          const std::string& newPath, std::string& error) {
  uint64_t prefix = 0;
  {
    ZipPtr probe = openForReading(archive, error, &prefix);
    if (!probe) return nullptr;
  }
  // libzip writes a changed archive without whatever stood in front of the
  // first member, which for a self-extracting program is the program.
  std::ifstream in(archive, std::ios::binary);
  char head[4] = {};
  in.read(head, 4);
  bool startsWithZip =
      head[0] == 'P' && head[1] == 'K' &&
      ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
  if (prefix != 0 || !startsWithZip) {
    error = archive +
            " is a self-extracting program; it can be listed and extracted but "
            "not changed";
    return nullptr;
  }
  int fd = open(newPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot write " + newPath + ": " + std::strerror(errno);
    return nullptr;
  }
  bool copied = copyFileTo(archive, fd, error);
  if (close(fd) != 0 && copied) {
    error = "cannot write " + newPath + ": " + std::strerror(errno);
    copied = false;
  }
  if (!copied) return nullptr;
  // The copy is what libzip edits, so names falsely flagged as UTF-8 lose
  // the flag in it for good.
  std::vector<uint64_t> clear = falseUtf8Flags(newPath);
  if (!clear.empty()) {
    int cfd = open(newPath.c_str(), O_RDWR | O_CLOEXEC);
    bool ok = cfd >= 0;
    for (uint64_t at : clear) {
      unsigned char b = 0;
      ok = ok && pread(cfd, &b, 1, static_cast<off_t>(at)) == 1;
      b = static_cast<unsigned char>(b & ~0x08);
      ok = ok && pwrite(cfd, &b, 1, static_cast<off_t>(at)) == 1;
    }
    if (cfd >= 0 && close(cfd) != 0) ok = false;
    if (!ok) {
      error = "cannot write " + newPath + ": " + std::strerror(errno);
      return nullptr;
    }
  }
  int code = 0;
  zip_t* za = lib().open(newPath.c_str(), 0, &code);
  if (!za) {
    error = "cannot open " + archive + ": " + zipErrorText(code);
    return nullptr;
  }
  return ZipPtr(za);
}

// An archive without members: only the end-of-central-directory record.
bool writeEmptyZip(const std::string& newPath, std::string& error) {
  static const unsigned char record[22] = {'P', 'K', 5, 6};
  int fd = open(newPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  bool ok = fd >= 0 && writeAll(fd, record, sizeof record);
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (!ok) error = "cannot write " + newPath + ": " + std::strerror(errno);
  return ok;
}

bool closeEdited(ZipPtr& za, std::string& error) {
  if (lib().close(za.get()) != 0) {
    error = std::string("cannot write the new archive: ") +
            lib().strerror(za.get());
    return false;
  }
  za.release();
  return true;
}

// Deletes members of a plain archive by copying the kept entries' bytes in
// a few large pieces and their central directory records with the offsets
// moved: libzip's own rewrite seeks several times for every kept member.
// Plain means: no ZIP64 fields, no program in front, the entries back to
// back from offset 0 up to the central directory and the directory right
// before its end record. False with `plain` cleared for anything else,
// which goes the libzip way.
bool deleteFromPlainZip(const std::string& archive,
                        const std::vector<bool>& drop,
                        const std::string& newPath, bool& plain,
                        std::string& error) {
  plain = false;
  ByteFile f;
  std::string tail, cd;
  if (!f.open(archive, error) || f.size < 22) return false;
  uint64_t tailSize = std::min<uint64_t>(f.size, 22 + 65535);
  uint64_t tailStart = f.size - tailSize;
  if (!f.readAt(tailStart, static_cast<std::size_t>(tailSize), tail))
    return false;
  std::size_t e = std::string::npos;
  for (std::size_t i = tail.size() - 22 + 1; i-- > 0;)
    if (tail.compare(i, 4, "PK\x05\x06") == 0 &&
        i + 22 + le16(tail, i + 20) == tail.size()) {
      e = i;
      break;
    }
  if (e == std::string::npos) return false;
  std::size_t count = le16(tail, e + 10);
  uint64_t cdSize = ::le32(tail, e + 12), cdOffset = ::le32(tail, e + 16);
  if (le16(tail, e + 4) != 0 || le16(tail, e + 6) != 0 ||
      le16(tail, e + 8) != count || count != drop.size() || count == 0xFFFF ||
      cdOffset + cdSize != tailStart + e || !f.readAt(cdOffset, cdSize, cd))
    return false;
  struct Entry {
    std::size_t record, recordLength;
    uint64_t offset, end = 0, newOffset = 0;
  };
  std::vector<Entry> entries;
  for (std::size_t at = 0; entries.size() < count;) {
    if (at + 46 > cd.size() || cd.compare(at, 4, "PK\x01\x02") != 0)
      return false;
    std::size_t length =
        46 + le16(cd, at + 28) + le16(cd, at + 30) + le16(cd, at + 32);
    uint64_t offset = ::le32(cd, at + 42);
    if (at + length > cd.size() || offset == 0xFFFFFFFF ||
        ::le32(cd, at + 20) == 0xFFFFFFFF || ::le32(cd, at + 24) == 0xFFFFFFFF)
      return false;
    entries.push_back({at, length, offset});
    at += length;
  }
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries[a].offset < entries[b].offset;
  });
  std::string sig;
  for (std::size_t k = 0; k < count; ++k) {
    Entry& en = entries[order[k]];
    en.end = k + 1 < count ? entries[order[k + 1]].offset : cdOffset;
    if ((k == 0 && en.offset != 0) || en.end <= en.offset ||
        !f.readAt(en.offset, 4, sig) || sig != "PK\x03\x04")
      return false;
  }
  plain = true;
  int fd = open(newPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return error = std::strerror(errno), false;
  bool ok = true;
  uint64_t written = 0, runStart = 0, runEnd = 0;
  for (std::size_t k = 0; ok && k < count; ++k) {
    Entry& en = entries[order[k]];
    if (drop[order[k]]) continue;
    en.newOffset = written + (runEnd - runStart);
    if (en.offset != runEnd) {  // a gap: write out the run so far
      ok = f.copyTo(runStart, runEnd - runStart, fd);
      written += runEnd - runStart;
      runStart = en.offset;
      en.newOffset = written;
    }
    runEnd = en.end;
  }
  if (ok) ok = f.copyTo(runStart, runEnd - runStart, fd);
  written += runEnd - runStart;
  std::string out;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (drop[i]) continue;
    std::string record = cd.substr(entries[i].record, entries[i].recordLength);
    std::string offset;
    putLe32(offset, static_cast<uint32_t>(entries[i].newOffset));
    record.replace(42, 4, offset);
    out += record;
    ++kept;
  }
  std::string end = tail.substr(e);
  std::string numbers;
  putLe16(numbers, static_cast<uint16_t>(kept));
  putLe16(numbers, static_cast<uint16_t>(kept));
  putLe32(numbers, static_cast<uint32_t>(out.size()));
  putLe32(numbers, static_cast<uint32_t>(written));
  end.replace(8, 12, numbers);
  out += end;
  if (ok) ok = writeAll(fd, out.data(), out.size());
  if (close(fd) != 0) ok = false;
  if (!ok)
    error =
        "cannot write the new archive: " + std::string(std::strerror(errno));
  return ok;
}

bool zipDelete(const std::string& archive, const std::vector<Member>& members,
               const std::vector<std::size_t>& which,
               const std::string& newPath, std::string& error) {
  if (which.size() < members.size() && falseUtf8Flags(archive).empty()) {
    std::vector<bool> drop(members.size(), false);
    bool plain = false;
    for (std::size_t w : which)
      if (members[w].index < drop.size()) drop[members[w].index] = true;
    bool ok = deleteFromPlainZip(archive, drop, newPath, plain, error);
    if (plain) return ok;
    error.clear();
  }
  ZipPtr za = openCopyForWriting(archive, newPath, error);
  if (!za) return false;
  for (std::size_t w : which) {
    if (lib().deleteEntry(za.get(), members[w].index) != 0) {
      error =
          "cannot delete " + members[w].name + ": " + lib().strerror(za.get());
      return false;
    }
  }
  // libzip removes an archive that has no members left; an empty ZIP is
  // what the user asked for.
  if (which.size() == members.size()) {
    za.reset();
    return writeEmptyZip(newPath, error);
  }
  return closeEdited(za, error);
}

bool zipUpdate(const std::string& archive, const std::vector<Member>& members,
               const std::size_t* replace, const std::string& storedName,
               const std::string& filePath, const std::string& newPath,
               std::string& error) {
  struct stat st;
  if (stat(filePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "cannot read " + filePath;
    return false;
  }
  ZipPtr za = openCopyForWriting(archive, newPath, error);
  if (!za) return false;
  zip_source_t* src = lib().sourceFile(za.get(), filePath.c_str(), 0, -1);
  if (!src) {
    error = "cannot read " + filePath + ": " + lib().strerror(za.get());
    return false;
  }
  if (replace) {
    if (lib().fileReplace(za.get(), members[*replace].index, src, 0) != 0) {
      lib().sourceFree(src);
      error = "cannot replace " + members[*replace].name + ": " +
              lib().strerror(za.get());
      return false;
    }
  } else if (lib().fileAdd(za.get(), storedName.c_str(), src,
                           ZIP_FL_ENC_GUESS) < 0) {
    lib().sourceFree(src);
    error = "cannot add " + storedName + ": " + lib().strerror(za.get());
    return false;
  }
  return closeEdited(za, error);
}

}  // namespace

const ArchiveFormat zipFormat = {
    "ZIP",      ListingStyle::Zip, zipRead,   zipEach,
    zipExtract, zipDelete,         zipUpdate, true};
