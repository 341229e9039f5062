#include "file_viewer/candidate_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "console/line_scan.h"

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

}  // namespace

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

}  // namespace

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
