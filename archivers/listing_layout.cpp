#include "archivers/listing_layout.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "archivers/name_match.h"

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

// The pieces of the ZIP and PAK lines, appended to the listing's buffer as
// they are made: those two listings are the long ones, and building each
// line from temporary strings was most of their time.
void appendSpaces(std::string& out, std::size_t n) { out.append(n, ' '); }

void appendRight(std::string& out, std::string_view s, std::size_t width) {
  if (s.size() < width) appendSpaces(out, width - s.size());
  out += s;
}

void appendLeftFitted(std::string& out, std::string_view s, std::size_t width) {
  s = s.substr(0, width);
  out += s;
  appendSpaces(out, width - s.size());
}

// The decimal digits of value, in buf; returns their count.
std::size_t decimal(uint64_t value, char* buf) {
  char rev[24];
  std::size_t n = 0;
  do {
    rev[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (std::size_t i = 0; i < n; ++i) buf[i] = rev[n - 1 - i];
  return n;
}

// fixedNumber, appended.
void appendFixedNumber(std::string& out, uint64_t value, std::size_t width) {
  char buf[32];
  std::size_t n = decimal(value, buf);
  const char* units = "KMGT";
  for (int u = 0; n > width && u < 4; ++u) {
    value = (value + 1023) / 1024;
    n = decimal(value, buf);
    buf[n++] = units[u];
  }
  appendRight(out, std::string_view(buf, n), width);
}

void appendTwoDigits(std::string& out, int v) {
  const int d = ((v % 100) + 100) % 100;
  out += static_cast<char>('0' + d / 10);
  out += static_cast<char>('0' + d % 10);
}

void appendMonthDayYear(std::string& out, const StampFields& s) {
  appendTwoDigits(out, s.month);
  out += '-';
  appendTwoDigits(out, s.day);
  out += '-';
  appendTwoDigits(out, s.year);
}

void appendHourMinute(std::string& out, const StampFields& s) {
  appendTwoDigits(out, s.hour);
  out += ':';
  appendTwoDigits(out, s.minute);
}

void appendHex(std::string& out, uint32_t value, int places) {
  static const char digits[] = "0123456789ABCDEF";
  for (int i = places - 1; i >= 0; --i) out += digits[(value >> (4 * i)) & 15];
}

// nameField, appended: the last component with control characters as "?".
void appendNameField(std::string& out, const Member& m, std::size_t width) {
  std::string_view name;
  if (!m.isDirectory) {
    name = m.name;
    std::size_t sep = name.find_last_of("/\\");
    if (sep != std::string_view::npos) name = name.substr(sep + 1);
  }
  if (width == 0) width = name.size();
  std::size_t start = out.size();
  appendLeftFitted(out, name, width);
  for (std::size_t i = start; i < start + std::min(width, name.size()); ++i)
    if (static_cast<unsigned char>(out[i]) < 0x20 || out[i] == 0x7F)
      out[i] = '?';
}

// The viewer undoes at most two extra places in front of the date: the
// size's own eighth and ninth digits, or as many as the size leaves to the
// compressed size. A number that would push further is shown in binary
// thousands or millions within its seven places.
void appendZipLine(std::string& out, const Member& m) {
  char size[32], packed[32];
  std::size_t sizeDigits = decimal(m.size, size),
              packedDigits = decimal(m.packedSize, packed);
  const std::size_t start = out.size();
  if (sizeDigits > 9)
    appendFixedNumber(out, m.size, 7);
  else
    appendRight(out, std::string_view(size, sizeDigits), 7);
  const std::size_t shown = out.size() - start;
  out += "  ";
  appendLeftFitted(out, m.method, 6);
  out += ' ';
  if (packedDigits > 7 + (9 - std::max<std::size_t>(shown, 7)))
    appendFixedNumber(out, m.packedSize, 7);
  else
    appendRight(out, std::string_view(packed, packedDigits), 7);
  out += ' ';
  out += savedPercent(m.size, m.packedSize);
  out += "  ";
  appendMonthDayYear(out, m.stamp);
  out += "  ";
  appendHourMinute(out, m.stamp);
  out += "  ";
  appendNameField(out, m, 0);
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

void appendPakLine(std::string& out, const Member& m) {
  appendNameField(out, m, 12);
  out += "  ";
  appendFixedNumber(out, m.size, 8);
  out += "  ";
  appendMonthDayYear(out, m.stamp);
  out += "  ";
  appendHourMinute(out, m.stamp);
  out += "  ";
  appendLeftFitted(out, m.method, 10);
  out += ' ';
  appendFixedNumber(out, m.packedSize, 8);
  out += "  ";
  appendHex(out, m.crc & 0xFFFF, 4);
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
  appendMemberLine(line, style, m);
  return line;
}

void appendMemberLine(std::string& out, ListingStyle style, const Member& m) {
  const std::size_t start = out.size();
  // The viewer ends its scan at the first line that carries the ruler's
  // marker at the marker's column. ARJ's and PAK's name fields cover that
  // column, so a name such as twelve dashes (ARJ) or "abcdefgh====" (PAK)
  // would end the listing there; its field shows a "?" at the marker's
  // first place instead, and the full name still follows the TAB.
  std::string_view marker;
  std::size_t column = 1;
  switch (style) {
    case ListingStyle::Zip:
    case ListingStyle::Multi:
      appendZipLine(out, m);
      marker = " ------";
      break;
    case ListingStyle::Lzh:
      out += lzhLine(m);
      marker = "--------------";
      break;
    case ListingStyle::Arj:
      out += arjLine(m);
      marker = "------------";
      break;
    case ListingStyle::Pak:
      appendPakLine(out, m);
      marker = "====";
      column = 9;
      break;
  }
  const std::size_t at = start + column - 1;
  if (out.size() >= at + marker.size() &&
      out.compare(at, marker.size(), marker) == 0)
    out[at] = '?';
}

ListingWriter::ListingWriter(ListingStyle style, std::string_view archivePath,
                             Sink sink)
    : style_(style), path_(printableName(archivePath)), sink_(std::move(sink)) {
  std::string out, title, ruler;
  switch (style_) {
    case ListingStyle::Zip:
    case ListingStyle::Multi:
      out = style_ == ListingStyle::Zip
                ? "PKZIP archiver bridge (libzip)\n\nSearching ZIP: " + path_ +
                      "\n\n"
                : "LIBARC archiver bridge (libarchive)\n\nSearching: " + path_ +
                      "\n\n";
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
  appendMemberLine(pending_, style_, m);
  pending_ += '\t';
  appendListedName(pending_, m.name);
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
    case ListingStyle::Multi:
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
