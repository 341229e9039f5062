/*
 * Finds and counts line-end bytes in runs of bytes, with byte loops that finish whatever the
 * vector loops leave over. The two searches use memchr or memrchr when only an unmasked CR ends a
 * line; otherwise they use 16-byte SSE2 blocks where those are compiled in. The count goes through
 * 32-byte AVX2 blocks when the file-wide switch useAvx2 allows, then SSE2 blocks, then single
 * bytes. It carries whether the last byte was a CR from one call to the next, so a CR LF pair
 * split over two runs still counts once.
 */
#include "console/line_scan.h"

#include <cstdlib>
#include <cstring>

// Only the exact lowercase "cr" selects the CR rule; an unset variable, an empty one or "CR" gives
// any.
LineEnds lineEndsFromEnvironment() {
  const char* v = std::getenv("KV_LINE_ENDS");
  if (v != nullptr && std::strcmp(v, "cr") == 0) return LineEnds::cr;
  return LineEnds::any;
}

namespace {

// The mask applies before the compare, so with mask 0x7F the byte 0x8D counts as CR (0x8D & 0x7F =
// 0x0D) and 0x8A as LF.
inline bool isEnd(uint8_t b, LineEndSet set) {
  uint8_t m = b & set.mask;
  return m == 13 || (set.lf && m == 10);
}

#if defined(__SSE2__)
// Bit i set when p[i] is a line-end byte, for 16 bytes.
inline unsigned endMask16(const uint8_t* p, __m128i mask, __m128i cr,
                          __m128i lf, bool useLf) {
  // cmpeq sets a matching lane to all ones and movemask takes each lane's top bit. With useLf
  // false only CR lanes count.
  __m128i v =
      _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), mask);
  __m128i hit = _mm_cmpeq_epi8(v, cr);
  if (useLf) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, lf));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

}  // namespace

std::size_t findLineEnd(const uint8_t* p, std::size_t n, LineEndSet set) {
  // With the full mask and no LF, an end is simply the byte 13, which memchr finds.
  if (set.mask == 0xFF && !set.lf) {
    const void* hit = std::memchr(p, 13, n);
    return hit ? static_cast<const uint8_t*>(hit) - p : n;
  }
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi8(static_cast<char>(set.mask));
  const __m128i cr = _mm_set1_epi8(13), lf = _mm_set1_epi8(10);
  // Blocks run only while 16 whole bytes remain. ctz gives the lowest set bit, the first end in
  // the block: for a mask of 0b100100 it gives 2, so i + 2.
  for (; i + 16 <= n; i += 16) {
    unsigned m = endMask16(p + i, mask, cr, lf, set.lf);
    if (m != 0) return i + __builtin_ctz(m);
  }
#endif
  // The tail of fewer than 16 bytes, or the whole run without SSE2.
  for (; i < n; ++i)
    if (isEnd(p[i], set)) return i;
  return n;
}

std::ptrdiff_t findLineEndBack(const uint8_t* p, std::size_t n,
                               LineEndSet set) {
  if (set.mask == 0xFF && !set.lf) {
    const void* hit = memrchr(p, 13, n);
    return hit ? static_cast<const uint8_t*>(hit) - p : -1;
  }
  std::size_t i = n;
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi8(static_cast<char>(set.mask));
  const __m128i cr = _mm_set1_epi8(13), lf = _mm_set1_epi8(10);
  // Blocks are taken from the end backwards. 31 - clz(m) is the highest set bit, the last end in
  // the block: m = 0x84 gives 7. m is nonzero there, so clz is defined.
  while (i >= 16) {
    i -= 16;
    unsigned m = endMask16(p + i, mask, cr, lf, set.lf);
    if (m != 0) return static_cast<std::ptrdiff_t>(i + 31 - __builtin_clz(m));
  }
#endif
  // The bytes p[0..i) the blocks did not cover, from the end down.
  while (i > 0) {
    --i;
    if (isEnd(p[i], set)) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

#if defined(KV_HAVE_AVX2_PATH)
namespace {

// The sum of the 32 byte-wide counters in acc.
__attribute__((target("avx2"))) inline int64_t sumBytes(__m256i acc) {
  // sad_epu8 against zero adds each group of 8 unsigned bytes into a 64-bit lane, which gives four
  // sums; the two 128-bit halves are added, then their two lanes.
  const __m256i sums = _mm256_sad_epu8(acc, _mm256_setzero_si256());
  const __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(sums),
                                     _mm256_extracti128_si256(sums, 1));
  return _mm_cvtsi128_si64(pair) + _mm_extract_epi64(pair, 1);
}

// Thirty-two bytes at a time, from p[i] while 32 of them are left; i >= 1,
// since each byte is compared with the one before it for CR LF pairs.
// Byte-wide counters are summed up before any of them can overflow.
__attribute__((target("avx2"))) void countLineEndsAvx2(const uint8_t* p,
                                                       std::size_t& i,
                                                       std::size_t n,
                                                       uint8_t mask,
                                                       LineEndCounts& counts) {
  const __m256i m = _mm256_set1_epi8(static_cast<char>(mask));
  const __m256i crv = _mm256_set1_epi8(13), lfv = _mm256_set1_epi8(10);
  const __m256i zero = _mm256_setzero_si256();
  while (i + 32 <= n) {
    __m256i accCr = zero, accLf = zero, accPair = zero;
    // Each round adds at most 1 to a byte counter, so 255 rounds reach at most 255 and cannot wrap
    // before the sums are taken.
    for (int round = 0; round < 255 && i + 32 <= n; ++round, i += 32) {
      const __m256i v = _mm256_and_si256(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), m);
      const __m256i before = _mm256_and_si256(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i - 1)), m);
      const __m256i isCr = _mm256_cmpeq_epi8(v, crv);
      const __m256i isLf = _mm256_cmpeq_epi8(v, lfv);
      // A match is 0xFF, which is -1 as a byte, so subtracting it adds 1 to that lane's counter.
      accCr = _mm256_sub_epi8(accCr, isCr);
      accLf = _mm256_sub_epi8(accLf, isLf);
      // A pair is an LF whose masked byte before it is CR; the load of p[i-1..i+31) is why i must
      // be at least 1.
      accPair = _mm256_sub_epi8(
          accPair, _mm256_and_si256(isLf, _mm256_cmpeq_epi8(before, crv)));
    }
    counts.cr += sumBytes(accCr);
    counts.lf += sumBytes(accLf);
    counts.crLf += sumBytes(accPair);
  }
}

}  // namespace
#endif

