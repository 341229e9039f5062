// The bridge's own reader of a ZIP archive's central directory and of the
// members it can unpack without help (stored, deflated and Deflate64, not
// encrypted).
// It takes only archives whose directory is plain and unambiguous; for
// anything else (multi-disk, several end records to choose from, a directory
// that does not add up, extra fields that change names or methods) it
// declines, and the caller goes the libzip way, which then decides and
// words the error. What it reads it presents exactly as libzip does: names
// decoded the same way, DOS times as stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archivers/archive_member.h"
#include "archivers/byte_file.h"

struct ZipEntry {
  uint64_t size = 0;
  uint64_t packedSize = 0;
  uint64_t headerOffset = 0;  // local header, from the start of the file
  uint32_t crc = 0;
  uint32_t dosDateTime = 0;  // date in the high 16 bits
  uint16_t method = 0;
  uint16_t flags = 0;
  uint32_t nameAt = 0;  // the raw name within ZipDirectory::records
  uint16_t nameLength = 0;
};

struct ZipDirectory {
  std::string records;  // the central directory as stored
  std::vector<ZipEntry> entries;
  // Bytes in front of the archive whose offsets do not count them (a
  // self-extracting program whose ZIP offsets were not adjusted).
  uint64_t prefix = 0;
  std::string_view rawName(const ZipEntry& e) const {
    return std::string_view(records).substr(e.nameAt, e.nameLength);
  }
};

// Reads the directory of the archive in f: the end record (and the ZIP64
// locator and record) from one read of the file's tail, the directory from
// one more. False when the archive is not one this reader takes.
bool readZipDirectory(const ByteFile& f, ZipDirectory& dir);

// PKZIP's short name of a compression method.
std::string zipMethodName(int method);

// The member as the listing shows it (index = its place in the directory).
Member zipMember(const ZipDirectory& dir, std::size_t index);

// A stored name as libzip gives it: a NUL becomes a blank; a name that is
// neither ASCII nor well-formed UTF-8 is taken as code page 437 and given
// in UTF-8.
std::string zipEntryName(std::string_view raw);

// Whether libzip takes the name for ASCII or UTF-8: printable ASCII, tab,
// CR and LF, and well-formed multi-byte sequences.
bool libzipSeesUtf8(std::string_view name);

// The fields of a DOS date and time as libzip's conversion leaves them: an
// impossible value (day 0, second 62) rolls over into the next field. A
// date of zero is the one exception: it shows as month 0, day 0 of 1980.
StampFields zipStamp(uint32_t dosDateTime);

// The conversion rolls a DOS date of zero back to 30 November 1979, a day
// DOS cannot hold otherwise; this gives that day back as the zero date
// (the time as it is).
StampFields zipZeroDate(StampFields s);

// Where the member's data starts, after its local header; false when that
// header disagrees with the directory on the method or on encryption, or
// the data would run past the end of the file.
bool zipDataOffset(const ByteFile& f, const ZipEntry& en, uint64_t& dataAt);

enum class ZipUnpack { Done, Failed, Declined };

// Writes the member's contents to outFd, never more than its stated size,
// and checks size and CRC-32. Declined, with nothing written, for a member
// this reader does not unpack itself (encrypted, another method) or whose
// local header disagrees with the directory; Failed with error set when the
// data is damaged or the output cannot be written.
ZipUnpack unpackZipEntry(const ByteFile& f, const ZipDirectory& dir,
                         std::size_t index, int outFd,
                         const std::string& shownName, std::string& error);
