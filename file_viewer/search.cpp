#include "file_viewer/search.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "console/boxes.h"
#include "console/line_scan.h"
#include "file_viewer/file_browser.h"
#include "file_viewer/render.h"
#include "console/screen.h"
#include "console/unicode.h"
#include "file_viewer/window_kit.h"

namespace {

constexpr uint8_t CR = 13, LF = 10;

}  // namespace

uint8_t searchUpperCase(uint8_t byte) {
  const uint8_t upper = nationalUpper(byte);
  // The country table turns é into a plain E but leaves the capital É as
  // it is; folding É to E as well lets the two forms of the letter find
  // each other.
  return upper == 0x90 ? static_cast<uint8_t>('E') : upper;
}

SearchPattern makeSearchPattern(std::string_view text, uint8_t byteMask) {
  SearchPattern p;
  for (unsigned char c : text)
    p.upper.push_back(static_cast<char>(searchUpperCase(c & byteMask)));
  for (int b = 0; b < 256; ++b)
    p.fold[b] = searchUpperCase(static_cast<uint8_t>(b & byteMask));

  const int len = static_cast<int>(p.upper.size());
  p.failure.assign(len, 0);
  for (int k = 1, border = 0; k < len; ++k) {
    while (border > 0 && p.upper[k] != p.upper[border])
      border = p.failure[border - 1];
    if (p.upper[k] == p.upper[border]) ++border;
    p.failure[k] = border;
  }
  if (len > 0) {
    for (int b = 0; b < 256; ++b) {
      if (p.fold[b] == static_cast<uint8_t>(p.upper.front()))
        p.firstForms.push_back(static_cast<uint8_t>(b));
      if (p.fold[b] == static_cast<uint8_t>(p.upper.back()))
        p.lastForms.push_back(static_cast<uint8_t>(b));
    }
  }
  return p;
}

namespace {

// How far ahead the pair tests (nextCandidate, nextPair) ask for the bytes
// they will test. A scan served from a mapping of the file reads memory
// the hardware does not fetch ahead across pages; a pattern whose first
// and last bytes are common stops so often that it would wait on every
// page otherwise.
constexpr std::size_t prefetchAhead = 1024;

#if defined(KV_HAVE_AVX2_PATH)
// Thirty-two positions at a time from j while j + 32 <= end. True with j
// on the first position whose bytes at j and at j + last are raw forms of
// the pattern's first and last byte; false with j on the first position
// past the vector steps.
__attribute__((target("avx2"))) bool nextCandidateAvx2(const SearchPattern& p,
                                                       const uint8_t* data,
                                                       std::size_t& j,
                                                       std::size_t end,
                                                       std::size_t last) {
  __m256i firsts[256], lasts[256];
  const std::size_t nf = p.firstForms.size(), nl = p.lastForms.size();
  for (std::size_t k = 0; k < nf; ++k)
    firsts[k] = _mm256_set1_epi8(static_cast<char>(p.firstForms[k]));
  for (std::size_t k = 0; k < nl; ++k)
    lasts[k] = _mm256_set1_epi8(static_cast<char>(p.lastForms[k]));
  for (; j + 32 <= end; j += 32) {
    if (j + prefetchAhead < end)
      _mm_prefetch(reinterpret_cast<const char*>(data + j + prefetchAhead),
                   _MM_HINT_T0);
    const __m256i a =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + j));
    __m256i hitA = _mm256_cmpeq_epi8(a, firsts[0]);
    for (std::size_t k = 1; k < nf; ++k)
      hitA = _mm256_or_si256(hitA, _mm256_cmpeq_epi8(a, firsts[k]));
    if (_mm256_movemask_epi8(hitA) == 0) continue;
    const __m256i b =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + j + last));
    __m256i hitB = _mm256_cmpeq_epi8(b, lasts[0]);
    for (std::size_t k = 1; k < nl; ++k)
      hitB = _mm256_or_si256(hitB, _mm256_cmpeq_epi8(b, lasts[k]));
    const unsigned mask = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_and_si256(hitA, hitB)));
    if (mask != 0) {
      j += static_cast<std::size_t>(std::countr_zero(mask));
      return true;
    }
  }
  return false;
}
#endif

