/*
 * Reads a ZIP file's central directory the way libzip reads it, and refuses files where libzip
 * could choose between readings or read an entry differently. It also unpacks stored, deflated and
 * Deflate64 entries without libzip. readZipDirectory finds the single end record in the file's
 * tail and takes the ZIP64 end record's values where one is present. It works out the shift of any
 * program in front of the archive, copies the whole directory into dir.records, and parses each
 * entry, with readExtra filling in ZIP64 values. zipMember builds a Member from an entry, using
 * zipEntryName for the name and zipStamp for the time. unpackZipEntry checks the local header
 * through zipDataOffset, then copies or inflates the data, and checks the size and CRC at the end.
 */
#include "archivers/zip_directory.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "archivers/atomic_file.h"
#include "archivers/inflate_decoder.h"

namespace {

// These are the fixed parts of each record. The name, extra field and comment follow them, with
// their lengths given inside the fixed part.
constexpr std::size_t endLength = 22;      // end of central directory
constexpr std::size_t locatorLength = 20;  // ZIP64 end locator
constexpr std::size_t end64Length = 56;    // ZIP64 end record
constexpr std::size_t entryLength = 46;    // central header before the name
constexpr std::size_t localLength = 30;    // local header before the name
// libzip looks for the end record in this much of the file's tail: the
// longest comment, the record and the ZIP64 locator in front of it.
constexpr std::size_t tailLength = 0xFFFF + endLength + locatorLength;

// Low 32-bit word first, as everywhere in ZIP.
uint64_t le64(std::string_view s, std::size_t at) {
  return le32(s, at) | (static_cast<uint64_t>(le32(s, at + 4)) << 32);
}

// Code page 437 as libzip turns it into Unicode.
const uint16_t cp437[256] = {
    0x2007, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8,
    0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4,
    0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192,
    0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C,
    0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035,
    0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E,
    0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050,
    0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059,
    0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062,
    0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D,
    0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5,
    0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF,
    0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED,
    0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC,
    0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D,
    0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C,
    0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1,
    0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265,
    0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0};

// Takes code points below 0x10000 only, in one to three bytes. Every cp437 value is below that, so
// no four-byte form is needed. Example: 0xE9 gives 0xC3 0xA9.
void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The ZIP64 end record and its locator in front of the end record at
// `end` (an offset in the file): the directory's place, size and count
// there replace the end record's, which must be their 16- and 32-bit
// markers or agree with them.
bool readZip64End(const ByteFile& f, const std::string& tail,
                  uint64_t tailStart, std::size_t e, uint64_t& count,
                  uint64_t& cdSize, uint64_t& cdOffset, uint64_t& cdEnd) {
  // The locator sits right in front of the end record. Without its signature there, the archive
  // counts as having no ZIP64 record.
  if (e < locatorLength || tail.compare(e - locatorLength, 4, "PK\x06\x07"))
    return false;
  std::size_t loc = e - locatorLength;
  uint64_t recordAt = le64(tail, loc + 8);
  std::string r;
  // Only single-disk archives pass: the disk fields must be zero, the disk count one, and both
  // entry counts equal. The record must also end before the locator.
  if (le32(tail, loc + 4) != 0 || le32(tail, loc + 16) != 1 ||
      recordAt + end64Length > tailStart + loc ||
      !f.readAt(recordAt, end64Length, r) || r.compare(0, 4, "PK\x06\x06") ||
      le32(r, 16) != 0 || le32(r, 20) != 0 || le64(r, 24) != le64(r, 32))
    return false;
  uint64_t n = le64(r, 32), size = le64(r, 40), offset = le64(r, 48);
  // An end-record field must hold either its all-ones marker, which hands the value to ZIP64, or
  // exactly the ZIP64 value. Example: a count of 3 against a ZIP64 count of 3 passes; a count of 5
  // fails.
  auto agrees = [](uint64_t field, uint64_t marker, uint64_t value) {
    return field == marker || field == value;
  };
  if (!agrees(count, 0xFFFF, n) || !agrees(cdSize, 0xFFFFFFFF, size) ||
      !agrees(cdOffset, 0xFFFFFFFF, offset))
    return false;
  count = n;
  cdSize = size;
  cdOffset = offset;
  // The directory now has to end at the ZIP64 record, not at the end record.
  cdEnd = recordAt;
  return true;
}

// Walks one entry's extra fields: the ZIP64 field fills in the values
// that are at their 32-bit marker. False for fields that do not add up or
// that make libzip read the entry differently (a Unicode name, AES).
bool readExtra(std::string_view extra, ZipEntry& e, uint32_t& diskStart) {
  // Only an entry with a field at its marker needs a ZIP64 field, and for such an entry one must
  // be present (checked by the return).
  bool wide = e.size == 0xFFFFFFFF || e.packedSize == 0xFFFFFFFF ||
              e.headerOffset == 0xFFFFFFFF;
  bool seenZip64 = false;
  for (std::size_t at = 0; at < extra.size();) {
    if (extra.size() - at < 4) return false;
    uint16_t id = le16(extra, at), length = le16(extra, at + 2);
    if (extra.size() - at - 4 < length) return false;
    std::string_view field = extra.substr(at + 4, length);
    if (id == 0x7075 || id == 0x9901) return false;
    // Only the first ZIP64 field is used; later ones are walked over.
    if (id == 0x0001 && wide && !seenZip64) {
      seenZip64 = true;
      std::size_t p = 0;
      // The ZIP64 field holds only the marked values, always in this order. Example: if only
      // headerOffset is marked, the field's first 8 bytes are the offset.
      for (uint64_t* v : {&e.size, &e.packedSize, &e.headerOffset}) {
        if (*v != 0xFFFFFFFF) continue;
        if (field.size() - p < 8) return false;
        *v = le64(field, p);
        p += 8;
      }
      // A disk start at its 16-bit marker takes a 4-byte value after the 8-byte ones.
      if (diskStart == 0xFFFF) {
        if (field.size() - p < 4) return false;
        diskStart = le32(field, p);
      }
    }
    // The length checks above keep at within extra, so the subtractions cannot wrap.
    at += 4 + length;
  }
  return !wide || seenZip64;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(int month, int year) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

}  // namespace

// Checks only the UTF-8 byte pattern: a lead byte that announces one to three continuation bytes
// of the form 10xxxxxx. Control bytes other than CR, LF and tab fail.
bool libzipSeesUtf8(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    auto c = static_cast<unsigned char>(name[i]);
    if ((c > 31 && c < 128) || c == '\r' || c == '\n' || c == '\t') {
      ++i;
      continue;
    }
    // Bytes 0x80 to 0xBF on their own, and 0xF8 and above, give 0 and fail.
    std::size_t follow = (c & 0xE0) == 0xC0   ? 1
                         : (c & 0xF0) == 0xE0 ? 2
                         : (c & 0xF8) == 0xF0 ? 3
                                              : 0;
    if (follow == 0) return false;
    // i + k >= name.size() catches a sequence cut off by the end of the name.
    for (std::size_t k = 1; k <= follow; ++k)
      if (i + k >= name.size() ||
          (static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80)
        return false;
    i += follow + 1;
  }
  return true;
}

// The entry's UTF-8 flag is not looked at here. Printable ASCII is returned as it is; otherwise
// NULs become spaces, and the bytes are kept if they read as UTF-8, else each byte goes through
// cp437.
std::string zipEntryName(std::string_view raw) {
  if (std::all_of(raw.begin(), raw.end(), [](char c) {
        return static_cast<unsigned char>(c) > 31 &&
               static_cast<unsigned char>(c) < 128;
      }))
    return std::string(raw);
  std::string name(raw);
  std::replace(name.begin(), name.end(), '\0', ' ');
  if (libzipSeesUtf8(name)) return name;
  std::string out;
  // Each cp437 value takes at most three UTF-8 bytes.
  out.reserve(name.size() * 3);
  for (char c : name) appendUtf8(out, cp437[static_cast<unsigned char>(c)]);
  return out;
}

// The date is the high 16 bits and the time the low: years from 1980 in 7 bits, then month and
// day; hour, minute, and seconds in two-second steps. Example: time bits 0x6B3F give 13:25 and 62
// seconds, which fails the range check and rolls over to 13:26:02.
StampFields zipStamp(uint32_t dos) {
  uint32_t date = dos >> 16, time = dos & 0xFFFF;
  StampFields s;
  s.year = 1980 + static_cast<int>((date >> 9) & 127);
  s.month = static_cast<int>((date >> 5) & 15);
  s.day = static_cast<int>(date & 31);
  s.hour = static_cast<int>((time >> 11) & 31);
  s.minute = static_cast<int>((time >> 5) & 63);
  s.second = static_cast<int>((time << 1) & 62);
  if (s.month >= 1 && s.month <= 12 && s.day >= 1 &&
      s.day <= daysIn(s.month, s.year) && s.hour < 24 && s.minute < 60 &&
      s.second < 60)
    return s;
  // The rare impossible value: rolled over as the C library does, in a
  // zone without daylight-saving gaps.
  struct tm tm = tmFromStamp(s);
  // timegm carries out-of-range fields into the next ones, in UTC.
  time_t t = timegm(&tm);
  struct tm out {};
  if (!gmtime_r(&t, &out)) return {};
  // A date of month 0 and day 0 rolls back to the day zipZeroDate looks for, and is turned back
  // there.
  return zipZeroDate(stampFromTm(out));
}

// Only that exact day is mapped back to year 1980 with month and day zero; any other stamp passes
// through unchanged.
StampFields zipZeroDate(StampFields s) {
  if (s.year == 1979 && s.month == 11 && s.day == 30)
    s.year = 1980, s.month = 0, s.day = 0;
  return s;
}

bool readZipDirectory(const ByteFile& f, ZipDirectory& dir) {
  // Cleared so that nothing from an earlier read remains. After a false return it can still hold a
  // partial read.
  dir = ZipDirectory{};
  if (f.size < endLength) return false;
  // A file shorter than tailLength is read whole.
  uint64_t tailSize = std::min<uint64_t>(f.size, tailLength);
  uint64_t tailStart = f.size - tailSize;
  std::string tail;
  if (!f.readAt(tailStart, static_cast<std::size_t>(tailSize), tail))
    return false;
  // Exactly one end record in the tail, ending the file: with more to
  // choose from, libzip weighs them against each other.
  std::size_t e = tail.rfind("PK\x05\x06");
  if (e == std::string::npos ||
      (e > 0 && tail.rfind("PK\x05\x06", e - 1) != std::string::npos))
    return false;
  // The comment length at e+20 must bring the record exactly to the file's end. Example: a record
  // at e with a 5-byte comment needs tail.size() == e + 27.
  if (tail.size() - e < endLength ||
      e + endLength + le16(tail, e + 20) != tail.size())
    return false;
  uint64_t count = le16(tail, e + 10), cdSize = le32(tail, e + 12),
           cdOffset = le32(tail, e + 16), cdEnd = tailStart + e;
  // Disk numbers must be zero and the count on this disk must equal the total.
  if (le16(tail, e + 4) != 0 || le16(tail, e + 6) != 0 ||
      le16(tail, e + 8) != count)
    return false;
  // readZip64End assigns only on success, so after a failure the end record's values stay.
  bool zip64 =
      readZip64End(f, tail, tailStart, e, count, cdSize, cdOffset, cdEnd);
  // A marker value that no ZIP64 record resolves cannot be read.
  if (!zip64 &&
      (count == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF))
    return false;
  // The directory must end no later than cdEnd. The test is written as a subtraction so it cannot
  // overflow.
  if (cdOffset > cdEnd || cdSize > cdEnd - cdOffset) return false;
  if (cdOffset + cdSize < cdEnd) {
    // A gap before the end record: the offsets of an unadjusted
    // self-extracting program, unless the directory is also where they say.
    std::string sig;
    // Example: a 1000-byte program in front makes the shift 1000. The directory signature must
    // then be at cdOffset + 1000 and not at cdOffset.
    uint64_t shift = cdEnd - cdOffset - cdSize;
    if (zip64 || (f.readAt(cdOffset, 4, sig) && sig == "PK\x01\x02") ||
        !f.readAt(cdOffset + shift, 4, sig) || sig != "PK\x01\x02")
      return false;
    dir.prefix = shift;
  }
  // Each entry takes at least entryLength bytes, so a larger count cannot fit. The cap on cdSize
  // also keeps the casts to size_t and to the 32-bit nameAt exact.
  if (count > cdSize / entryLength || cdSize > UINT32_MAX) return false;
  if (!f.readAt(cdOffset + dir.prefix, static_cast<std::size_t>(cdSize),
                dir.records))
    return false;
  const std::string& cd = dir.records;
  dir.entries.reserve(static_cast<std::size_t>(count));
  std::size_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    // at never passes cd.size(), so the remaining length cannot wrap.
    if (cd.size() - at < entryLength || cd.compare(at, 4, "PK\x01\x02"))
      return false;
    ZipEntry en;
    en.flags = le16(cd, at + 8);
    en.method = le16(cd, at + 10);
    // Time in the low half and date in the high, as zipStamp reads them.
    en.dosDateTime =
        (static_cast<uint32_t>(le16(cd, at + 14)) << 16) | le16(cd, at + 12);
    en.crc = le32(cd, at + 16);
    en.packedSize = le32(cd, at + 20);
    en.size = le32(cd, at + 24);
    std::size_t nameLength = le16(cd, at + 28), extraLength = le16(cd, at + 30),
                commentLength = le16(cd, at + 32);
    uint32_t diskStart = le16(cd, at + 34);
    en.headerOffset = le32(cd, at + 42);
    std::size_t next = at + entryLength + nameLength + extraLength;
    // The test above left at least entryLength bytes, so this subtraction is safe.
    if (cd.size() - at - entryLength < nameLength + extraLength + commentLength)
      return false;
    // The ZIP64 values must be filled in before the disk and the offset are checked. Entries on
    // another disk, and entries with method 99, are refused.
    if (!readExtra(std::string_view(cd).substr(next - extraLength, extraLength),
                   en, diskStart) ||
        diskStart != 0 || en.method == 99)
      return false;
    en.nameAt = static_cast<uint32_t>(at + entryLength);
    en.nameLength = static_cast<uint16_t>(nameLength);
    // A name falsely flagged as UTF-8 is read as a DOS name, by libzip
    // only once the flag is cleared where the offsets say, which they do
    // not behind a program in front.
    if (dir.prefix != 0 && (en.flags & 0x800)) {
      std::string name(dir.rawName(en));
      std::replace(name.begin(), name.end(), '\0', ' ');
      if (!libzipSeesUtf8(name)) return false;
    }
    // Offsets move by the length of the program in front, so that they point into this file.
    if (en.headerOffset > UINT64_MAX - dir.prefix) return false;
    en.headerOffset += dir.prefix;
    dir.entries.push_back(en);
    at = next + commentLength;
  }
  // Bytes left in the directory after the counted entries make the read fail.
  return at == cd.size();
}

