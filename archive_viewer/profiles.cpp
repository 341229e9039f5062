/*
 * Decides which archiver handles a file and what may be done with it. kindOf tries the profiles'
 * extensions first, then the multi-format name table, then the file's own bytes through contentOf.
 * multiFormatOf, formatLabel, changesAllowed and readOnlyMessage repeat the same name-then-content
 * lookup on the paths held in state.context. builtInProfiles builds one profile per kind from
 * fixed switch strings and that kind's listing ruler. Nothing is cached, so every lookup by
 * content reopens and rereads the file.
 */
#include "archive_viewer/profiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "archive_viewer/listing_fields.h"
#include "archive_viewer/messages.h"
#include "console/strings.h"

namespace {

// Indexed by ArchiveKind: slot 0 stays empty so kind k reads entry k, which builtInExtension
// relies on after its range check.
constexpr std::array<std::string_view, kindCount + 1> builtInExtensions = {
    "", ".zip", ".lzh", ".arj", ".pak"};

// Builds one profile from the given switches. The extension comes from builtInExtension, and the
// marker and its column come from the kind's listing ruler, so markerLength always equals the
// marker's size.
ArchiverProfile profile(ArchiveKind kind, const char* maintainer,
                        const char* extractor, const char* listSwitch,
                        const char* extractSwitch, const char* deleteSwitch,
                        const char* updateSwitch, const char* separator,
                        const char* suffix) {
  ArchiverProfile p;
  p.extension = builtInExtension(kind);
  p.maintainer = maintainer;
  p.extractor = extractor;
  p.listSwitch = listSwitch;
  p.extractSwitch = extractSwitch;
  p.deleteSwitch = deleteSwitch;
  p.updateSwitch = updateSwitch;
  p.targetSeparator = separator;
  p.extractSuffix = suffix;
  const ListingRuler ruler = listingRulerOf(kind);
  p.listingMarker = ruler.marker;
  p.markerColumn = ruler.column;
  p.markerLength = static_cast<int>(p.listingMarker.size());
  return p;
}

// One row of knownFormats: the lower-case ending to match, the label shown for it, and whether the
// format is written back.
struct KnownFormat {
  std::string_view extension, label;
  bool writable;
};

// The fifth kind's formats by name; the longest ending wins, so ".tar.gz"
// before ".gz".
constexpr KnownFormat knownFormats[] = {
    {".tar", "TAR", true},           {".tar.gz", "TAR.GZ", true},
    {".tgz", "TAR.GZ", true},        {".taz", "TAR.Z", true},
    {".tar.bz2", "TAR.BZ2", true},   {".tbz", "TAR.BZ2", true},
    {".tbz2", "TAR.BZ2", true},      {".tb2", "TAR.BZ2", true},
    {".tar.xz", "TAR.XZ", true},     {".txz", "TAR.XZ", true},
    {".tar.lzma", "TAR.LZMA", true}, {".tlz", "TAR.LZMA", true},
    {".tar.lz", "TAR.LZ", true},     {".tar.zst", "TAR.ZST", true},
    {".tzst", "TAR.ZST", true},      {".tar.lz4", "TAR.LZ4", true},
    {".tar.z", "TAR.Z", true},       {".7z", "7Z", true},
    {".rar", "RAR", false},          {".cab", "CAB", false},
    {".iso", "ISO", false},          {".cpio", "CPIO", true},
    {".xar", "XAR", true},           {".deb", "DEB", true},
    {".udeb", "DEB", true},          {".ar", "AR", true},
    {".rpm", "RPM", false},
};

// Matches the lower-cased path against every knownFormats ending and keeps the longest. For
// example, "x.udeb" ends with both ".deb" (4 characters) and ".udeb" (5), so ".udeb" is kept. Only
// the name is looked at, never the file.
std::optional<MultiFormat> multiFormatOfName(std::string_view path) {
  const std::string lower = lowerCase(path);
  const KnownFormat* best = nullptr;
  for (const KnownFormat& f : knownFormats) {
    const std::size_t n = f.extension.size();
    // A whole name component's ending, never the name itself (".tar").
    if (lower.size() > n &&
        lower.compare(lower.size() - n, n, f.extension) == 0 &&
        lower[lower.size() - n - 1] != '/' &&
        (!best || n > best->extension.size()))
      best = &f;
  }
  // No ending matched, so kindOf and multiFormatOf go on to the file's contents.
  if (!best) return std::nullopt;
  return MultiFormat{std::string(best->extension), std::string(best->label),
                     best->writable};
}

// What a file's first bytes (and a ZIP's end record) show.
struct Content {
  // Zero until contentOf sets it; format means something only when kind ends up kindMulti.
  ArchiveKind kind = 0;
  MultiFormat format;
};

// True only when data is long enough to hold magic at offset at, so a short or empty read simply
// fails the test.
bool bytesAt(std::string_view data, std::size_t at, std::string_view magic) {
  return data.size() >= at + magic.size() &&
         data.substr(at, magic.size()) == magic;
}

// Reads up to n bytes at offset without moving the file position. A short read shrinks the result,
// and an error or end of file gives an empty string.
std::string readAt(int fd, off_t offset, std::size_t n) {
  std::string buf(n, '\0');
  ssize_t got = pread(fd, buf.data(), n, offset);
  buf.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return buf;
}

// A ZIP's end record near the end of the file: a ZIP behind other bytes (a
// self-extractor's program) is still a ZIP.
bool hasZipEnd(int fd) {
  // lseek to the end gives the file's size; under 22 bytes there is no room for an end record.
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size < 22) return false;
  // The end record is 22 bytes and may be followed by a comment of up to 65535 bytes under the ZIP
  // format, so only the last 22 + 65535 bytes can hold its start.
  const off_t span = std::min<off_t>(size, 22 + 65535);
  const std::string tail =
      readAt(fd, size - span, static_cast<std::size_t>(span));
  if (tail.size() < 22) return false;
  // Scans backwards from the last offset where a whole record fits. For the test's 122-byte file
  // (100 bytes, the 4-byte signature, 18 zero bytes) the first offset tried, 100, already matches.
  for (std::size_t at = tail.size() - 22 + 1; at-- > 0;)
    if (bytesAt(tail, at, std::string_view("PK\x05\x06", 4))) return true;
  return false;
}