// The first position j >= from at which an occurrence could begin: its
// first and its last byte both fold to the pattern's. Only positions whose
// last byte lies inside the run can be tested this way; when none of them
// passes, the result is the first untestable position (at most n), from
// which the caller runs the matcher byte by byte so that a partial match
// can carry over into the next run.
std::size_t nextCandidate(const SearchPattern& p, const uint8_t* data,
                          std::size_t from, std::size_t n) {
  const std::size_t last = p.upper.size() - 1;
  const std::size_t end = n > last ? n - last : 0;
  std::size_t j = from;
#if defined(KV_HAVE_AVX2_PATH)
  if (j + 32 <= end && avx2Scans() && nextCandidateAvx2(p, data, j, end, last))
    return j;
#endif
#if defined(__SSE2__)
  // Sixteen positions at a time: compare the bytes at j.. and at j+last..
  // with every raw form of the first and the last pattern byte.
  __m128i firsts[256], lasts[256];
  const std::size_t nf = p.firstForms.size(), nl = p.lastForms.size();
  for (std::size_t k = 0; k < nf; ++k)
    firsts[k] = _mm_set1_epi8(static_cast<char>(p.firstForms[k]));
  for (std::size_t k = 0; k < nl; ++k)
    lasts[k] = _mm_set1_epi8(static_cast<char>(p.lastForms[k]));
  while (j + 16 <= end) {
    if (j + prefetchAhead < n)
      _mm_prefetch(reinterpret_cast<const char*>(data + j + prefetchAhead),
                   _MM_HINT_T0);
    const __m128i a =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j));
    __m128i hitA = _mm_setzero_si128();
    for (std::size_t k = 0; k < nf; ++k)
      hitA = _mm_or_si128(hitA, _mm_cmpeq_epi8(a, firsts[k]));
    if (_mm_movemask_epi8(hitA) != 0) {
      const __m128i b =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j + last));
      __m128i hitB = _mm_setzero_si128();
      for (std::size_t k = 0; k < nl; ++k)
        hitB = _mm_or_si128(hitB, _mm_cmpeq_epi8(b, lasts[k]));
      const unsigned mask =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(hitA, hitB)));
      if (mask != 0)
        return j + static_cast<std::size_t>(std::countr_zero(mask));
    }
    j += 16;
  }
#endif
  const uint8_t first = static_cast<uint8_t>(p.upper.front());
  const uint8_t lastByte = static_cast<uint8_t>(p.upper.back());
  for (; j < end; ++j)
    if (p.fold[data[j]] == first && p.fold[data[j + last]] == lastByte)
      return j;
  return std::max(from, std::min(end, n));
}

}  // namespace

std::size_t findInBytes(const SearchPattern& p, int& matched,
                        const uint8_t* data, std::size_t n) {
  const int len = static_cast<int>(p.upper.size());
  if (len == 0) return n;
  const auto* up = reinterpret_cast<const uint8_t*>(p.upper.data());
  // Positions from `testable` on cannot be tested whole within the run.
  const std::size_t last = static_cast<std::size_t>(len - 1);
  const std::size_t testable = n > last ? n - last : 0;
  std::size_t i = 0;
  while (i < n) {
    // With no partial match under way, a position that cannot begin an
    // occurrence cannot start one either: skip to the next one that can.
    if (matched == 0 && i < testable) {
      i = nextCandidate(p, data, i, n);
      if (i >= n) break;
    }
    const uint8_t c = p.fold[data[i]];
    while (matched > 0 && c != up[matched]) matched = p.failure[matched - 1];
    if (c == up[matched]) ++matched;
    if (matched == len) {
      matched = p.failure[len - 1];
      return i;
    }
    ++i;
  }
  return n;
}

// --- the UTF-8 view ---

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
  // weeds out far more, as long as there are few lengths to try.
  const bool rareAnchors =
      !p.anchors.empty() && p.anchors.front() >= 0x80;  // sorted
  if (byteMask == 0xFF && !rareAnchors) {
    for (std::size_t total = 0; total < sums.size(); ++total)
      if (sums[total]) p.lengths.push_back(total);
    if (p.lengths.size() > 4) p.lengths.clear();
  }
  return p;
}

