#include "archivers/libarchive_format.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "archivers/atomic_file.h"
#include "archivers/byte_file.h"
#include "archivers/loaded_library.h"
#include "archivers/name_match.h"
#include "archivers/rar5_headers.h"

namespace {

// Loaded on first use like the other formats' libraries: linking it would
// bring its dozen libraries into every start of every bridge name.
struct Libarchive : LoadedLibrary {
#define KV_FN(name) decltype(&::name) name = nullptr
  KV_FN(archive_read_new);
  KV_FN(archive_read_support_format_tar);
  KV_FN(archive_read_support_format_cpio);
  KV_FN(archive_read_support_format_ar);
  KV_FN(archive_read_support_format_xar);
  KV_FN(archive_read_support_format_7zip);
  KV_FN(archive_read_support_format_cab);
  KV_FN(archive_read_support_format_rar);
  KV_FN(archive_read_support_format_rar5);
  KV_FN(archive_read_support_format_iso9660);
  KV_FN(archive_read_support_filter_gzip);
  KV_FN(archive_read_support_filter_bzip2);
  KV_FN(archive_read_support_filter_xz);
  KV_FN(archive_read_support_filter_lzma);
  KV_FN(archive_read_support_filter_lzip);
  KV_FN(archive_read_support_filter_zstd);
  KV_FN(archive_read_support_filter_lz4);
  KV_FN(archive_read_support_filter_compress);
  KV_FN(archive_read_support_filter_rpm);
  KV_FN(archive_read_open_filename);
  KV_FN(archive_read_next_header);
  KV_FN(archive_read_data_block);
  KV_FN(archive_read_free);
  KV_FN(archive_error_string);
  KV_FN(archive_errno);
  KV_FN(archive_format);
  KV_FN(archive_filter_count);
  KV_FN(archive_filter_code);
  KV_FN(archive_write_new);
  KV_FN(archive_write_set_format);
  KV_FN(archive_write_set_format_ar_svr4);
  KV_FN(archive_write_set_format_ar_bsd);
  KV_FN(archive_write_add_filter);
  KV_FN(archive_write_set_options);
  KV_FN(archive_write_open_fd);
  KV_FN(archive_write_header);
  KV_FN(archive_write_data);
  KV_FN(archive_write_close);
  KV_FN(archive_write_free);
  KV_FN(archive_entry_new);
  KV_FN(archive_entry_free);
  KV_FN(archive_entry_pathname);
  KV_FN(archive_entry_pathname_utf8);
  KV_FN(archive_entry_copy_pathname);
  KV_FN(archive_entry_size);
  KV_FN(archive_entry_size_is_set);
  KV_FN(archive_entry_set_size);
  KV_FN(archive_entry_mtime);
  KV_FN(archive_entry_set_mtime);
  KV_FN(archive_entry_filetype);
  KV_FN(archive_entry_set_filetype);
  KV_FN(archive_entry_set_perm);
  KV_FN(archive_entry_symlink);
  KV_FN(archive_entry_hardlink);
  KV_FN(archive_entry_is_encrypted);
#undef KV_FN