// Opens the file, reads its first 512 bytes and 5 bytes at offset 32769, and tests signatures in a
// fixed order where the first match decides. Returns nothing when the file cannot be opened, is
// not a regular file, or matches no signature, as an empty file does.
std::optional<Content> contentOf(std::string_view path) {
  int fd = open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // A folder or a device tells nothing (and a folder's "size" is no size).
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  const std::string head = readAt(fd, 0, 512);
  // Read on its own because this signature lies far past the 512-byte head; a shorter file just
  // gives an empty string here.
  const std::string iso = readAt(fd, 32769, 5);
  Content c;
  // The kind whenever a signature matches through multi, which records the format and leaves kind
  // alone.
  c.kind = kindMulti;
  auto multi = [&](const char* extension, const char* label, bool writable) {
    c.format = MultiFormat{extension, label, writable};
    return true;
  };
  using namespace std::string_view_literals;
  // The conditional chain stops at its first match, so earlier tests win, and hasZipEnd, which
  // reads the file's tail, runs only when no head signature matched. The sv literals keep embedded
  // NUL bytes that a plain C string would end at, and "\xFD" is split from "7zXZ" so the 7 is not
  // read as another hex digit.
  const bool known =
      bytesAt(head, 0, "PK\x03\x04"sv) ? (c.kind = kindZip, true)
      : bytesAt(head, 0, "\x60\xEA"sv) ? (c.kind = kindArj, true)
      : head.size() >= 7 && head[2] == '-' && head[3] == 'l' && head[6] == '-'
          ? (c.kind = kindLzh, true)
      : bytesAt(head, 257, "ustar"sv)            ? multi(".tar", "TAR", true)
      : bytesAt(head, 0, "7z\xBC\xAF\x27\x1C"sv) ? multi(".7z", "7Z", true)
      : bytesAt(head, 0, "Rar!\x1A\x07"sv)       ? multi(".rar", "RAR", false)
      : bytesAt(head, 0, "MSCF\0\0\0\0"sv)       ? multi(".cab", "CAB", false)
      : bytesAt(iso, 0, "CD001"sv)               ? multi(".iso", "ISO", false)
      : bytesAt(head, 0, "070707"sv)             ? multi(".cpio", "CPIO", true)
      : bytesAt(head, 0, "070701"sv)             ? multi(".cpio", "CPIO", true)
      : bytesAt(head, 0, "070702"sv)             ? multi(".cpio", "CPIO", false)
      : bytesAt(head, 0, "\xC7\x71"sv) || bytesAt(head, 0, "\x71\xC7"sv)
          ? multi(".cpio", "CPIO", false)
      : bytesAt(head, 0, "!<arch>\n"sv)        ? multi(".ar", "AR", true)
      : bytesAt(head, 0, "xar!"sv)             ? multi(".xar", "XAR", true)
      : bytesAt(head, 0, "\xED\xAB\xEE\xDB"sv) ? multi(".rpm", "RPM", false)
      : bytesAt(head, 0, "\x1F\x8B"sv)         ? multi(".gz", "GZ", true)
      : bytesAt(head, 0, "BZh"sv)              ? multi(".bz2", "BZ2", true)
      : bytesAt(head, 0,
                "\xFD"
                "7zXZ\0"sv)
          ? multi(".xz", "XZ", true)
      : bytesAt(head, 0, "\x28\xB5\x2F\xFD"sv) ? multi(".zst", "ZST", true)
      : bytesAt(head, 0, "\x04\x22\x4D\x18"sv) ? multi(".lz4", "LZ4", true)
      : bytesAt(head, 0, "LZIP"sv)             ? multi(".lz", "LZ", true)
      : bytesAt(head, 0, "\x1F\x9D"sv)         ? multi(".Z", "Z", true)
      : hasZipEnd(fd)                          ? (c.kind = kindZip, true)
                                               : false;
  // Reached after every read, hasZipEnd's included; the early return above closes on its own path.
  close(fd);
  if (!known) return std::nullopt;
  return c;
}

}  // namespace