namespace {

#if defined(KV_HAVE_AVX2_PATH)
// Thirty-two positions at a time from j while j + 32 <= n: true with j on
// the first anchor byte, false with j on the first position past the
// vector steps.
__attribute__((target("avx2"))) bool nextAnchorAvx2(const Utf8SearchPattern& p,
                                                    const uint8_t* data,
                                                    std::size_t& j,
                                                    std::size_t n) {
  __m256i wanted[256];
  const std::size_t count = p.anchors.size();
  for (std::size_t k = 0; k < count; ++k)
    wanted[k] = _mm256_set1_epi8(static_cast<char>(p.anchors[k]));
  for (; j + 32 <= n; j += 32) {
    const __m256i a =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + j));
    __m256i hit = _mm256_cmpeq_epi8(a, wanted[0]);
    for (std::size_t k = 1; k < count; ++k)
      hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(a, wanted[k]));
    const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hit));
    if (mask != 0) {
      j += static_cast<std::size_t>(std::countr_zero(mask));
      return true;
    }
  }
  return false;
}
#endif

#if defined(KV_HAVE_AVX2_PATH)
// The anchors met in 32 bytes, for K of them held in registers.
template <int K>
__attribute__((target("avx2"), always_inline)) inline __m256i anchorHits(
    const __m256i* wanted, __m256i a) {
  __m256i hit = _mm256_cmpeq_epi8(a, wanted[0]);
  for (int k = 1; k < K; ++k)
    hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(a, wanted[k]));
  return hit;
}

// nextAnchorAvx2 for a few anchors (a character's two or three case forms
// end in that many bytes), 128 bytes to a step: most steps in text meet
// none of them and cost one test.
template <int K>
__attribute__((target("avx2"))) bool nextFewAnchorsAvx2(
    const Utf8SearchPattern& p, const uint8_t* data, std::size_t& j,
    std::size_t n) {
  __m256i wanted[K];
  for (int k = 0; k < K; ++k)
    wanted[k] = _mm256_set1_epi8(static_cast<char>(p.anchors[k]));
  for (; j + 128 <= n; j += 128) {
    const __m256i* v = reinterpret_cast<const __m256i*>(data + j);
    const __m256i h0 = anchorHits<K>(wanted, _mm256_loadu_si256(v));
    const __m256i h1 = anchorHits<K>(wanted, _mm256_loadu_si256(v + 1));
    const __m256i h2 = anchorHits<K>(wanted, _mm256_loadu_si256(v + 2));
    const __m256i h3 = anchorHits<K>(wanted, _mm256_loadu_si256(v + 3));
    const __m256i any =
        _mm256_or_si256(_mm256_or_si256(h0, h1), _mm256_or_si256(h2, h3));
    if (_mm256_testz_si256(any, any)) continue;
    const __m256i hs[4] = {h0, h1, h2, h3};
    for (int q = 0; q < 4; ++q) {
      const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hs[q]));
      if (mask != 0) {
        j += 32 * static_cast<std::size_t>(q) +
             static_cast<std::size_t>(std::countr_zero(mask));
        return true;
      }
    }
  }
  for (; j + 32 <= n; j += 32) {
    const unsigned mask =
        static_cast<unsigned>(_mm256_movemask_epi8(anchorHits<K>(
            wanted,
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + j)))));
    if (mask != 0) {
      j += static_cast<std::size_t>(std::countr_zero(mask));
      return true;
    }
  }
  return false;
}
#endif

