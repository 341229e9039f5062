#include "text_finder/matcher.h"

#include <algorithm>
#include <cstring>

#include "text_finder/candidate_scan.h"
#include "console/cp437.h"

namespace {

// Case folding by the text finder's rule: every letter to its own capital
// (console/cp437.h).
const std::array<uint8_t, 256>& fold = capitalUpperCase;

// How often a byte turns up in ordinary text and source code, roughly; only
// the order matters. Used to pick the rarest places of the text to test
// first.
int byteFrequency(uint8_t c) {
  static const char common[] = " etaoinsrhldcumfpgwybvkxjqz";
  if (c == ' ') return 1000;
  if (c >= 'a' && c <= 'z') {
    const char* at = std::strchr(common, c);
    return 900 - static_cast<int>(at - common) * 30;
  }
  if (c >= 'A' && c <= 'Z')
    return byteFrequency(static_cast<uint8_t>(c + 0x20)) / 4;
  if (c >= '0' && c <= '9') return 150;
  switch (c) {
    case '\n':
    case '\t':
    case '.':
    case ',':
    case '(':
    case ')':
    case '_':
    case ';':
    case '*':
    case '/':
    case '=':
    case '-':
      return 200;
    case '"':
    case '\'':
    case '#':
    case '<':
    case '>':
    case '{':
    case '}':
    case ':':
    case '[':
    case ']':
    case '+':
      return 100;
  }
  if (c < 0x20 || c == 0x7F) return 1;
  if (c >= 0x80) return 10;
  return 30;
}

int classFrequency(uint8_t folded) {
  int sum = 0;
  for (int c = 0; c < 256; ++c)
    if (fold[c] == folded) sum += byteFrequency(static_cast<uint8_t>(c));
  return sum;
}

Matcher::CompareSet compareSetOf(const std::array<bool, 256>& inClass) {
  Matcher::CompareSet set;
  for (int c = 0; c < 256; ++c) {
    if (!inClass[c]) continue;
    bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
    if (lower && inClass[c - 0x20]) continue;  // covered with its capital
    if (upper && inClass[c + 0x20]) {
      set.orMask[set.count] = 0x20;
      set.value[set.count++] = static_cast<uint8_t>(c + 0x20);
    } else {
      set.orMask[set.count] = 0;
      set.value[set.count++] = static_cast<uint8_t>(c);
    }
  }
  return set;
}

}  // namespace

uint8_t upcaseChar(uint8_t ch) { return fold[ch]; }

std::string upcaseText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(fold[static_cast<uint8_t>(c)]);
  return out;
}

void buildSkipTable(std::string_view text, SkipTable& table) {
  std::size_t m = text.size();
  uint16_t whole = static_cast<uint16_t>(std::min<std::size_t>(m, 0xFFFF));
  table.fill(whole);
  for (std::size_t i = 0; i + 1 < m; ++i)
    table[static_cast<uint8_t>(text[i])] =
        static_cast<uint16_t>(std::min<std::size_t>(m - 1 - i, 0xFFFF));
}

uint16_t findInLine(const uint8_t* buffer, std::size_t n,
                    const SkipTable& table, std::string_view text) {
  std::size_t m = text.size();
  if (m == 0) return noMatch;
  const uint8_t* t = reinterpret_cast<const uint8_t*>(text.data());
  uint8_t last = t[m - 1];
  std::size_t p = m - 1;
  while (p < n) {
    uint8_t ch = fold[buffer[p]];
    if (ch != last) {
      p += table[ch];
      continue;
    }
    std::size_t k = 1;
    while (k < m && fold[buffer[p - k]] == t[m - 1 - k]) ++k;
    if (k == m) return static_cast<uint16_t>(p - m + 1);
    p += table[last];
  }
  return noMatch;
}

Matcher makeMatcher(std::string_view foldedText) {
  Matcher matcher;
  matcher.text = std::string(foldedText);
  buildSkipTable(matcher.text, matcher.skipTable);
  std::size_t m = matcher.text.size();
  if (m == 0) return matcher;
  // The rarest place first; the second place prefers a different byte.
  std::size_t best = 0;
  int bestScore = 1 << 30;
  for (std::size_t i = 0; i < m; ++i) {
    int score = classFrequency(static_cast<uint8_t>(matcher.text[i]));
    if (score < bestScore) best = i, bestScore = score;
  }
  std::size_t second = best;
  int secondScore = 1 << 30;
  for (std::size_t i = 0; i < m; ++i) {
    if (i == best) continue;
    int score = classFrequency(static_cast<uint8_t>(matcher.text[i]));
    if (matcher.text[i] == matcher.text[best]) score += 5000;
    if (score < secondScore) second = i, secondScore = score;
  }
  matcher.rareOffset1 = std::min(best, second);
  matcher.rareOffset2 = std::max(best, second);
  for (int c = 0; c < 256; ++c) {
    uint8_t f = fold[c];
    matcher.inClass1[c] =
        f == static_cast<uint8_t>(matcher.text[matcher.rareOffset1]);
    matcher.inClass2[c] =
        f == static_cast<uint8_t>(matcher.text[matcher.rareOffset2]);
  }
  matcher.compare1 = compareSetOf(matcher.inClass1);
  matcher.compare2 = compareSetOf(matcher.inClass2);
  return matcher;
}

bool foldedEquals(const uint8_t* data, std::string_view text) {
  for (std::size_t k = 0; k < text.size(); ++k)
    if (fold[data[k]] != static_cast<uint8_t>(text[k])) return false;
  return true;
}

std::size_t findFolded(const Matcher& matcher, const uint8_t* data,
                       std::size_t from, std::size_t n) {
  std::size_t m = matcher.text.size();
  if (m == 0 || n < m || from > n - m) return n;
  return scanCandidates(matcher, data, from, n);
}