  Libarchive() {
    if (!load({"libarchive.so.13", "libarchive.so"})) return;
#define KV_TAKE(name) take(name, #name)
    bool ok =
        KV_TAKE(archive_read_new) && KV_TAKE(archive_read_support_format_tar) &&
        KV_TAKE(archive_read_support_format_cpio) &&
        KV_TAKE(archive_read_support_format_ar) &&
        KV_TAKE(archive_read_support_format_xar) &&
        KV_TAKE(archive_read_support_format_7zip) &&
        KV_TAKE(archive_read_support_format_cab) &&
        KV_TAKE(archive_read_support_format_rar) &&
        KV_TAKE(archive_read_support_format_rar5) &&
        KV_TAKE(archive_read_support_format_iso9660) &&
        KV_TAKE(archive_read_support_filter_gzip) &&
        KV_TAKE(archive_read_support_filter_bzip2) &&
        KV_TAKE(archive_read_support_filter_xz) &&
        KV_TAKE(archive_read_support_filter_lzma) &&
        KV_TAKE(archive_read_support_filter_lzip) &&
        KV_TAKE(archive_read_support_filter_zstd) &&
        KV_TAKE(archive_read_support_filter_lz4) &&
        KV_TAKE(archive_read_support_filter_compress) &&
        KV_TAKE(archive_read_support_filter_rpm) &&
        KV_TAKE(archive_read_open_filename) &&
        KV_TAKE(archive_read_next_header) && KV_TAKE(archive_read_data_block) &&
        KV_TAKE(archive_read_free) && KV_TAKE(archive_error_string) &&
        KV_TAKE(archive_errno) && KV_TAKE(archive_format) &&
        KV_TAKE(archive_filter_count) && KV_TAKE(archive_filter_code) &&
        KV_TAKE(archive_write_new) && KV_TAKE(archive_write_set_format) &&
        KV_TAKE(archive_write_set_format_ar_svr4) &&
        KV_TAKE(archive_write_set_format_ar_bsd) &&
        KV_TAKE(archive_write_add_filter) &&
        KV_TAKE(archive_write_set_options) && KV_TAKE(archive_write_open_fd) &&
        KV_TAKE(archive_write_header) && KV_TAKE(archive_write_data) &&
        KV_TAKE(archive_write_close) && KV_TAKE(archive_write_free) &&
        KV_TAKE(archive_entry_new) && KV_TAKE(archive_entry_free) &&
        KV_TAKE(archive_entry_pathname) &&
        KV_TAKE(archive_entry_pathname_utf8) &&
        KV_TAKE(archive_entry_copy_pathname) && KV_TAKE(archive_entry_size) &&
        KV_TAKE(archive_entry_size_is_set) && KV_TAKE(archive_entry_set_size) &&
        KV_TAKE(archive_entry_mtime) && KV_TAKE(archive_entry_set_mtime) &&
        KV_TAKE(archive_entry_filetype) &&
        KV_TAKE(archive_entry_set_filetype) &&
        KV_TAKE(archive_entry_set_perm) && KV_TAKE(archive_entry_symlink) &&
        KV_TAKE(archive_entry_hardlink) && KV_TAKE(archive_entry_is_encrypted);
#undef KV_TAKE
    if (!ok) drop();
  }
};

const Libarchive* library() {
  static const Libarchive lib;
  return lib.handle ? &lib : nullptr;
}

std::string errnoText() { return std::strerror(errno); }

// An archive opened for reading with exactly the formats and filters this
// archiver stands for. Not "all": that would take in mtree, whose entries
// name files on this machine that reading "a member" would copy out.
class Reader {
 public:
  explicit Reader(const Libarchive& la) : la_(la) {}
  ~Reader() {
    if (a_) la_.archive_read_free(a_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool open(const std::string& path, std::string& error) {
    a_ = la_.archive_read_new();
    if (!a_) return error = "out of memory", false;
    for (auto support : {la_.archive_read_support_format_tar,
                         la_.archive_read_support_format_cpio,
                         la_.archive_read_support_format_ar,
                         la_.archive_read_support_format_xar,
                         la_.archive_read_support_format_7zip,
                         la_.archive_read_support_format_cab,
                         la_.archive_read_support_format_rar,
                         la_.archive_read_support_format_rar5,
                         la_.archive_read_support_format_iso9660,
                         la_.archive_read_support_filter_gzip,
                         la_.archive_read_support_filter_bzip2,
                         la_.archive_read_support_filter_xz,
                         la_.archive_read_support_filter_lzma,
                         la_.archive_read_support_filter_lzip,
                         la_.archive_read_support_filter_zstd,
                         la_.archive_read_support_filter_lz4,
                         la_.archive_read_support_filter_compress,
                         la_.archive_read_support_filter_rpm})
      // A filter missing its library falls back to the external program
      // (ARCHIVE_WARN); only a failure counts.
      if (support(a_) < ARCHIVE_WARN) return fail(error);
    // Reads of 64 KiB: the default 10 KiB blocks cost a system call each,
    // and larger ones gain nothing once the decompressor is the cost.
    if (la_.archive_read_open_filename(a_, path.c_str(), 1 << 16) != ARCHIVE_OK)
      return fail(error);
    return true;
  }

  // The next entry: 1, 0 at the end, -1 on damage (error set).
  int next(struct archive_entry*& entry, std::string& error) {
    int r = la_.archive_read_next_header(a_, &entry);
    if (r == ARCHIVE_EOF) return 0;
    if (r < ARCHIVE_WARN) return fail(error), -1;
    return 1;
  }

  // Each block of the current entry's data, with its offset (sparse files
  // leave gaps); false on damage.
  template <typename F>
  bool eachBlock(F f, std::string& error) {
    for (;;) {
      const void* buf;
      size_t n;
      la_int64_t offset;
      int r = la_.archive_read_data_block(a_, &buf, &n, &offset);
      if (r == ARCHIVE_EOF) return true;
      if (r < ARCHIVE_WARN) return fail(error);
      if (!f(static_cast<const char*>(buf), n, static_cast<uint64_t>(offset)))
        return false;
    }
  }

  bool fail(std::string& error) const {
    const char* e = la_.archive_error_string(a_);
    error = e ? e : "damaged archive";
    return false;
  }

  struct archive* get() const {
    return a_;
  }

 private:
  const Libarchive& la_;
  struct archive* a_ = nullptr;
};

std::string pathOf(const Libarchive& la, struct archive_entry* e) {
  const char* p = la.archive_entry_pathname(e);
  if (!p) p = la.archive_entry_pathname_utf8(e);
  return p ? p : "?";
}

bool isLink(const Libarchive& la, struct archive_entry* e) {
  if (la.archive_entry_filetype(e) == AE_IFLNK) return true;
  // A hard link without data of its own (tar's kind); cpio keeps the data
  // with one of the names, which then extracts as a file.
  return la.archive_entry_hardlink(e) &&
         (!la.archive_entry_size_is_set(e) || la.archive_entry_size(e) == 0);
}

std::string linkTarget(const Libarchive& la, struct archive_entry* e) {
  const char* t = la.archive_entry_symlink(e);
  if (!t) t = la.archive_entry_hardlink(e);
  return t ? t : "";
}

// The name of the compression around the archive, "" for none, and how
// many such layers there are.
struct Layers {
  int filter = ARCHIVE_FILTER_NONE;
  int count = 0;
};
Layers layersOf(const Libarchive& la, struct archive* a) {
  Layers l;
  for (int i = 0; i < la.archive_filter_count(a); ++i) {
    int code = la.archive_filter_code(a, i);
    if (code == ARCHIVE_FILTER_NONE) continue;
    l.filter = code;
    ++l.count;
  }
  return l;
}

const char* methodOf(const Libarchive& la, struct archive* a) {
  switch (layersOf(la, a).filter) {
    case ARCHIVE_FILTER_GZIP:
      return "gzip";
    case ARCHIVE_FILTER_BZIP2:
      return "bzip2";
    case ARCHIVE_FILTER_XZ:
      return "xz";
    case ARCHIVE_FILTER_LZMA:
      return "lzma";
    case ARCHIVE_FILTER_LZIP:
      return "lzip";
    case ARCHIVE_FILTER_ZSTD:
      return "zstd";
    case ARCHIVE_FILTER_LZ4:
      return "lz4";
    case ARCHIVE_FILTER_COMPRESS:
      return "LZW";
    default:
      break;
  }
  switch (la.archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_7ZIP:
      return "7z";
    case ARCHIVE_FORMAT_RAR:
    case ARCHIVE_FORMAT_RAR_V5:
      return "RAR";
    case ARCHIVE_FORMAT_CAB:
      return "CAB";
    case ARCHIVE_FORMAT_XAR:
      return "xar";
    default:
      return "Stored";
  }
}

Member memberOf(const Libarchive& la, struct archive* a,
                struct archive_entry* e, std::size_t index) {
  Member m;
  m.name = pathOf(la, e);
  m.index = index;
  m.isDirectory = la.archive_entry_filetype(e) == AE_IFDIR;
  if (m.isDirectory && (m.name.empty() || m.name.back() != '/')) m.name += '/';
  // A folder's size is that of its records (ISO 9660), not of any data.
  m.size = !m.isDirectory && la.archive_entry_size_is_set(e) &&
                   la.archive_entry_size(e) > 0
               ? static_cast<uint64_t>(la.archive_entry_size(e))
               : 0;
  // The formats give no member's compressed size; the listing shows it
  // unpacked.
  m.packedSize = m.size;
  m.method = methodOf(la, a);
  m.stamp = stampFromUnix(la.archive_entry_mtime(e));
  m.encrypted = la.archive_entry_is_encrypted(e) != 0;
  return m;
}

// A private unnamed file for the listing while it is made: a damaged
// archive then gives its error alone, as the other archivers' listings do,
// without a second pass over a stream that may take seconds to unpack.
class Spool {
 public:
  ~Spool() {
    if (fd_ >= 0) close(fd_);
  }
  bool open() {
    const char* dir = std::getenv("TMPDIR");
    std::string d = dir && *dir ? dir : "/tmp";
    fd_ = ::open(d.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      std::string name = d + "/libarc-listing.XXXXXX";
      fd_ = mkostemp(name.data(), O_CLOEXEC);
      if (fd_ >= 0) unlink(name.c_str());
    }
    return fd_ >= 0;
  }
  bool write(std::string_view text) {
    ok_ = ok_ && writeAll(fd_, text.data(), text.size());
    return ok_;
  }
  bool replay(const ListingWriter::Sink& sink) {
    if (!ok_ || lseek(fd_, 0, SEEK_SET) != 0) return false;
    std::vector<char> buf(1 << 16);
    for (;;) {
      ssize_t n = read(fd_, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      sink(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    }
  }

 private:
  int fd_ = -1;
  bool ok_ = true;
};

int list(const Libarchive& la, const BridgeCommand& cmd, std::string& out,
         const ListingWriter::Sink& sink) {
  Spool spool;
  if (!spool.open()) {
    out += "Cannot make a temporary file: " + errnoText() + "\n";
    return 1;
  }
  ListingWriter writer(ListingStyle::Multi, cmd.archive,
                       [&spool](std::string_view t) { spool.write(t); });
  Reader r(la);
  std::string error;
  bool ok = r.open(cmd.archive, error);
  struct archive_entry* e;
  std::size_t index = 0;
  int got = 0;
  while (ok && (got = r.next(e, error)) == 1) {
    Member m = memberOf(la, r.get(), e, index++);
    // An ISO image's root folder is no member anybody stored.
    if (m.name == "./" && (la.archive_format(r.get()) &
                           ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ISO9660)
      continue;
    writer.add(m);
  }
  if (!ok || got < 0) {
    out += "Cannot read the archive " + cmd.archive + ": " + error + "\n";
    return 1;
  }
  writer.finish();
  if (!spool.replay(sink)) {
    out += "Cannot write the listing: " + errnoText() + "\n";
    return 1;
  }
  return 0;
}

// Which members a name given on the command line stands for, found as the
// archive streams past, with the order of preference of matchMembers: the
// stored name exactly, then its listed form, then either without regard to
// case, then the last component likewise. Only the matches are kept.
class StreamMatch {
 public:
  explicit StreamMatch(std::string_view query)
      : query_(query), decoded_(storedNameOf(query)) {}

  // The best rank (0 best, 8 none) a name reaches.
  int rank(const std::string& name) const {
    if (query_.empty()) return 8;
    std::string last;
    for (int pass = 0; pass < 8; ++pass) {
      const bool whole = pass < 4, exact = pass % 4 < 2;
      const std::string_view wanted = pass % 2 == 0 ? decoded_ : query_;
      if (pass % 2 == 1 && wanted == decoded_) continue;
      if (!whole && last.empty()) last = lastComponent(name);
      std::string_view n = whole ? std::string_view(name) : last;
      if (exact ? n == wanted : equalsIgnoringCase(n, wanted)) return pass;
    }
    return 8;
  }
  void see(const Member& m) {
    int p = rank(m.name);
    if (p < 8) found_[p].push_back({m.index, m.isDirectory, m.name});
  }
  struct Found {
    std::size_t index;
    bool directory;
    std::string name;
  };
  // The members of the best rank that any reached.
  std::vector<Found> best() const {
    for (const auto& f : found_)
      if (!f.empty()) return f;
    return {};
  }

 private:
  std::string query_, decoded_;
  std::vector<Found> found_[8];
};

// A member with data of its own: a file, or one whose mode gives no type
// (ar as binutils writes it deterministically).
bool carriesData(const Libarchive& la, struct archive_entry* e) {
  const auto type = la.archive_entry_filetype(e);
  return type == AE_IFREG || type == 0;
}

enum class Kind { File, Link, Other };

Kind kindOf(const Libarchive& la, struct archive_entry* e) {
  if (isLink(la, e)) return Kind::Link;
  return carriesData(la, e) ? Kind::File : Kind::Other;
}

// Whether the current entry is encrypted; the text that says so in error.
// libarchive (3.6) does not see RAR 5's encryption record and would hand out
// such a member's bytes as they are, so RAR 5 headers are read here.
bool refuseEncrypted(const Libarchive& la, Reader& r, struct archive_entry* e,
                     const std::string& archive, std::string& error) {
  const std::string name = pathOf(la, e);
  const bool encrypted = la.archive_entry_is_encrypted(e) ||
                         ((la.archive_format(r.get()) &
                           ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAR_V5 &&
                          rar5EncryptedNames(archive).count(name) != 0);
  if (encrypted)
    error =
        listedName(name) + " is encrypted, and this archiver takes no password";
  return encrypted;
}

// Writes the current entry's contents to fd: a file's data (at most the
// size its header states, holes left unwritten), or for a link a short text
// naming its target. Links are never made as links.
bool writeEntry(const Libarchive& la, Reader& r, struct archive_entry* e,
                const std::string& archive, int fd, std::string& error) {
  if (refuseEncrypted(la, r, e, archive, error)) return false;
  if (kindOf(la, e) == Kind::Link) {
    std::string text = linkTarget(la, e) + "\n";
    if (!writeAll(fd, text.data(), text.size()))
      return error = errnoText(), false;
    return true;
  }
  const bool sized = la.archive_entry_size_is_set(e);
  const uint64_t stated =
      sized ? static_cast<uint64_t>(la.archive_entry_size(e)) : 0;
  uint64_t end = 0;
  bool ok = r.eachBlock(
      [&](const char* buf, std::size_t n, uint64_t offset) {
        if (sized && (offset > stated || n > stated - offset)) {
          error =
              listedName(pathOf(la, e)) + " holds more than its header says";
          return false;
        }
        for (std::size_t done = 0; done < n;) {
          ssize_t w = pwrite(fd, buf + done, n - done,
                             static_cast<off_t>(offset + done));
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) {
            error = errnoText();
            return false;
          }
          done += static_cast<std::size_t>(w);
        }
        end = std::max(end, offset + n);
        return true;
      },
      error);
  if (!ok) return false;
  // A sparse file's last hole.
  if (sized && end < stated && ftruncate(fd, static_cast<off_t>(stated)) != 0)
    return error = errnoText(), false;
  return true;
}

void setFileTime(int fd, int64_t t) {
  struct timespec times[2] = {{static_cast<time_t>(t), 0},
                              {static_cast<time_t>(t), 0}};
  futimens(fd, times);
}

enum class Outcome { Done, Failed, NotMet };

// Extracts the member at index (or, without one, the first file whose
// stored name is exactly the query, noting every other match on the way)
// into the target folder.
Outcome extractOne(const Libarchive& la, const BridgeCommand& cmd,
                   std::optional<std::size_t> index, StreamMatch* match,
                   std::string& out) {
  Reader r(la);
  std::string error;
  if (!r.open(cmd.archive, error)) {
    out += "Cannot read the archive " + cmd.archive + ": " + error + "\n";
    return Outcome::Failed;
  }
  struct archive_entry* e;
  int got;
  for (std::size_t i = 0; (got = r.next(e, error)) == 1; ++i) {
    Member m = memberOf(la, r.get(), e, i);
    if (index) {
      if (i != *index) continue;
    } else {
      match->see(m);
      if (m.isDirectory || match->rank(m.name) != 0) continue;
    }
    if (kindOf(la, e) == Kind::Other) {
      out += "Refusing to extract " + listedName(m.name) +
             ": not a file (a device, FIFO or socket)\n";
      return Outcome::Failed;
    }
    std::optional<std::string> name = safeOutputName(m.name);
    if (!name) {
      out +=
          "Refusing to extract " + listedName(m.name) + ": not a file name\n";
      return Outcome::Failed;
    }
    std::string target =
        (cmd.targetDir == "/" ? std::string() : cmd.targetDir) + "/" + *name;
    TempFile temp;
    if (!createTempBeside(target, temp, error)) {
      out += error + "\n";
      return Outcome::Failed;
    }
    if (!writeEntry(la, r, e, cmd.archive, temp.fd, error)) {
      discardTemp(temp);
      out += "Cannot extract " + listedName(m.name) + ": " + error + "\n";
      return Outcome::Failed;
    }
    setFileTime(temp.fd, la.archive_entry_mtime(e));
    if (!commitTemp(temp, target, defaultFileMode(), error, false)) {
      out += error + "\n";
      return Outcome::Failed;
    }
    out += "Extracted " + listedName(m.name) + " to " + target + "\n";
    return Outcome::Done;
  }
  if (got < 0) {
    out += "Cannot read the archive " + cmd.archive + ": " + error + "\n";
    return Outcome::Failed;
  }
  return Outcome::NotMet;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int extract(const Libarchive& la, const BridgeCommand& cmd, std::string& out) {
  if (!isArchiveFile(cmd.archive, out)) return 1;
  if (!isDirectory(cmd.targetDir)) {
    out += "No directory " + cmd.targetDir + "\n";
    return 1;
  }
  // The viewer passes the stored name, which one pass finds; any other
  // match is known only at the end, and a second pass takes it out.
  StreamMatch match(cmd.member);
  Outcome o = extractOne(la, cmd, std::nullopt, &match, out);
  if (o != Outcome::NotMet) return o == Outcome::Done ? 0 : 1;
  for (const StreamMatch::Found& f : match.best())
    if (!f.directory)
      return extractOne(la, cmd, f.index, nullptr, out) == Outcome::Done ? 0
                                                                         : 1;
  out += "No member " + cmd.member + " in " + cmd.archive + "\n";
  return 1;
}

// How an archive of the format just read is written again, when it can be
// written faithfully: its format and its one compression layer.
struct WriteSpec {
  int format = 0;
  int filter = ARCHIVE_FILTER_NONE;
  const char* options = nullptr;
};

std::optional<WriteSpec> writeSpecOf(const Libarchive& la, struct archive* a) {
  Layers layers = layersOf(la, a);
  if (layers.count > 1) return std::nullopt;
  switch (layers.filter) {
    case ARCHIVE_FILTER_NONE:
    case ARCHIVE_FILTER_GZIP:
    case ARCHIVE_FILTER_BZIP2:
    case ARCHIVE_FILTER_XZ:
    case ARCHIVE_FILTER_LZMA:
    case ARCHIVE_FILTER_LZIP:
    case ARCHIVE_FILTER_ZSTD:
    case ARCHIVE_FILTER_LZ4:
    case ARCHIVE_FILTER_COMPRESS:
      break;
    default:  // rpm's wrapper among them
      return std::nullopt;
  }
  WriteSpec s;
  s.filter = layers.filter;
  const int f = la.archive_format(a);
  switch (f) {
    case ARCHIVE_FORMAT_TAR_USTAR:
    case ARCHIVE_FORMAT_TAR_PAX_INTERCHANGE:
    case ARCHIVE_FORMAT_TAR_PAX_RESTRICTED:
    case ARCHIVE_FORMAT_TAR_GNUTAR:
    case ARCHIVE_FORMAT_CPIO_POSIX:
    case ARCHIVE_FORMAT_CPIO_SVR4_NOCRC:
    case ARCHIVE_FORMAT_XAR:
      s.format = f;
      return s;
    case ARCHIVE_FORMAT_TAR:  // old tar: restricted pax writes it plainly
      s.format = ARCHIVE_FORMAT_TAR_PAX_RESTRICTED;
      return s;
    case ARCHIVE_FORMAT_AR:
    case ARCHIVE_FORMAT_AR_GNU:
      s.format = ARCHIVE_FORMAT_AR_GNU;
      return s;
    case ARCHIVE_FORMAT_AR_BSD:
      s.format = ARCHIVE_FORMAT_AR_BSD;
      return s;
    case ARCHIVE_FORMAT_7ZIP:
      if (s.filter != ARCHIVE_FILTER_NONE) return std::nullopt;
      s.format = f;
      s.options = "7zip:compression=lzma2";  // what 7-Zip itself uses
      return s;
    default:  // RAR, CAB, ISO 9660, cpio with CRCs or binary headers
      return std::nullopt;
  }
}

// A digest of the members written, compared with the same of the archive
// read back; it keeps memory flat whatever the member count. It ignores
// their order, which a writer may change (7z puts folders last).
struct Digest {
  uint64_t sum = 0, count = 0;
  static uint64_t hash(uint64_t h, const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ULL;
    return h;
  }
  void member(const std::string& name, uint64_t size, int type, uint32_t crc,
              const std::string& link = {}) {
    uint64_t h = hash(1469598103934665603ULL, name.data(), name.size() + 1);
    h = hash(h, link.data(), link.size());
    h = hash(h, &size, sizeof size);
    h = hash(h, &type, sizeof type);
    h = hash(h, &crc, sizeof crc);
    sum += h;
    ++count;
  }
  // An entry as read: a link's size is that of its target text in some
  // formats (cpio) and 0 in others, so the target itself counts instead.
  void entry(const Libarchive& la, struct archive_entry* e, uint32_t crc) {
    int type = static_cast<int>(la.archive_entry_filetype(e));
    if (type == 0) type = AE_IFREG;
    const bool sized = type != AE_IFLNK && la.archive_entry_size_is_set(e);
    const char* hard = la.archive_entry_hardlink(e);
    member(pathOf(la, e),
           sized ? static_cast<uint64_t>(la.archive_entry_size(e)) : 0, type,
           crc, linkTarget(la, e) + (hard ? "\x01" : ""));
  }
  bool operator==(const Digest& o) const {
    return sum == o.sum && count == o.count;
  }
};

class Writer {
 public:
  explicit Writer(const Libarchive& la) : la_(la) {}
  ~Writer() {
    if (w_) la_.archive_write_free(w_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool open(const WriteSpec& s, int fd, std::string& error) {
    w_ = la_.archive_write_new();
    if (!w_) return error = "out of memory", false;
    // The table behind archive_write_set_format lacks the ar variants.
    const int set = s.format == ARCHIVE_FORMAT_AR_GNU
                        ? la_.archive_write_set_format_ar_svr4(w_)
                    : s.format == ARCHIVE_FORMAT_AR_BSD
                        ? la_.archive_write_set_format_ar_bsd(w_)
                        : la_.archive_write_set_format(w_, s.format);
    if (set != ARCHIVE_OK ||
        (s.filter != ARCHIVE_FILTER_NONE &&
         la_.archive_write_add_filter(w_, s.filter) < ARCHIVE_WARN) ||
        (s.options &&
         la_.archive_write_set_options(w_, s.options) != ARCHIVE_OK) ||
        la_.archive_write_open_fd(w_, fd) != ARCHIVE_OK)
      return fail(error);
    return true;
  }
  bool header(struct archive_entry* e, std::string& error) {
    return la_.archive_write_header(w_, e) >= ARCHIVE_WARN || fail(error);
  }
  bool data(const char* buf, std::size_t n, std::string& error) {
    while (n > 0) {
      la_ssize_t w = la_.archive_write_data(w_, buf, n);
      if (w <= 0) return fail(error);
      buf += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
  bool close(std::string& error) {
    return la_.archive_write_close(w_) == ARCHIVE_OK || fail(error);
  }
  bool fail(std::string& error) const {
    const char* e = la_.archive_error_string(w_);
    error = e ? e : "cannot write the archive";
    // "Write error" alone would not tell a full disk from a damaged one.
    if (int n = la_.archive_errno(w_);
        n > 0 && error.find(std::strerror(n)) == std::string::npos)
      error += std::string(": ") + std::strerror(n);
    return false;
  }

 private:
  const Libarchive& la_;
  struct archive* w_ = nullptr;
};

// Copies the current entry's data to the writer as one stream (holes filled
// with zeros), summing what it writes.
bool copyData(const Libarchive& la, Reader& r, struct archive_entry* e,
              Writer& w, uint32_t& crc, std::string& error) {
  if (la.archive_entry_is_encrypted(e))
    return error = listedName(pathOf(la, e)) +
                   " is encrypted, and this archiver takes no password",
           false;
  uint64_t at = 0;
  static const char zeros[65536] = {};
  return r.eachBlock(
             [&](const char* buf, std::size_t n, uint64_t offset) {
               while (at < offset) {
                 std::size_t z = static_cast<std::size_t>(
                     std::min<uint64_t>(offset - at, sizeof zeros));
                 if (!w.data(zeros, z, error)) return false;
                 crc = crc32Update(crc, zeros, z);
                 at += z;
               }
               if (offset < at) return error = "damaged member", false;
               if (!w.data(buf, n, error)) return false;
               crc = crc32Update(crc, buf, n);
               at += n;
               return true;
             },
             error) &&
         [&] {
           const uint64_t size =
               la.archive_entry_size_is_set(e)
                   ? static_cast<uint64_t>(la.archive_entry_size(e))
                   : at;
           while (at < size) {
             std::size_t z = static_cast<std::size_t>(
                 std::min<uint64_t>(size - at, sizeof zeros));
             if (!w.data(zeros, z, error)) return false;
             crc = crc32Update(crc, zeros, z);
             at += z;
           }
           return true;
         }();
}

// The file an update stores, as a new entry.
struct NewMember {
  std::string storedName;
  std::string path;
};

bool writeNewMember(const Libarchive& la, Writer& w, const NewMember& n,
                    Digest& digest, std::string& error) {
  int fd = open(n.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return error = "Cannot read " + n.path + ": " + errnoText(), false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  struct archive_entry* e = la.archive_entry_new();
  if (!ok || !e) {
    close(fd);
    if (e) la.archive_entry_free(e);
    return error = "Cannot read " + n.path, false;
  }
  la.archive_entry_copy_pathname(e, n.storedName.c_str());
  la.archive_entry_set_filetype(e, AE_IFREG);
  la.archive_entry_set_perm(e, 0644);
  la.archive_entry_set_size(e, st.st_size);
  la.archive_entry_set_mtime(e, st.st_mtime, 0);
  ok = w.header(e, error);
  la.archive_entry_free(e);
  uint32_t crc = 0;
  uint64_t total = 0;
  std::vector<char> buf(1 << 16);
  while (ok) {
    ssize_t got = read(fd, buf.data(), buf.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "Cannot read " + n.path + ": " + errnoText();
      ok = false;
    }
    if (got <= 0) break;
    ok = w.data(buf.data(), static_cast<std::size_t>(got), error);
    crc = crc32Update(crc, buf.data(), static_cast<std::size_t>(got));
    total += static_cast<uint64_t>(got);
  }
  close(fd);
  if (ok && total != static_cast<uint64_t>(st.st_size))
    return error = n.path + " changed while it was read", false;
  if (ok) digest.member(n.storedName, total, AE_IFREG, crc);
  return ok;
}

// Writes the archive again to fd without the members in drop, with the new
// member in place of member *replace or at the end. drop is sorted.
bool rewrite(const Libarchive& la, const std::string& archive, int fd,
             const std::vector<std::size_t>& drop,
             const std::optional<std::size_t>& replace, const NewMember* added,
             Digest& digest, std::string& error) {
  Reader r(la);
  if (!r.open(archive, error)) return false;
  Writer w(la);
  bool opened = false;
  auto openWriter = [&] {
    if (opened) return true;
    opened = true;
    std::optional<WriteSpec> spec = writeSpecOf(la, r.get());
    if (!spec) return error = "This kind of archive is read-only here", false;
    return w.open(*spec, fd, error);
  };
  struct archive_entry* e;
  int got;
  std::size_t d = 0;
  for (std::size_t i = 0; (got = r.next(e, error)) == 1; ++i) {
    if (!openWriter()) return false;
    while (d < drop.size() && drop[d] < i) ++d;
    if (d < drop.size() && drop[d] == i) continue;
    if (replace && *replace == i) {
      if (!writeNewMember(la, w, *added, digest, error)) return false;
      continue;
    }
    // Writers want a type: a typeless ar member is a file.
    if (la.archive_entry_filetype(e) == 0)
      la.archive_entry_set_filetype(e, AE_IFREG);
    if (!w.header(e, error)) return false;
    // Only files carry data; a cpio link's target text is written with
    // its header.
    uint32_t crc = 0;
    if (carriesData(la, e) && !copyData(la, r, e, w, crc, error)) return false;
    digest.entry(la, e, crc);
  }
  if (got < 0) return false;
  if (!openWriter()) return false;
  if (added && !replace && !writeNewMember(la, w, *added, digest, error))
    return false;
  return w.close(error);
}

// Reads the new archive back whole: every member's name, size, type and
// contents must be what was written.
bool checkRewritten(const Libarchive& la, const std::string& path,
                    const Digest& expected, std::string& error) {
  Reader r(la);
  if (!r.open(path, error)) return false;
  Digest d;
  struct archive_entry* e;
  int got;
  while ((got = r.next(e, error)) == 1) {
    uint32_t crc = 0;
    if (carriesData(la, e) &&
        !r.eachBlock(
            [&](const char* buf, std::size_t n, uint64_t) {
              crc = crc32Update(crc, buf, n);
              return true;
            },
            error))
      return false;
    d.entry(la, e, crc);
  }
  if (got < 0) return false;
  if (!(d == expected))
    return error = "its members differ from those written", false;
  return true;
}

// Reads the names (and, with all, every member) in one pass, matching
// query on the way; false with error on a damaged archive.
bool scan(const Libarchive& la, const std::string& archive, StreamMatch* match,
          std::vector<Member>* all, bool& writable, std::string& error) {
  Reader r(la);
  if (!r.open(archive, error)) return false;
  struct archive_entry* e;
  int got;
  std::size_t i = 0;
  while ((got = r.next(e, error)) == 1) {
    Member m = memberOf(la, r.get(), e, i++);
    if (match) match->see(m);
    if (all) all->push_back(std::move(m));
  }
  if (got < 0) return false;
  writable = writeSpecOf(la, r.get()).has_value();
  return true;
}

// Puts a new archive in the old one's place: written beside it, read back
// and checked, then renamed over it, so that a failure or a kill leaves the
// old archive or the new one and nothing else.
int replaceArchive(
    const Libarchive& la, const std::string& archive, const struct stat& st,
    std::string& out,
    const std::function<bool(int, Digest&, std::string&)>& write) {
  TempFile temp;
  std::string error;
  if (!createTempBeside(archive, temp, error)) {
    out += error + "\n";
    return 1;
  }
  Digest digest;
  if (!write(temp.fd, digest, error)) {
    discardTemp(temp);
    out += error + "\nArchive " + archive + " not changed\n";
    return 1;
  }
  if (!checkRewritten(la, temp.path, digest, error)) {
    discardTemp(temp);
    out += "The rewritten archive is wrong: " + error + "\nArchive " + archive +
           " not changed\n";
    return 1;
  }
  if (!commitTemp(temp, archive, st.st_mode & 07777, error)) {
    out += error + "\nArchive " + archive + " not changed\n";
    return 1;
  }
  return 0;
}

const char readOnlyText[] =
    " is of a kind this archiver can read but not write; not changed\n";

int remove(const Libarchive& la, BridgeCommand cmd, std::string& out) {
  cmd.archive = archiveToRewrite(cmd.archive);
  if (!isArchiveFile(cmd.archive, out)) return 1;
  StreamMatch match(cmd.member);
  bool writable = false;
  std::string error;
  if (!scan(la, cmd.archive, &match, nullptr, writable, error)) {
    out += "Cannot read the archive " + cmd.archive + ": " + error + "\n";
    return 1;
  }
  if (!writable) {
    out += "Archive " + cmd.archive + readOnlyText;
    return 1;
  }
  std::vector<std::size_t> drop;
  for (const StreamMatch::Found& f : match.best()) drop.push_back(f.index);
  if (drop.empty()) {
    out += "No member " + cmd.member + " in " + cmd.archive + "\n";
    return 1;
  }
  struct stat st;
  if (!archiveWritable(cmd.archive, st, out)) return 1;
  int rc = replaceArchive(
      la, cmd.archive, st, out, [&](int fd, Digest& d, std::string& e) {
        return rewrite(la, cmd.archive, fd, drop, std::nullopt, nullptr, d, e);
      });
  // Names as the listing gave them, for the viewer's messages.
  if (rc == 0)
    for (const StreamMatch::Found& f : match.best())
      out += "Deleted " + listedName(f.name) + "\n";
  return rc;
}

int update(const Libarchive& la, BridgeCommand cmd, std::string& out) {
  cmd.archive = archiveToRewrite(cmd.archive);
  struct stat fileSt;
  if (stat(cmd.file.c_str(), &fileSt) != 0 || !S_ISREG(fileSt.st_mode)) {
    out += "No file " + cmd.file + "\n";
    return 1;
  }
  if (!isArchiveFile(cmd.archive, out)) return 1;
  std::vector<Member> members;
  bool writable = false;
  std::string error;
  if (!scan(la, cmd.archive, nullptr, &members, writable, error)) {
    out += "Cannot read the archive " + cmd.archive + ": " + error + "\n";
    return 1;
  }
  if (!writable) {
    out += "Archive " + cmd.archive + readOnlyText;
    return 1;
  }
  std::optional<std::size_t> replace;
  NewMember added;
  added.path = cmd.file;
  if (!cmd.member.empty()) {
    const std::string stored = storedNameOf(cmd.member);
    for (const std::string& wanted : {stored, cmd.member})
      for (std::size_t i = 0; !replace && i < members.size(); ++i)
        if (!members[i].isDirectory && members[i].name == wanted) replace = i;
    added.storedName = replace ? members[*replace].name : stored;
  } else {
    replace = memberUpdatedBy(members, cmd.file);
    added.storedName = replace ? members[*replace].name : baseNameOf(cmd.file);
  }
  members.clear();
  members.shrink_to_fit();
  struct stat st;
  if (!archiveWritable(cmd.archive, st, out)) return 1;
  int rc = replaceArchive(
      la, cmd.archive, st, out, [&](int fd, Digest& d, std::string& e) {
        return rewrite(la, cmd.archive, fd, {}, replace, &added, d, e);
      });
  if (rc == 0)
    out += (replace ? "Replaced " : "Added ") + listedName(added.storedName) +
           "\n";
  return rc;
}

}  // namespace

int runMultiCommand(const BridgeCommand& cmd, std::string& out,
                    const ListingWriter::Sink& listing) {
  const Libarchive* la = library();
  if (!la) {
    out += "libarchive is not available\n";
    return 1;
  }
  // Names stored in Unicode (7z, RAR 5, xar, Joliet) come out as UTF-8;
  // names stored as bytes (tar, cpio) come out as they are.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  switch (cmd.op) {
    case BridgeOp::List:
      if (!isArchiveFile(cmd.archive, out)) return 1;
      if (listing) return list(*la, cmd, out, listing);
      return list(*la, cmd, out, [&out](std::string_view t) { out += t; });
    case BridgeOp::Extract:
      return extract(*la, cmd, out);
    case BridgeOp::Delete:
      return remove(*la, cmd, out);
    case BridgeOp::Update:
      return update(*la, cmd, out);
  }
  return 1;
}