// The first position at or after from holding an anchor byte; n when none.
std::size_t nextAnchor(const Utf8SearchPattern& p, const uint8_t* data,
                       std::size_t from, std::size_t n) {
  const std::size_t count = p.anchors.size();
  if (count == 1) {
    const void* at = std::memchr(data + from, p.anchors[0], n - from);
    return at == nullptr ? n
                         : static_cast<std::size_t>(
                               static_cast<const uint8_t*>(at) - data);
  }
  std::size_t j = from;
#if defined(KV_HAVE_AVX2_PATH)
  if (j + 32 <= n && avx2Scans()) {
    const bool found = count == 2   ? nextFewAnchorsAvx2<2>(p, data, j, n)
                       : count == 3 ? nextFewAnchorsAvx2<3>(p, data, j, n)
                       : count == 4 ? nextFewAnchorsAvx2<4>(p, data, j, n)
                                    : nextAnchorAvx2(p, data, j, n);
    if (found) return j;
  }
#endif
#if defined(__SSE2__)
  __m128i wanted[256];
  for (std::size_t k = 0; k < count; ++k)
    wanted[k] = _mm_set1_epi8(static_cast<char>(p.anchors[k]));
  for (; j + 16 <= n; j += 16) {
    const __m128i a =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j));
    __m128i hit = _mm_cmpeq_epi8(a, wanted[0]);
    for (std::size_t k = 1; k < count; ++k)
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(a, wanted[k]));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return j + static_cast<std::size_t>(std::countr_zero(mask));
  }
#endif
  for (; j < n; ++j)
    if (std::binary_search(p.anchors.begin(), p.anchors.end(), data[j]))
      return j;
  return n;
}

// The first position j >= from at which an occurrence could begin by the
// first and last byte test; positions whose longest occurrence would end
// past the run are not tested, and the first of them (at most n) is the
// result when no earlier one passes.
std::size_t nextPair(const Utf8SearchPattern& p, const uint8_t* data,
                     std::size_t from, std::size_t n) {
  const std::size_t longest = p.lengths.back();
  const std::size_t end = n >= longest ? n - longest + 1 : 0;
  std::size_t j = from;
#if defined(__SSE2__)
  __m128i firsts[256], lasts[256];
  const std::size_t nf = p.firstBytes.size(), nl = p.lastBytes.size();
  for (std::size_t k = 0; k < nf; ++k)
    firsts[k] = _mm_set1_epi8(static_cast<char>(p.firstBytes[k]));
  for (std::size_t k = 0; k < nl; ++k)
    lasts[k] = _mm_set1_epi8(static_cast<char>(p.lastBytes[k]));
  for (; j + 16 <= end; j += 16) {
    if (j + prefetchAhead < n)
      _mm_prefetch(reinterpret_cast<const char*>(data + j + prefetchAhead),
                   _MM_HINT_T0);
    const __m128i a =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j));
    __m128i hitA = _mm_setzero_si128();
    for (std::size_t k = 0; k < nf; ++k)
      hitA = _mm_or_si128(hitA, _mm_cmpeq_epi8(a, firsts[k]));
    if (_mm_movemask_epi8(hitA) == 0) continue;
    __m128i hitB = _mm_setzero_si128();
    for (std::size_t length : p.lengths) {
      const __m128i b = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(data + j + length - 1));
      for (std::size_t k = 0; k < nl; ++k)
        hitB = _mm_or_si128(hitB, _mm_cmpeq_epi8(b, lasts[k]));
    }
    const unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(hitA, hitB)));
    if (mask != 0) return j + static_cast<std::size_t>(std::countr_zero(mask));
  }
#endif
  const auto in = [](const std::vector<uint8_t>& set, uint8_t b) {
    return std::binary_search(set.begin(), set.end(), b);
  };
  for (; j < end; ++j) {
    if (!in(p.firstBytes, data[j])) continue;
    for (std::size_t length : p.lengths)
      if (in(p.lastBytes, data[j + length - 1])) return j;
  }
  return std::max(from, std::min(end, n));
}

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

void tallyLines(LineTally& t, const uint8_t* data, std::size_t n,
                int64_t offset) {
  if (n == 0) return;
  // A CR is one line end; an LF is one unless a CR stands right before it
  // (the byte before the run counts through afterCR).
  LineEndCounts counts;
  bool pendingCr = t.afterCR;
  countLineEnds(data, n, t.byteMask, pendingCr, counts);
  t.ends += counts.cr + (t.anyLineEnds ? counts.lf - counts.crLf : 0);

  // Where the next line starts: after the last line-end byte of the run (an
  // LF counts when it closes a CR LF under the CR rule).
  const LineEndSet ends{t.byteMask, t.anyLineEnds};
  const std::ptrdiff_t last = findLineEndBack(data, n, ends);
  if (last >= 0) {
    std::size_t after = static_cast<std::size_t>(last) + 1;
    if ((data[last] & t.byteMask) == CR && after < n &&
        (data[after] & t.byteMask) == LF)
      ++after;
    t.lineStart = offset + static_cast<int64_t>(after);
  } else if (t.afterCR && (data[0] & t.byteMask) == LF) {
    t.lineStart = offset + 1;
  }
  t.afterCR = (data[n - 1] & t.byteMask) == CR;
}