// Slot 0 stays default-built. Each kind gets its maintainer and extractor programs, the list,
// extract, delete and update switches, a target separator and an extract suffix.
std::array<ArchiverProfile, kindTotal + 1> builtInProfiles() {
  std::array<ArchiverProfile, kindTotal + 1> table;
  table[kindZip] = profile(kindZip, "PKZIP.EXE", "PKUNZIP.EXE", " -vbn ",
                           " -o ", " -d ", " -u ", " ", "");
  table[kindLzh] = profile(kindLzh, "LHA.EXE", "LHA.EXE", " l ", " e ", " d ",
                           " u ", "\\ ", "");
  table[kindArj] = profile(kindArj, "ARJ.EXE", "ARJ.EXE", " l ", " e ", " d ",
                           " u ", "\\ ", "");
  // PAK alone has a separator without the trailing space and a non-empty extract suffix.
  table[kindPak] = profile(kindPak, "PAK.EXE", "PAK.EXE", " l ", " e ", " d ",
                           " u ", "\\", " /WA");
  table[kindMulti] = profile(kindMulti, "LIBARC.EXE", "LIBARC.EXE", " l ",
                             " e ", " d ", " u ", "\\ ", "");
  return table;
}

// Takes the last dot and gives up if a '/' follows it, since that dot was in a folder name. It
// keeps at most three characters: "foo.zipped" gives "zip", and "foo." gives an empty string.
std::string extensionOf(std::string_view path) {
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  if (path.find('/', dot) != std::string_view::npos) return {};
  return std::string(path.substr(dot + 1, 3));
}

