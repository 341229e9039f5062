#include "file_viewer/utf8_matcher.h"

#include <algorithm>
#include <cstring>

#include "console/unicode.h"
#include "file_viewer/candidate_scan.h"
#include "file_viewer/matcher.h"

char32_t byteSearchSymbol(uint8_t byte) {
  const uint8_t upper = searchUpperCase(byte);
  // A code page 437 capital past ASCII gets a symbol beyond every
  // character, so that it meets only bytes of the same capital.
  return upper < 0x80 ? foldCase(upper) : char32_t{0x110000} + upper;
}

namespace {

// How often a byte turns up in text, roughly, for choosing the rarest
// anchor: spaces and common letters high, bytes past ASCII low.
int byteWeight(uint8_t b) {
  if (b >= 0x80) return 2;
  if (b == ' ') return 100;
  if (std::string_view("etaoinshr").find(static_cast<char>(b)) !=
      std::string_view::npos)
    return 40;
  if (b >= 'a' && b <= 'z') return 15;
  if (b >= '0' && b <= '9') return 10;
  if (b == '\n' || b == '\r') return 10;
  return 5;
}

}  // namespace

Utf8SearchPattern makeUtf8SearchPattern(std::string_view text,
                                        uint8_t byteMask) {
  Utf8SearchPattern p;
  p.byteMask = byteMask;
  for (int b = 0; b < 256; ++b)
    p.byteSymbol[b] = byteSearchSymbol(static_cast<uint8_t>(b));

  std::string masked(text);
  for (char& c : masked) c = static_cast<char>(c & byteMask);
  const auto* bytes = reinterpret_cast<const uint8_t*>(masked.data());
  for (std::size_t i = 0; i < masked.size();) {
    const Utf8Char c = decodeUtf8(bytes + i, masked.size() - i);
    if (c.length > 1) {
      p.folded.push_back(foldCase(c.code));
      i += static_cast<std::size_t>(c.length);
    } else {
      p.folded.push_back(p.byteSymbol[bytes[i]]);
      ++i;
    }
  }

  const int len = static_cast<int>(p.folded.size());
  p.failure.assign(len, 0);
  for (int k = 1, border = 0; k < len; ++k) {
    while (border > 0 && p.folded[k] != p.folded[border])
      border = p.failure[border - 1];
    if (p.folded[k] == p.folded[border]) ++border;
    p.failure[k] = border;
  }

  // Each unit of the text can be met by the bytes standing alone with its
  // symbol and by the UTF-8 forms of the characters folding to it. The
  // anchor is the last byte of those forms at the unit where they are
  // rarest.
  std::size_t before = 0;  // most bytes of the units before this one
  int bestCost = 0;
  // The byte lengths an occurrence can take, as a bit set.
  std::vector<bool> sums(1, true);
  for (int k = 0; k < len; ++k) {
    const char32_t symbol = p.folded[k];
    std::vector<uint8_t> lastBytes, firstBytes;
    std::vector<bool> sizes(5, false);
    std::size_t widest = 1;
    for (int b = 0; b < 256; ++b)
      if (p.byteSymbol[b & byteMask] == symbol) {
        lastBytes.push_back(static_cast<uint8_t>(b));
        firstBytes.push_back(static_cast<uint8_t>(b));
        sizes[1] = true;
      }
    const std::vector<char32_t> characters = charactersFoldingTo(symbol);
    if (byteMask == 0xFF) {
      for (char32_t c : characters) {
        std::string form;
        appendUtf8(form, c);
        if (form.size() < 2) continue;
        widest = std::max(widest, form.size());
        lastBytes.push_back(static_cast<uint8_t>(form.back()));
        firstBytes.push_back(static_cast<uint8_t>(form.front()));
        sizes[form.size()] = true;
      }
    }
    for (auto* set : {&lastBytes, &firstBytes}) {
      std::sort(set->begin(), set->end());
      set->erase(std::unique(set->begin(), set->end()), set->end());
    }
    if (k == 0) p.firstBytes = firstBytes;
    if (k == len - 1) p.lastBytes = lastBytes;
    std::vector<bool> next(sums.size() + 4, false);
    for (std::size_t total = 0; total < sums.size(); ++total)
      for (std::size_t size = 1; size <= 4; ++size)
        if (sums[total] && sizes[size]) next[total + size] = true;
    sums = std::move(next);
    int cost = 0;
    for (uint8_t b : lastBytes) cost += byteWeight(b);
    if (byteMask == 0xFF && (k == 0 || cost < bestCost)) {
      bestCost = cost;
      p.anchors = lastBytes;
      p.anchorReach = before + widest - 1;
    }
    before += widest;
  }
  p.longest = before;
  // Anchors past ASCII are rare in most text and do best alone; ASCII ones
  // turn up everywhere, and testing the first and the last byte together
  // weeds out far more, as long as there are few lengths to try, unless
  // the anchor is much rarer than both ends (a hyphen between common
  // letters).
  const auto weightOf = [](const std::vector<uint8_t>& bytes) {
    int sum = 0;
    for (uint8_t b : bytes) sum += byteWeight(b);
    return sum;
  };
  const bool rareAnchors =
      !p.anchors.empty() &&
      (p.anchors.front() >= 0x80 ||  // sorted
       4 * bestCost < std::min(weightOf(p.firstBytes), weightOf(p.lastBytes)));
  if (byteMask == 0xFF && !rareAnchors) {
    for (std::size_t total = 0; total < sums.size(); ++total)
      if (sums[total]) p.lengths.push_back(total);
    if (p.lengths.size() > 4) p.lengths.clear();
  }
  return p;
}