namespace {

// Feeds the tally the bytes of [from, until), read again from the file.
// False when a key stopped it (the key is left waiting).
bool tallyFromFile(FileBrowser& b, LineTally& tally, int64_t from,
                   int64_t until, KeyPoll& keys) {
  b.seekCursor(from);
  while (b.curPos < until) {
    if (keys.keyWaiting()) return false;
    std::size_t count = 0;
    const uint8_t* run = b.scanAhead(count);
    if (count == 0) break;
    const auto n = static_cast<std::size_t>(
        std::min<int64_t>(static_cast<int64_t>(count), until - b.curPos));
    tallyLines(tally, run, n, b.curPos);
    b.skipForward(static_cast<int64_t>(n));
  }
  return true;
}

}  // namespace

bool promptForSearch(int, std::string_view, int maxLength, std::string& text,
                     bool utf8) {
  const int h = screenRows();
  const bool mono = screenState().videoMode == 7;
  const uint8_t body = mono ? 0x70 : 0x7F;
  const uint8_t frame = mono ? 0x70 : 0x78;
  const int top = h / 2 - 1, bottom = h / 2 + 1;
  const int left = 21, right = left + maxLength + 6;
  BoxSave save;
  if (!openBox(save, left, top, right, bottom, " Find text ", body, frame, true,
               true))
    warningTone();
  const int command =
      editLine(text, h / 2, left + 3, maxLength, maxLength, body, utf8);
  closeBox(save, left, top, right, bottom, true);
  hideCursor();
  return command != CmdQuit;
}