ArchiveKind kindOf(AkyState& state, std::string_view path) {
  // Set before any return, so it holds "." plus up to three lower-case characters even on the
  // fatal path. The death tests expect it in the message: ".arc", or a lone "." when there is no
  // extension.
  state.currentExtension = "." + extensionOf(lowerCase(path));
  ArchiveKind kind = 0;
  // Compares with the profiles in state, not the built-in table, and a later kind with the same
  // extension overrides an earlier one. Because of the three-character cut, "foo.zipx" matches
  // ".zip".
  for (int k = 1; k <= kindCount; ++k)
    if (state.profiles[k].extension == state.currentExtension) kind = k;
  if (kind != 0) return kind;
  // Reached only when no profile claims ".exe".
  if (state.currentExtension == ".exe") return kindZip;
  // Two-part endings such as ".tar.gz" get here, because the extension compared above is only
  // ".gz".
  if (multiFormatOfName(path)) return kindMulti;
  // Only now is the file opened. A file that is unreadable, not regular or unrecognised falls
  // through to the fatal error.
  if (std::optional<Content> c = contentOf(path)) return c->kind;
  fatalError(state, FatalError::unknownExtension);
}

std::optional<MultiFormat> multiFormatOf(std::string_view path) {
  // Name first, then contents. A file whose bytes show a ZIP, ARJ or LZH gives nothing here,
  // because only kindMulti content carries a format.
  if (std::optional<MultiFormat> f = multiFormatOfName(path)) return f;
  std::optional<Content> c = contentOf(path);
  if (c && c->kind == kindMulti) return c->format;
  return std::nullopt;
}

bool isMultiArchiveName(std::string_view name) {
  return multiFormatOfName(name).has_value();
}

namespace {

// The path of the open archive of the fifth kind: the open one, or at the
// second level the outer one.
std::string_view multiPath(const AkyState& state) {
  return state.context.kind == kindMulti ? state.context.archivePath
                                         : state.context.outerArchivePath;
}

}  // namespace

std::string kindExtension(const AkyState& state, ArchiveKind kind) {
  if (kind == kindMulti) {
    std::optional<MultiFormat> f = multiFormatOf(multiPath(state));
    // A name no member can end with, when the format is unknown.
    return f ? f->extension : std::string(1, '\0');
  }
  if (kind < 1 || kind > kindCount) return "";
  const std::string& ext = state.profiles[static_cast<size_t>(kind)].extension;
  // A profile whose extension is empty falls back to the built-in one.
  return ext.empty() ? std::string(builtInExtension(kind)) : ext;
}

std::string_view builtInExtension(ArchiveKind kind) {
  if (kind < 1 || kind > kindCount) return "";
  return builtInExtensions[static_cast<std::size_t>(kind)];
}

// For kindMulti the label is the open archive's format, or "?" when neither name nor content shows
// one. Otherwise it is the kind's extension without its dot, upper-cased, so ".zip" gives "ZIP".
std::string formatLabel(const AkyState& state) {
  if (state.context.kind == kindMulti) {
    std::optional<MultiFormat> f = multiFormatOf(state.context.archivePath);
    return f ? f->label : "?";
  }
  std::string ext = kindExtension(state, state.context.kind);
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  return upperCase(ext);
}

bool changesAllowed(const AkyState& state) {
  // Only kindMulti can be read-only; the four kinds always count as writable.
  auto writable = [](ArchiveKind kind, std::string_view path) {
    if (kind != kindMulti) return true;
    std::optional<MultiFormat> f = multiFormatOf(path);
    return f && f->writable;
  };
  const ArchiveContext& c = state.context;
  // At level 2 the outer archive must be writable too: a ZIP inside "a.cab" is refused because CAB
  // is marked read-only.
  return writable(c.kind, c.archivePath) &&
         (c.level < 2 || writable(c.outerKind, c.outerArchivePath));
}

// Meant for use after changesAllowed refused. If the open archive's own format is not read-only,
// the refusal came from the outer archive, so that one is named. For example, a ZIP inside "a.cab"
// gives "Inside CAB archives: view and extract only".
std::string readOnlyMessage(const AkyState& state) {
  const ArchiveContext& c = state.context;
  std::optional<MultiFormat> own =
      c.kind == kindMulti ? multiFormatOf(c.archivePath) : std::nullopt;
  if (own && !own->writable)
    return own->label + " archives are read-only -view and extract only";
  std::optional<MultiFormat> outer = multiFormatOf(c.outerArchivePath);
  return "Inside " + (outer ? outer->label : std::string("this")) +
         " archives: view and extract only";
}
