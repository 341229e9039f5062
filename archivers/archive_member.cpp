/*
 * Converts member times between packed DOS date/time words, broken-down StampFields, struct tm and
 * Unix seconds in local time.
 */
#include "archivers/archive_member.h"

#include <ctime>

StampFields stampFromDos(uint32_t dos) {
  StampFields s;
  // For example, date 0x5021 gives year 1980 + 40, month 1 and day 1. DOS stores seconds halved,
  // so they always come back even.
  uint32_t date = dos >> 16, time = dos & 0xFFFF;
  s.year = 1980 + static_cast<int>((date >> 9) & 0x7F);
  s.month = static_cast<int>((date >> 5) & 0x0F);
  s.day = static_cast<int>(date & 0x1F);
  s.hour = static_cast<int>((time >> 11) & 0x1F);
  s.minute = static_cast<int>((time >> 5) & 0x3F);
  s.second = static_cast<int>((time & 0x1F) * 2);
  return s;
}

struct tm tmFromStamp(const StampFields& s) {
  // The struct is value-initialized, so tm_isdst and the other unset fields are 0.
  struct tm tm {};
  tm.tm_year = s.year - 1900;
  tm.tm_mon = s.month - 1;
  tm.tm_mday = s.day;
  tm.tm_hour = s.hour;
  tm.tm_min = s.minute;
  tm.tm_sec = s.second;
  return tm;
}

StampFields stampFromTm(const struct tm& tm) {
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
          tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

StampFields stampFromUnix(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  // A time that localtime_r cannot convert gives the default fields, 1980-01-01 00:00:00.
  if (!localtime_r(&tt, &tm)) return {};
  return stampFromTm(tm);
}

uint32_t dosFromUnix(int64_t t) {
  StampFields s = stampFromUnix(t);
  // The seven year bits cover 1980 to 2107. Earlier times become the default stamp, and later
  // years are clamped to 2107.
  if (s.year < 1980) s = StampFields{};
  if (s.year > 2107) s.year = 2107;
  uint32_t date = (static_cast<uint32_t>(s.year - 1980) << 9) |
                  (static_cast<uint32_t>(s.month) << 5) |
                  static_cast<uint32_t>(s.day);
  uint32_t time = (static_cast<uint32_t>(s.hour) << 11) |
                  (static_cast<uint32_t>(s.minute) << 5) |
                  static_cast<uint32_t>(s.second / 2);
  return (date << 16) | time;
}
