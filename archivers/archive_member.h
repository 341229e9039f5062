// What the bridge knows about one archive member, whatever its format.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// A member's modification time as the archive stores it, already broken
// down into local calendar fields (DOS archivers store local times).
struct StampFields {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

struct Member {
  std::string name;         // full stored name, "/" between components
  uint64_t size = 0;        // uncompressed
  uint64_t packedSize = 0;  // as stored
  std::string method;       // the format's own name for the method
  StampFields stamp;
  uint32_t crc = 0;  // CRC-16 or CRC-32, as the format stores it
  bool isDirectory = false;
  bool encrypted = false;
  std::string attributes;  // short attribute text for formats that show it
  // Where the format keeps the member: its index in the archive's own order,
  // and for container formats the byte range of its header and data.
  std::size_t index = 0;
  uint64_t blockOffset = 0;
  uint64_t blockLength = 0;
  int methodCode = 0;  // numeric method where a format needs it
};

// Breaks a DOS date/time pair (date in the high 16 bits) into fields.
StampFields stampFromDos(uint32_t dosDateTime);
// The fields in a struct tm (tm_isdst 0), and back.
struct tm tmFromStamp(const StampFields& s);
StampFields stampFromTm(const struct tm& tm);
// Local-time fields of a Unix time.
StampFields stampFromUnix(int64_t t);
// DOS date/time of a Unix time, in local time.
uint32_t dosFromUnix(int64_t t);
