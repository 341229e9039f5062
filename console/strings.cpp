/*
 * Byte-string helpers for padding, case changes, trimming, fitting text to a column width, parsing
 * numbers, splitting paths and testing the file system. Each function stands alone and none keeps
 * state. Case changes and trimming touch only ASCII letters and blanks, so other bytes pass
 * through unchanged.
 */
#include "console/strings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <limits>

std::string repeatChar(char ch, int n) {
  // A zero or negative n gives an empty string, so the cast to size_t is reached only for a
  // positive count.
  return n > 0 ? std::string(static_cast<std::size_t>(n), ch) : std::string();
}

std::string spaces(int n) { return repeatChar(' ', n); }

std::string upperCase(std::string_view s) {
  std::string out(s);
  // 0x20 is the distance between an ASCII small letter and its capital, so 'a' (0x61) becomes 'A'
  // (0x41).
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return out;
}

char lowerChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
}

std::string lowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerChar(c);
  return out;
}

std::string padRight(std::string_view s, int n) {
  std::string out(s);
  // The comparison is done in int64_t so that a negative n never pads; when it does pad, n is
  // larger than the size, so the difference is positive.
  if (static_cast<int64_t>(out.size()) < n) out.append(n - out.size(), ' ');
  return out;
}

std::string padLeft(std::string_view s, int n) {
  if (n <= 0) return {};
  // A string already at least n long comes back whole and is never cut.
  if (static_cast<int64_t>(s.size()) >= n) return std::string(s);
  return spaces(n - static_cast<int>(s.size())) + std::string(s);
}

std::string trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

std::string fitWidth(std::string_view s, int w) {
  int64_t length = static_cast<int64_t>(s.size());
  // Too long: the start is dropped and ".." marks the cut. For example, 22 characters fitted into
  // w = 12 keep their last 10 behind "..". Below a width of 2 there is no room, so ".." alone
  // comes back, wider than w.
  if (length > w) {
    if (w < 2) return "..";
    return ".." + std::string(s.substr(s.size() - (w - 2)));
  }
  if (length < w) return padRight(s, w);
  return std::string(s);
}

int32_t toNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = i < s.size() && s[i] == '$';
  if (hex) ++i;
  // An empty string, or a sign or "$" with nothing after it, gives 0.
  if (i == s.size()) return 0;
  uint64_t value = 0;
  for (; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return 0;
    value = value * (hex ? 16 : 10) + digit;
    // Checked after every digit, so the value stays below 2^36 and cannot overflow uint64_t.
    // Decimal stops at INT32_MAX, while hex allows all 32 bits.
    if (hex ? value > 0xFFFFFFFFull
            : value >
                  static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
      return 0;
  }
  // Hex is taken as an unsigned 32-bit pattern, so "$FFFFFFFF" gives -1. "-$10" reads 16, which is
  // then negated to -16.
  int32_t result = hex ? static_cast<int32_t>(static_cast<uint32_t>(value))
                       : static_cast<int32_t>(value);
  // Negating the most negative value wraps, as 32-bit arithmetic does.
  return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(result))
                  : result;
}

std::string numberText(int64_t n) { return std::to_string(n); }

std::string pathPart(int which, std::string_view path) {
  std::size_t slash = path.rfind('/');
  // With no slash the split is at 0, so the directory part is empty and the whole path is the last
  // component.
  std::size_t split = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(which == 1 ? path.substr(0, split) : path.substr(split));
}

std::string withBackslash(std::string_view s) {
  std::string out(s);
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

bool fileExists(const std::string& name) {
  struct stat st;
  return !name.empty() && stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool directoryExists(const std::string& path) {
  // An empty path counts as an existing directory.
  if (path.empty()) return true;
  // A directory we may enter, as changing into it would require.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

std::string pluralSuffix(int64_t n) { return n == 1 ? "" : "s"; }

std::size_t searchBytes(std::string_view buffer, std::string_view pattern) {
  // An empty pattern is reported as not found, although std::string_view::find would return 0 for
  // it.
  if (pattern.empty() || buffer.size() < pattern.size()) return notFound;
  std::size_t at = buffer.find(pattern);
  return at == std::string_view::npos ? notFound : at;
}