namespace {

// cpuHasAvx2 runs during static initialisation, where the processor data may not be filled in yet,
// so __builtin_cpu_init comes first.
bool cpuHasAvx2() {
#if defined(KV_HAVE_AVX2_PATH)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

bool useAvx2 = cpuHasAvx2();

}  // namespace

bool avx2Scans() { return useAvx2; }
// The switch can always be turned off, but it turns on only when the processor offers AVX2.
void setAvx2Scans(bool on) { useAvx2 = on && cpuHasAvx2(); }

// For "\r\n\n" with pendingCr false, the count is cr 1, lf 2 and crLf 1; under the any rule that
// closes 1 + 2 - 1 = 2 lines.
void countLineEnds(const uint8_t* p, std::size_t n, uint8_t mask,
                   bool& pendingCr, LineEndCounts& counts) {
  // An empty run leaves pendingCr as it was; it also keeps p[i - 1] below from being read.
  if (n == 0) return;
  // The first byte pairs with the CR carried over from the run before.
  bool prevCr = pendingCr;
  std::size_t i = 0;
  auto scalar = [&](std::size_t end) {
    for (; i < end; ++i) {
      uint8_t b = p[i] & mask;
      if (b == 13) {
        ++counts.cr;
        prevCr = true;
      } else {
        if (b == 10) {
          ++counts.lf;
          if (prevCr) ++counts.crLf;
        }
        prevCr = false;
      }
    }
  };
  // Byte 0 is counted by hand, pairing with the carried CR, so the vector loops start at i = 1,
  // where the byte before each block lies inside the run.
  scalar(1);
#if defined(KV_HAVE_AVX2_PATH)
  // n >= 33 leaves at least one whole 32-byte block after byte 0.
  if (n >= 33 && useAvx2) countLineEndsAvx2(p, i, n, mask, counts);
#endif
#if defined(__SSE2__)
  // Byte-wide counters, summed up before any of them can overflow.
  const __m128i m = _mm_set1_epi8(static_cast<char>(mask));
  const __m128i crv = _mm_set1_epi8(13), lfv = _mm_set1_epi8(10);
  const __m128i zero = _mm_setzero_si128();
  auto total = [&](__m128i acc) {
    __m128i sums = _mm_sad_epu8(acc, zero);
    return static_cast<int64_t>(_mm_cvtsi128_si64(sums)) +
           static_cast<int64_t>(
               _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  };
  // Picks up any 16-byte blocks the AVX2 loop left, or does all the blocks when AVX2 is off.
  while (i + 16 <= n) {
    __m128i accCr = zero, accLf = zero, accPair = zero;
    for (int round = 0; round < 255 && i + 16 <= n; ++round, i += 16) {
      __m128i v = _mm_and_si128(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), m);
      // The bytes one before, for CR LF pairs (i >= 1 here).
      __m128i before = _mm_and_si128(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1)), m);
      __m128i isCr = _mm_cmpeq_epi8(v, crv);
      __m128i isLf = _mm_cmpeq_epi8(v, lfv);
      accCr = _mm_sub_epi8(accCr, isCr);
      accLf = _mm_sub_epi8(accLf, isLf);
      accPair = _mm_sub_epi8(accPair,
                             _mm_and_si128(isLf, _mm_cmpeq_epi8(before, crv)));
    }
    counts.cr += total(accCr);
    counts.lf += total(accLf);
    counts.crLf += total(accPair);
  }
#endif
  // The vector loops do not track the last CR, so prevCr is taken again from the byte before i.
  // That way an LF at p[i] after a CR that ended the last block still counts as a pair.
  prevCr = (p[i - 1] & mask) == 13;
  scalar(n);
  // Tells the next call whether p[n-1] was a CR.
  pendingCr = prevCr;
}