void findText(FileBrowser& b, bool prompt) {
  if (prompt) {
    if (!b.promptForSearch) return;
    if (!b.promptForSearch(searchHelpNumber, "Search for: ", maxSearchLength,
                           b.searchString, b.utf8View))
      return;
  }
  if (b.searchString.empty()) return;

  const bool utf8 = b.utf8View;
  SearchPattern pattern;
  Utf8SearchPattern utf8Pattern;
  Utf8MatchState utf8State;
  if (utf8)
    utf8Pattern = makeUtf8SearchPattern(b.searchString, b.byteMask);
  else
    pattern = makeSearchPattern(b.searchString, b.byteMask);
  // The most bytes an occurrence takes.
  const int64_t length =
      static_cast<int64_t>(utf8 ? utf8Pattern.longest : pattern.upper.size());
  b.armWorking(true);
  b.matchPos = -1;
  const int64_t oldTopLine = b.topLine, oldTopPos = b.topPos;

  // The scan begins on the second window line: a hit on the top line
  // itself would leave the view where it is.
  b.resetCursor();
  b.nextLine();
  const int64_t scanStart = b.curPos;
  const bool hex = b.hexMode();

  // The line tally runs only over the bytes before the hit. A hit that
  // begins in the run it is found in is tallied from that run; one that
  // begins before it (across runs) has the scanned runs tallied again from
  // the file, which a scan that finds nothing never pays for.
  LineTally tally;
  tally.anyLineEnds = b.lineEnds == LineEnds::any;
  tally.byteMask = b.byteMask;
  tally.lineStart = scanStart;
  int64_t tallied = scanStart;  // the tally holds the bytes before this

  // Each scanAhead run is up to a block of pages long: the clock is looked
  // at every time, as often in time as a page-by-page scan looked.
  KeyPoll keys(1);
  int matched = 0;
  int64_t hitFirst = -1, hitLast = -1;
  // What a run changes, kept from before it, for a mapped run that fails
  // part way and is read again.
  Utf8MatchState utf8Before;
  LineTally tallyBefore;
  while (b.curPos <= b.lastPos) {
    if (keys.keyWaiting()) {
      readKeyEvent();
      return;
    }
    std::size_t count = 0;
    const uint8_t* run = b.scanAhead(count, true);
    if (count == 0) break;
    const int64_t offset = b.curPos;
    if (utf8) utf8Before = utf8State;
    const int matchedBefore = matched;
    tallyBefore = tally;
    const int64_t talliedBefore = tallied;
    const bool whole = b.scanRun([&] {
      if (utf8) {
        std::size_t used = 0;
        Utf8Hit hit;
        if (findUtf8InBytes(utf8Pattern, utf8State, run, count, offset, used,
                            hit)) {
          hitFirst = hit.first;
          hitLast = hit.last;
        }
      } else {
        const std::size_t at = findInBytes(pattern, matched, run, count);
        if (at < count) {
          hitLast = offset + static_cast<int64_t>(at);
          hitFirst = hitLast - length + 1;
        }
      }
      if (hitFirst >= 0) {
        if (!hex && offset <= tallied && tallied <= hitFirst) {
          tallyLines(tally, run + (tallied - offset),
                     static_cast<std::size_t>(hitFirst - tallied), tallied);
          tallied = hitFirst;
        }
        return;
      }
      if (!hex && offset == scanStart) {
        // The first run is tallied while it is at hand, as most hits lie
        // in it or just after it, apart from its last bytes, where a hit
        // found in the next run may begin (in the UTF-8 view also in up to
        // three bytes carried over).
        const int64_t reach = utf8 ? length + 3 : length - 1;
        const int64_t n =
            std::max<int64_t>(static_cast<int64_t>(count) - reach, 0);
        tallyLines(tally, run, static_cast<std::size_t>(n), offset);
        tallied = offset + n;
      }
    });
    if (!whole) {
      if (utf8) utf8State = utf8Before;
      matched = matchedBefore;
      tally = tallyBefore;
      tallied = talliedBefore;
      hitFirst = hitLast = -1;
      continue;
    }
    if (hitFirst >= 0) break;
    b.skipForward(static_cast<int64_t>(count));
  }
  if (utf8 && hitFirst < 0 && b.curPos > b.lastPos) {
    // A sequence cut off by the end of the file: its bytes stand alone.
    Utf8Hit hit;
    if (finishUtf8Search(utf8Pattern, utf8State, hit)) {
      hitFirst = hit.first;
      hitLast = hit.last;
    }
  }
  if (hitFirst >= 0 && !hex && tallied < hitFirst &&
      !tallyFromFile(b, tally, tallied, hitFirst, keys)) {
    readKeyEvent();
    return;
  }

  if (hitFirst < 0) {
    b.topLine = oldTopLine;
    b.topPos = oldTopPos;
    b.drawContents();
    b.reportError(codeSearchNotFound, "Search string not found");
    return;
  }

  int64_t lineStart, line;
  if (hex) {
    lineStart = b.hexRowStart(hitFirst);
    line = b.hexRowNumber(hitFirst);
  } else {
    const LineTally& t = tally;
    line = oldTopLine + 1 + t.ends;
    lineStart = t.lineStart;
    b.seekCursor(hitFirst);
    b.fetchByte();
    if (t.afterCR && b.curByte == 10) {
      // The occurrence begins with the LF of a CR LF line end, which
      // belongs to the line that the CR ends.
      line -= 1;
      b.seekCursor(hitFirst + 1);
      b.prevLine();
      lineStart = b.curPos;
    }
  }
  b.matchPos = lineStart;
  b.topPos = lineStart;

  if (hex) {
    const int w = hexRowLength(b);
    if (b.viewWidth < w)
      b.colOffset = w - b.viewWidth;
    else if (b.colOffset + w > b.viewWidth)
      b.colOffset = 0;
  } else {
    const int64_t e = b.displayColumn(hitLast - lineStart + 1);
    // The column where the hit begins; in the UTF-8 view its bytes and its
    // columns differ.
    const int64_t start =
        utf8 ? b.displayColumn(hitFirst - lineStart) : e - length;
    if (start < b.colOffset)
      b.colOffset = static_cast<int>(std::max<int64_t>(start, 0));
    else if (b.viewWidth + b.colOffset < e)
      b.colOffset = static_cast<int>(e - b.viewWidth);
  }
  b.topLine = line;
  b.drawContents();
}