// Known names have at most six characters. An unknown code reads as Unk followed by its number,
// for example Unk7.
std::string zipMethodName(int method) {
  switch (method) {
    case 0:
      return "Stored";
    case 1:
      return "Shrunk";
    case 2:
    case 3:
    case 4:
    case 5:
      return "Reduce";
    case 6:
      return "Implod";
    case 8:
      return "DeflN";
    case 9:
      return "Defl64";
    case 12:
      return "BZip2";
    case 14:
      return "LZMA";
    case 95:
      return "XZ";
    case 93:
      return "Zstd";
    case 99:
      return "AES";
    default:
      return "Unk" + std::to_string(method);
  }
}

// A name ending in '/' marks a directory, and flag bit 0 marks encryption. Sizes are the ones
// readExtra widened.
Member zipMember(const ZipDirectory& dir, std::size_t index) {
  const ZipEntry& en = dir.entries[index];
  Member m;
  m.name = zipEntryName(dir.rawName(en));
  m.size = en.size;
  m.packedSize = en.packedSize;
  m.method = zipMethodName(en.method);
  m.methodCode = en.method;
  m.stamp = zipStamp(en.dosDateTime);
  m.crc = en.crc;
  m.isDirectory = !m.name.empty() && m.name.back() == '/';
  m.encrypted = (en.flags & 1) != 0;
  m.index = index;
  return m;
}

