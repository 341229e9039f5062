#include "text_finder/candidate_scan.h"

#include <bit>
#include <cstring>

#include "console/line_scan.h"
#include "text_finder/matcher.h"

// Lanes are read back as 64-bit words, lowest address in the lowest byte.
static_assert(std::endian::native == std::endian::little);

// The helpers below pass 32-byte vectors around; they are all forced inline
// into the scan's two forms, so no calling convention is ever involved (a
// call between the AVX2 form and a plain helper would disagree on one).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

#define KV_ALWAYS_INLINE inline __attribute__((always_inline))

typedef uint8_t Bytes __attribute__((vector_size(32)));
constexpr std::size_t width = 32;

KV_ALWAYS_INLINE Bytes load(const uint8_t* p) {
  Bytes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

KV_ALWAYS_INLINE Bytes splat(uint8_t b) {
  Bytes v;
  for (std::size_t i = 0; i < width; ++i) v[i] = b;
  return v;
}

// 0xFF in every lane where a == b.
KV_ALWAYS_INLINE Bytes equal(Bytes a, Bytes b) {
  return reinterpret_cast<Bytes>(a == b);
}

KV_ALWAYS_INLINE bool anySet(Bytes v, uint64_t words[4]) {
  std::memcpy(words, &v, sizeof v);
  return (words[0] | words[1] | words[2] | words[3]) != 0;
}

struct VectorSet {
  Bytes orMask[8];
  Bytes value[8];
  int count;
};

KV_ALWAYS_INLINE VectorSet vectorSetOf(const Matcher::CompareSet& set) {
  VectorSet v;
  v.count = set.count;
  for (int k = 0; k < set.count; ++k) {
    v.orMask[k] = splat(set.orMask[k]);
    v.value[k] = splat(set.value[k]);
  }
  return v;
}

KV_ALWAYS_INLINE Bytes inSet(Bytes v, const VectorSet& set) {
  Bytes hit = equal(v | set.orMask[0], set.value[0]);
  for (int k = 1; k < set.count; ++k)
    hit |= equal(v | set.orMask[k], set.value[k]);
  return hit;
}

// Whether a place that passed both class tests holds the text: its folded
// bytes for a text without characters, the classes of all its fixed
// offsets for one with.
template <bool characters>
KV_ALWAYS_INLINE bool confirmed(const Matcher& matcher, const uint8_t* at) {
  if constexpr (characters)
    return fixedClassesMatch(matcher, at);
  else
    return foldedEquals(at, matcher.text);
}

// The scan itself, compiled once for each form below.
template <bool characters>
KV_ALWAYS_INLINE std::size_t scanBody(const Matcher& matcher,
                                      const uint8_t* data, std::size_t from,
                                      std::size_t n) {
  std::size_t m = matcher.minLength;
  std::size_t off1 = matcher.rareOffset1, off2 = matcher.rareOffset2;
  std::size_t lastStart = n - m;  // last place where the text fits
  std::size_t p = from;
  if (matcher.vectorCompares && n >= width + off2 && lastStart >= width - 1) {
    VectorSet set1 = vectorSetOf(matcher.compare1);
    VectorSet set2 = vectorSetOf(matcher.compare2);
    // Whole blocks of 32 start places; the loads stay below n.
    std::size_t blockEnd = lastStart + 1 - width;
    for (; p <= blockEnd; p += width) {
      Bytes hits = inSet(load(data + p + off2), set2);
      uint64_t words[4];
      if (!anySet(hits, words)) continue;
      hits &= inSet(load(data + p + off1), set1);
      if (!anySet(hits, words)) continue;
      for (int w = 0; w < 4; ++w) {
        uint64_t bits = words[w];
        while (bits != 0) {
          int lane = __builtin_ctzll(bits) / 8;
          bits &= ~(0xFFull << (lane * 8));
          std::size_t at = p + static_cast<std::size_t>(w * 8 + lane);
          if (confirmed<characters>(matcher, data + at)) return at;
        }
      }
    }
  }
  for (; p <= lastStart; ++p)
    if (matcher.inClass2[data[p + off2]] && matcher.inClass1[data[p + off1]] &&
        confirmed<characters>(matcher, data + p))
      return p;
  return n;
}

std::size_t scanPlain(const Matcher& matcher, const uint8_t* data,
                      std::size_t from, std::size_t n) {
  return matcher.characters ? scanBody<true>(matcher, data, from, n)
                            : scanBody<false>(matcher, data, from, n);
}

#if defined(KV_HAVE_AVX2_PATH)
__attribute__((target("avx2"))) std::size_t scanAvx2(const Matcher& matcher,
                                                     const uint8_t* data,
                                                     std::size_t from,
                                                     std::size_t n) {
  return matcher.characters ? scanBody<true>(matcher, data, from, n)
                            : scanBody<false>(matcher, data, from, n);
}
#endif

}  // namespace

std::size_t scanCandidates(const Matcher& matcher, const uint8_t* data,
                           std::size_t from, std::size_t n) {
#if defined(KV_HAVE_AVX2_PATH)
  if (avx2Scans()) return scanAvx2(matcher, data, from, n);
#endif
  return scanPlain(matcher, data, from, n);
}
