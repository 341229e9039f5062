/*
 * Collects the names of RAR 5 file entries whose header carries an encryption record, walking the
 * headers in order from the signature. Each header is a CRC-32, a variable-length size and that
 * many bytes; its type and flags tell whether an extra area and a data area follow, and the data
 * area is skipped to reach the next header. A malformed or out-of-range field, an
 * archive-encryption header or an end header stops the walk with the names found so far; an
 * unopenable file or one without a signature gives an empty set.
 */
#include "archivers/rar5_headers.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "archivers/byte_file.h"

namespace {

constexpr std::string_view signature("Rar!\x1A\x07\x01\x00", 8);
// A self-extracting program puts the archive behind its own code.
constexpr uint64_t signatureSearch = uint64_t{1} << 20;
// Header sizes are stored in at most three bytes of seven bits.
constexpr uint64_t largestHeader = uint64_t{2} << 20;

constexpr uint64_t extraAreaFlag = 0x1, dataAreaFlag = 0x2;
constexpr uint64_t fileHeader = 2, archiveEncryptionHeader = 4, endHeader = 5;
constexpr uint64_t timeField = 0x2, crcField = 0x4;
constexpr uint64_t encryptionRecord = 1;

// Reads RAR 5's variable-length numbers (seven bits a byte, low first)
// from a header's bytes.
struct Fields {
  std::string_view bytes;
  std::size_t at = 0;
  // Once false it stays false, so a caller may read several fields and test ok once.
  bool ok = true;

  // Low seven bits first: bytes 0x96 0x01 give 0x16 + (1 << 7) = 150. Running out of bytes, or no
  // end after ten bytes, sets ok and returns 0.
  uint64_t number() {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at >= bytes.size()) break;
      const auto byte = static_cast<unsigned char>(bytes[at++]);
      value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    ok = false;
    return 0;
  }
  std::string_view take(uint64_t n) {
    // Compared against the bytes left rather than at + n, so a huge n cannot wrap; on failure at
    // moves to the end so later reads fail too.
    if (n > bytes.size() - at) {
      ok = false;
      at = bytes.size();
      return {};
    }
    std::string_view part = bytes.substr(at, n);
    at += n;
    return part;
  }
};

bool findSignature(const ByteFile& file, uint64_t& after) {
  std::string head;
  const uint64_t n = std::min(file.size, signatureSearch);
  if (!file.readAt(0, static_cast<std::size_t>(n), head)) return false;
  const std::size_t at = head.find(signature);
  if (at == std::string::npos) return false;
  after = at + signature.size();
  return true;
}

// Whether the extra area of a file header holds an encryption record.
bool holdsEncryptionRecord(std::string_view extra) {
  Fields records{extra};
  // Each record is its size then that many bytes, the first number being its type; a size running
  // past the area stops the search.
  while (records.ok && records.at < extra.size()) {
    const uint64_t size = records.number();
    Fields record{records.take(size)};
    if (!records.ok) break;
    if (record.number() == encryptionRecord && record.ok) return true;
  }
  return false;
}

}  // namespace

std::set<std::string> rar5EncryptedNames(const std::string& path) {
  std::set<std::string> names;
  ByteFile file;
  std::string error;
  uint64_t at = 0;
  if (!file.open(path, error) || !findSignature(file, at)) return names;
  for (;;) {
    // The header's CRC-32, its size, then that many bytes.
    if (at >= file.size) break;
    std::string sizeBytes;
    const auto peek =
        static_cast<std::size_t>(std::min<uint64_t>(7, file.size - at));
    // Seven bytes covers the CRC and a size of up to three bytes; fewer than five cannot hold even
    // a one-byte size.
    if (peek < 5 || !file.readAt(at, peek, sizeBytes)) break;
    // The CRC is skipped, not checked.
    Fields sizeField{std::string_view(sizeBytes).substr(4)};
    const uint64_t size = sizeField.number();
    if (!sizeField.ok || size == 0 || size > largestHeader) break;
    const uint64_t start = at + 4 + sizeField.at;
    std::string header;
    if (!file.readAt(start, static_cast<std::size_t>(size), header)) break;
    Fields fields{header};
    const uint64_t type = fields.number();
    const uint64_t flags = fields.number();
    const uint64_t extraSize = flags & extraAreaFlag ? fields.number() : 0;
    const uint64_t dataSize = flags & dataAreaFlag ? fields.number() : 0;
    // The extraSize test keeps the substr below within the header.
    if (!fields.ok || type == archiveEncryptionHeader || type == endHeader ||
        extraSize > size)
      break;
    if (type == fileHeader) {
      const uint64_t fileFlags = fields.number();
      fields.number();  // unpacked size
      fields.number();  // attributes
      if (fileFlags & timeField) fields.take(4);
      if (fileFlags & crcField) fields.take(4);
      fields.number();  // compression
      fields.number();  // host system
      const std::string_view name = fields.take(fields.number());
      if (!fields.ok) break;
      // The extra area is the last extraSize bytes of the header.
      const std::string_view extra =
          std::string_view(header).substr(header.size() - extraSize);
      if (holdsEncryptionRecord(extra)) names.emplace(name);
    }
    const uint64_t next = start + size + dataSize;
    // The walk must move forward; a sum that wraps around stops it.
    if (next <= at || next < dataSize) break;
    at = next;
  }
  return names;
}