// The local header's own name and extra lengths, at 26 and 28, can differ from the directory's, so
// these give the data's place. Example: a header at 100 with an 8-byte name and a 4-byte extra
// puts data at 142.
bool zipDataOffset(const ByteFile& f, const ZipEntry& en, uint64_t& dataAt) {
  std::string local;
  if (!f.readAt(en.headerOffset, localLength, local) ||
      local.compare(0, 4, "PK\x03\x04") || le16(local, 8) != en.method ||
      (le16(local, 6) & 1) != 0)
    return false;
  dataAt = en.headerOffset + localLength + le16(local, 26) + le16(local, 28);
  // The packed data must lie inside the file. Both tests are arranged so that nothing can
  // overflow.
  return dataAt <= f.size && en.packedSize <= f.size - dataAt;
}

ZipUnpack unpackZipEntry(const ByteFile& f, const ZipDirectory& dir,
                         std::size_t index, int outFd,
                         const std::string& shownName, std::string& error) {
  const ZipEntry& en = dir.entries[index];
  // Declined, unlike Failed, leaves the entry to another way of unpacking. A stored entry whose
  // two sizes differ is declined as well.
  if ((en.flags & 1) || (en.method != 0 && en.method != 8 && en.method != 9) ||
      (en.method == 0 && en.packedSize != en.size))
    return ZipUnpack::Declined;
  // The local header must agree with the directory on what matters for
  // unpacking; where it does not, libzip decides.
  uint64_t dataAt = 0;
  if (!zipDataOffset(f, en, dataAt)) return ZipUnpack::Declined;
  auto fail = [&](const std::string& why) {
    error = "cannot read " + shownName + ": " + why;
    return ZipUnpack::Failed;
  };
  auto put = [&](const char* data, std::size_t n) {
    if (writeAll(outFd, data, n)) return true;
    error =
        std::string("cannot write ") + shownName + ": " + std::strerror(errno);
    return false;
  };
  constexpr std::size_t chunk = 1 << 16;
  std::string in;
  uint32_t crc = 0;
  uint64_t written = 0, left = en.packedSize, at = dataAt;
  // Stored data is copied in 64 KiB chunks and summed on the way.
  if (en.method == 0) {
    while (left > 0) {
      std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, chunk));
      if (!f.readAt(at, n, in)) return fail("read error");
      crc = crc32Update(crc, in.data(), n);
      if (!put(in.data(), n)) return ZipUnpack::Failed;
      at += n;
      left -= n;
      written += n;
    }
  } else if (en.method == 8) {
    z_stream z{};
    // Negative window bits make zlib read raw deflate data with no zlib header around it.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return fail("out of memory");
    // inflateEnd runs on every return from here on, fail paths included.
    struct End {
      z_stream& z;
      ~End() { inflateEnd(&z); }
    } end{z};
    std::string out(chunk, '\0');
    int rc = Z_OK;
    // Until zlib reports the end of the stream: with the input used up it
    // may still hold output that did not fit the last window.
    while (rc != Z_STREAM_END) {
      // Input is read only after zlib has used up the last chunk. Once left is zero, further calls
      // only drain the output zlib still holds.
      if (z.avail_in == 0 && left > 0) {
        std::size_t n =
            static_cast<std::size_t>(std::min<uint64_t>(left, chunk));
        if (!f.readAt(at, n, in)) return fail("read error");
        at += n;
        left -= n;
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(n);
      }
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&z, Z_NO_FLUSH);
      // No progress with room for output means the input ended early.
      if (rc != Z_OK && rc != Z_STREAM_END)
        return fail("damaged compressed data");
      std::size_t got = out.size() - z.avail_out;
      // A lying size field must not fill the disk.
      if (got > en.size - written)
        return fail("more data than the archive states");
      crc = crc32Update(crc, out.data(), got);
      if (!put(out.data(), got)) return ZipUnpack::Failed;
      written += got;
    }
  } else {
    bool readFailed = false, writeFailed = false;
    InflateInput read = [&](char* buf, std::size_t n) -> std::size_t {
      // Reads are cut at left, so the decoder never sees bytes past the entry.
      n = static_cast<std::size_t>(std::min<uint64_t>(n, left));
      if (n == 0) return 0;
      if (!f.readAt(at, n, in)) return readFailed = true, 0;
      std::memcpy(buf, in.data(), n);
      at += n;
      left -= n;
      return n;
    };
    InflateOutput write = [&](const char* data, std::size_t n) {
      crc = crc32Update(crc, data, n);
      written += n;
      // put has already set error, so writeFailed lets the caller return Failed without replacing
      // it.
      return put(data, n) || (writeFailed = true, false);
    };
    std::string why;
    if (!inflateStream(DeflateKind::Deflate64, read, en.size, write, why)) {
      if (writeFailed) return ZipUnpack::Failed;
      return fail(readFailed ? "read error" : why);
    }
  }
  // Every method ends with the same checks against the directory's size and CRC.
  if (written != en.size) return fail("wrong size");
  if (crc != en.crc) return fail("CRC error");
  return ZipUnpack::Done;
}