namespace {

// Feeds one unit to the matcher; true when it completes an occurrence.
bool stepUtf8(const Utf8SearchPattern& p, Utf8MatchState& s, char32_t symbol,
              int64_t start) {
  const int len = static_cast<int>(p.folded.size());
  if (s.starts.size() != p.folded.size()) s.starts.assign(p.folded.size(), 0);
  while (s.matched > 0 && symbol != p.folded[s.matched])
    s.matched = p.failure[s.matched - 1];
  if (symbol == p.folded[s.matched]) ++s.matched;
  s.starts[s.units % p.folded.size()] = start;
  ++s.units;
  if (s.matched < len) return false;
  s.matched = p.failure[len - 1];
  return true;
}

// The first byte of the occurrence the last unit fed completed.
int64_t occurrenceStart(const Utf8SearchPattern& p, const Utf8MatchState& s) {
  return s.starts[(s.units - p.folded.size()) % p.folded.size()];
}

// Feeds carried bytes that stand alone, one by one, until one completes an
// occurrence.
bool feedCarryAlone(const Utf8SearchPattern& p, Utf8MatchState& s,
                    Utf8Hit& hit) {
  while (!s.carry.empty()) {
    const uint8_t b = static_cast<uint8_t>(s.carry.front()) & p.byteMask;
    const int64_t at = s.carryOffset;
    s.carry.erase(0, 1);
    ++s.carryOffset;
    if (stepUtf8(p, s, p.byteSymbol[b], at)) {
      hit.last = at;
      hit.first = occurrenceStart(p, s);
      return true;
    }
  }
  s.carryStandsAlone = false;
  return false;
}

}  // namespace

