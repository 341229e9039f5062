// Small helpers for the formats whose headers the bridge reads itself:
// positioned reads of an archive file, little-endian numbers and the
// checksums those formats use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ByteFile {
  int fd = -1;
  uint64_t size = 0;
  ByteFile() = default;
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;
  ~ByteFile();
  bool open(const std::string& path, std::string& error);
  // Exactly n bytes at offset, or false (also past the end of the file).
  // Small reads are served from a buffer of the next 64 KiB, so walking
  // the headers of an archive costs a read call per 64 KiB, not several per
  // member.
  bool readAt(uint64_t offset, std::size_t n, std::string& out) const;
  // Copies length bytes from offset to fd.
  bool copyTo(uint64_t offset, uint64_t length, int outFd) const;

 private:
  bool readDirect(uint64_t offset, std::size_t n, char* to) const;
  mutable std::string buffer_;
  mutable uint64_t bufferStart_ = 0;
};

inline uint16_t le16(std::string_view s, std::size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) |
                               (static_cast<unsigned char>(s[at + 1]) << 8));
}
inline uint32_t le32(std::string_view s, std::size_t at) {
  return le16(s, at) | (static_cast<uint32_t>(le16(s, at + 2)) << 16);
}
void putLe16(std::string& s, uint16_t v);
void putLe32(std::string& s, uint32_t v);

// CRC-16 of ARC, PAK and LHA (polynomial 0xA001, reflected, initial 0).
uint16_t crc16Update(uint16_t crc, const void* data, std::size_t n);
// CRC-32 of ZIP and ARJ.
uint32_t crc32Update(uint32_t crc, const void* data, std::size_t n);

// Size and checksums of a whole file, read through a descriptor from its
// start.
struct FileSums {
  uint64_t size = 0;
  uint16_t crc16 = 0;
  uint32_t crc32 = 0;
};
bool sumFile(int fd, FileSums& sums);
bool sumPath(const std::string& path, FileSums& sums);
