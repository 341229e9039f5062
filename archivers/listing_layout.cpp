#include "listing_layout.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "name_match.h"

namespace {

std::string rightAligned(std::string_view s, std::size_t width) {
  return s.size() >= width
             ? std::string(s)
             : std::string(width - s.size(), ' ') + std::string(s);
}

std::string leftFitted(std::string_view s, std::size_t width) {
  std::string r(s.substr(0, width));
  r.resize(width, ' ');
  return r;
}

// A number in a fixed-width column; one too wide for it is shown in
// binary thousands, millions or milliards so the columns after it stay put.
std::string fixedNumber(uint64_t value, std::size_t width) {
  std::string digits = std::to_string(value);
  const char* units = "KMGT";
  for (int u = 0; digits.size() > width && u < 4; ++u) {
    value = (value + 1023) / 1024;
    digits = std::to_string(value) + units[u];
  }
  return rightAligned(digits, width);
}

// Written by hand rather than through snprintf: a listing calls these
// several times per member, and the formatting was most of its time.
std::string twoDigits(int v) {
  const int d = ((v % 100) + 100) % 100;
  return {static_cast<char>('0' + d / 10), static_cast<char>('0' + d % 10)};
}

// value in upper-case hex, exactly `places` digits (the low ones).
std::string hexPlaces(uint32_t value, int places) {
  static const char digits[] = "0123456789ABCDEF";
  std::string r(static_cast<std::size_t>(places), '0');
  for (int i = places - 1; i >= 0; --i, value >>= 4)
    r[static_cast<std::size_t>(i)] = digits[value & 15];
  return r;
}

std::string monthDayYear(const StampFields& s) {
  return twoDigits(s.month) + "-" + twoDigits(s.day) + "-" + twoDigits(s.year);
}
std::string yearMonthDay(const StampFields& s) {
  return twoDigits(s.year) + "-" + twoDigits(s.month) + "-" + twoDigits(s.day);
}
std::string hourMinute(const StampFields& s) {
  return twoDigits(s.hour) + ":" + twoDigits(s.minute);
}
std::string hourMinuteSecond(const StampFields& s) {
  return hourMinute(s) + ":" + twoDigits(s.second);
}

std::string nameField(const Member& m) {
  return m.isDirectory ? std::string() : printableName(lastComponent(m.name));
}

// PKZIP's ratio: the share of the size that compression saved.
std::string savedPercent(uint64_t size, uint64_t packed) {
  long long pct = 0;
  if (size > 0)
    pct = 100 - static_cast<long long>(
                    (static_cast<long double>(packed) * 100) / size + 0.5L);
  if (pct < -99) pct = -99;
  return rightAligned(std::to_string(pct) + "%", 4);
}

// LHA's and ARJ's ratio: packed size over size.
double packedShare(uint64_t size, uint64_t packed) {
  return size == 0 ? 0.0
                   : static_cast<double>(packed) / static_cast<double>(size);
}

// The viewer undoes at most two extra places in front of the date: the
// size's own eighth and ninth digits, or as many as the size leaves to the
// compressed size. A number that would push further is shown in binary
// thousands or millions within its seven places.
std::string zipLine(const Member& m) {
  std::string size = std::to_string(m.size);
  if (size.size() > 9) size = fixedNumber(m.size, 7);
  std::string packed = std::to_string(m.packedSize);
  if (packed.size() > 7 + (9 - std::max<std::size_t>(size.size(), 7)))
    packed = fixedNumber(m.packedSize, 7);
  std::string line = rightAligned(size, 7);
  line += "  " + leftFitted(m.method, 6) + " ";
  line += rightAligned(packed, 7) + " ";
  line += savedPercent(m.size, m.packedSize) + "  ";
  line += monthDayYear(m.stamp) + "  " + hourMinute(m.stamp) + "  ";
  line += nameField(m);
  return line;
}

std::string lzhLine(const Member& m) {
  char ratio[16];
  std::snprintf(ratio, sizeof ratio, "%.1f%%",
                packedShare(m.size, m.packedSize) * 100);
  const std::string crc = hexPlaces(m.crc & 0xFFFF, 4);
  std::string line = "  " + leftFitted(nameField(m), 14);
  line += fixedNumber(m.size, 8) + "  " + fixedNumber(m.packedSize, 8) + " ";
  line += rightAligned(std::string(ratio).substr(0, 6), 6) + " ";
  line += yearMonthDay(m.stamp) + " " + hourMinuteSecond(m.stamp) + " ";
  line +=
      leftFitted(m.attributes, 4) + " " + leftFitted(m.method, 5) + " " + crc;
  return line;
}

std::string arjLine(const Member& m) {
  double share = packedShare(m.size, m.packedSize);
  if (share > 9.999) share = 9.999;
  char ratio[16];
  std::snprintf(ratio, sizeof ratio, "%.3f", share);
  const std::string crc = hexPlaces(m.crc, 8);
  std::string line = leftFitted(nameField(m), 12) + " ";
  // The viewer reads only the last eight places of ARJ's ten-wide size
  // column, so a size must fit in eight.
  line += rightAligned(fixedNumber(m.size, 8), 10) + " " +
          fixedNumber(m.packedSize, 10) + " ";
  line += rightAligned(ratio, 5) + " ";
  line += yearMonthDay(m.stamp) + " " + hourMinuteSecond(m.stamp) + " ";
  line += crc + " " + m.method;
  return line;
}

std::string pakLine(const Member& m) {
  const std::string crc = hexPlaces(m.crc & 0xFFFF, 4);
  std::string line = leftFitted(nameField(m), 12) + "  ";
  line += fixedNumber(m.size, 8) + "  ";
  line += monthDayYear(m.stamp) + "  " + hourMinute(m.stamp) + "  ";
  line += leftFitted(m.method, 10) + " " + fixedNumber(m.packedSize, 8) + "  " +
          crc;
  return line;
}

// A line with each text starting at its 1-based column.
std::string placed(
    std::initializer_list<std::pair<std::size_t, std::string_view>> parts) {
  std::string line;
  for (const auto& [column, text] : parts) {
    if (line.size() < column - 1) line.resize(column - 1, ' ');
    line.replace(column - 1, std::min(text.size(), line.size() - (column - 1)),
                 text);
  }
  return line;
}

std::string plural(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

std::string printableName(std::string_view name) {
  std::string r(name);
  for (char& c : r)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return r;
}

std::string formatMemberLine(ListingStyle style, const Member& m) {
  std::string line;
  // The viewer ends its scan at the first line that carries the ruler's
  // marker at the marker's column. ARJ's and PAK's name fields cover that
  // column, so a name such as twelve dashes (ARJ) or "abcdefgh====" (PAK)
  // would end the listing there; its field shows a "?" at the marker's
  // first place instead, and the full name still follows the TAB.
  std::string_view marker;
  std::size_t column = 1;
  switch (style) {
    case ListingStyle::Zip:
      line = zipLine(m);
      marker = " ------";
      break;
    case ListingStyle::Lzh:
      line = lzhLine(m);
      marker = "--------------";
      break;
    case ListingStyle::Arj:
      line = arjLine(m);
      marker = "------------";
      break;
    case ListingStyle::Pak:
      line = pakLine(m);
      marker = "====";
      column = 9;
      break;
  }
  if (line.size() >= column - 1 + marker.size() &&
      line.compare(column - 1, marker.size(), marker) == 0)
    line[column - 1] = '?';
  return line;
}

ListingWriter::ListingWriter(ListingStyle style, std::string_view archivePath,
                             Sink sink)
    : style_(style), path_(printableName(archivePath)), sink_(std::move(sink)) {
  std::string out, title, ruler;
  switch (style_) {
    case ListingStyle::Zip:
      out =
          "PKZIP archiver bridge (libzip)\n\nSearching ZIP: " + path_ + "\n\n";
      title = placed({{2, "Length"},
                      {10, "Method"},
                      {19, "Size"},
                      {24, "Ratio"},
                      {31, "Date"},
                      {41, "Time"},
                      {48, "Name"}});
      ruler = placed({{1, " ------"},
                      {10, "------"},
                      {17, "-------"},
                      {25, "----"},
                      {31, "--------"},
                      {41, "-----"},
                      {48, "----"}});
      break;
    case ListingStyle::Lzh:
      out = "LHA archiver bridge\n\nListing of archive : " + path_ + "\n\n";
      title =
          "  Name          Original    Packed  Ratio   Date     Time    Attr "
          "Type  CRC";
      ruler =
          "--------------  --------  -------- ------ -------- -------- ---- "
          "----- ----";
      break;
    case ListingStyle::Arj:
      out = "ARJ archiver bridge (arj)\n\nProcessing archive: " + path_ + "\n";
      title =
          "Filename       Original Compressed Ratio DateTime modified CRC-32   "
          "Method";
      ruler =
          "------------ ---------- ---------- ----- ----------------- -------- "
          "------";
      break;
    case ListingStyle::Pak:
      out = "PAK archiver bridge\n\nArchive: " + path_ + "\n\n";
      title =
          "Name          Length    Date      Time   Method     Size now  CRC";
      ruler =
          "============  ========  ========  =====  ========== ========  ====";
      break;
  }
  ruler_ = ruler;
  pending_ = out + title + "\n" + ruler + "\n";
}

void ListingWriter::add(const Member& m) {
  totalSize_ += m.size;
  totalPacked_ += m.packedSize;
  ++count_;
  pending_ += formatMemberLine(style_, m);
  pending_ += '\t';
  pending_ += listedName(m.name);
  pending_ += '\n';
  if (pending_.size() >= 1 << 16) {
    sink_(pending_);
    pending_.clear();
  }
}

void ListingWriter::finish() {
  std::string trailer, totals;
  switch (style_) {
    case ListingStyle::Zip:
      trailer = ruler_;
      totals = rightAligned(std::to_string(totalSize_), 7) + "          " +
               rightAligned(std::to_string(totalPacked_), 7) + " " +
               savedPercent(totalSize_, totalPacked_) + std::string(19, ' ') +
               plural(count_, "file");
      break;
    case ListingStyle::Lzh:
      trailer = ruler_;
      totals = "  " + leftFitted(plural(count_, "file"), 14) +
               fixedNumber(totalSize_, 8) + "  " + fixedNumber(totalPacked_, 8);
      break;
    case ListingStyle::Arj:
      trailer = "------------ ---------- ---------- -----";
      totals = leftFitted(plural(count_, "file"), 12) + " " +
               fixedNumber(totalSize_, 10) + " " +
               fixedNumber(totalPacked_, 10);
      break;
    case ListingStyle::Pak:
      trailer = "        ====  ========";
      totals = "Total   " + fixedNumber(count_, 4) + "  " +
               fixedNumber(totalSize_, 8);
      break;
  }
  pending_ += trailer + "\n" + totals + "\n";
  sink_(pending_);
  pending_.clear();
}

std::string formatListing(ListingStyle style,
                          const std::vector<Member>& members,
                          std::string_view archivePath) {
  std::string out;
  ListingWriter writer(style, archivePath,
                       [&out](std::string_view text) { out += text; });
  for (const Member& m : members) writer.add(m);
  writer.finish();
  return out;
}