bool findUtf8InBytes(const Utf8SearchPattern& p, Utf8MatchState& s,
                     const uint8_t* data, std::size_t n, int64_t offset,
                     std::size_t& used, Utf8Hit& hit) {
  used = 0;
  if (p.folded.empty()) {
    used = n;
    return false;
  }
  std::size_t i = 0;
  if (!s.carry.empty() && !s.carryStandsAlone) {
    // A sequence the last run cut off: complete it with this run's bytes.
    uint8_t joined[8];
    const std::size_t k = s.carry.size();
    const std::size_t more = std::min<std::size_t>(n, 4 - k);
    std::memcpy(joined, s.carry.data(), k);
    if (more > 0) std::memcpy(joined + k, data, more);
    const Utf8Char c = decodeUtf8(joined, k + more);
    if (c.length > 0) {
      const int64_t at = s.carryOffset;
      i = static_cast<std::size_t>(c.length) - k;
      s.carry.clear();
      if (stepUtf8(p, s, foldCase(c.code), at)) {
        used = i;
        hit.last = offset + static_cast<int64_t>(i) - 1;
        hit.first = occurrenceStart(p, s);
        return true;
      }
    } else if (c.truncated) {
      s.carry.append(reinterpret_cast<const char*>(data), n);
      used = n;
      return false;
    } else {
      s.carryStandsAlone = true;
    }
  }
  if (s.carryStandsAlone && feedCarryAlone(p, s, hit)) return true;

  const bool prefilter = !p.anchors.empty();
  const bool pairs = !p.lengths.empty();
  std::size_t exactUntil = 0;  // the matcher runs unit by unit up to here
  while (i < n) {
    if (pairs && s.matched == 0 && i >= exactUntil) {
      // No partial match: the next occurrence begins at a position that
      // passes the test, or past the tested ones. The matcher starts three
      // bytes before it to find the start of the unit it lands in.
      const std::size_t j = nextPair(p, data, i, n);
      if (j > i + 3) {
        i = j - 3;
        for (int skip = 0; skip < 3 && (data[i] & 0xC0) == 0x80; ++skip) ++i;
        if (i >= n) break;
      }
      const std::size_t longest = p.lengths.back();
      const bool tested = n >= longest && j < n - longest + 1;
      exactUntil = tested ? j + 1 : n + 1;
    } else if (!pairs && prefilter && s.matched == 0 && i >= exactUntil) {
      // No partial match: an occurrence starting at i or later holds an
      // anchor byte at most anchorReach bytes after its start, so the
      // matcher can start that far before the next anchor (or the end of
      // the run, where an occurrence may go on into the next run). Three
      // bytes more let it find the start of the unit it lands in.
      const std::size_t a = nextAnchor(p, data, i, n);
      const std::size_t back = p.anchorReach + 3;
      if (a > i + back) {
        i = a - back;
        // A unit begins at the first byte that cannot continue a sequence,
        // and at the latest three bytes on.
        for (int skip = 0; skip < 3 && i < n && (data[i] & 0xC0) == 0x80;
             ++skip)
          ++i;
        if (i >= n) break;
      }
      exactUntil = a + 1;
    }
    const uint8_t b = data[i] & p.byteMask;
    char32_t symbol;
    std::size_t length = 1;
    if (b < 0x80 || p.byteMask != 0xFF) {
      symbol = p.byteSymbol[b];
    } else {
      const Utf8Char c = decodeUtf8(data + i, n - i);
      if (c.truncated) {
        s.carry.assign(reinterpret_cast<const char*>(data) + i, n - i);
        s.carryOffset = offset + static_cast<int64_t>(i);
        break;
      }
      if (c.length > 0) {
        symbol = foldCase(c.code);
        length = static_cast<std::size_t>(c.length);
      } else {
        symbol = p.byteSymbol[b];
      }
    }
    if (stepUtf8(p, s, symbol, offset + static_cast<int64_t>(i))) {
      used = i + length;
      hit.last = offset + static_cast<int64_t>(used) - 1;
      hit.first = occurrenceStart(p, s);
      return true;
    }
    i += length;
  }
  used = n;
  return false;
}

bool finishUtf8Search(const Utf8SearchPattern& p, Utf8MatchState& s,
                      Utf8Hit& hit) {
  if (p.folded.empty()) {
    s.carry.clear();
    return false;
  }
  s.carryStandsAlone = true;
  return feedCarryAlone(p, s, hit);
}


bool byteMatcherServes(std::string_view text, uint8_t byteMask) {
  for (unsigned char c : text) {
    const uint8_t b = c & byteMask;
    if (b >= 0x80) return false;
    if (byteMask == 0xFF && hasCaseFormsPastAscii(byteSearchSymbol(b)))
      return false;
  }
  return true;
}

bool bytesStandAlone(const uint8_t* bytes, std::size_t n, std::size_t from,
                     std::size_t to) {
  for (std::size_t at = from; at <= to && at < n; ++at) {
    if (bytes[at] < 0x80) continue;
    // A sequence holding this byte begins at most three bytes before it,
    // with a lead byte, which no sequence holds as a later byte.
    for (std::size_t back = 0; back <= 3 && back <= at; ++back) {
      const std::size_t lead = at - back;
      if (bytes[lead] < 0xC2) continue;
      const Utf8Char c = decodeUtf8(bytes + lead, n - lead);
      if (c.length > 1 && static_cast<std::size_t>(c.length) > back)
        return false;
    }
  }
  return true;
}
