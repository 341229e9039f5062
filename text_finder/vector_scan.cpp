#include "vector_scan.h"

#include <bit>
#include <cstring>

#include "matcher.h"

// Lanes are read back as 64-bit words, lowest address in the lowest byte.
static_assert(std::endian::native == std::endian::little);

// The helpers below pass 32-byte vectors around; they are all inlined into
// this file's loops, so no calling convention is ever involved.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

typedef uint8_t Bytes __attribute__((vector_size(32)));
constexpr std::size_t width = 32;

inline Bytes load(const uint8_t* p) {
  Bytes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline Bytes splat(uint8_t b) {
  Bytes v;
  for (std::size_t i = 0; i < width; ++i) v[i] = b;
  return v;
}

// 0xFF in every lane where a == b.
inline Bytes equal(Bytes a, Bytes b) { return reinterpret_cast<Bytes>(a == b); }

inline bool anySet(Bytes v, uint64_t words[4]) {
  std::memcpy(words, &v, sizeof v);
  return (words[0] | words[1] | words[2] | words[3]) != 0;
}

struct VectorSet {
  Bytes orMask[8];
  Bytes value[8];
  int count;
};

inline VectorSet vectorSetOf(const Matcher::CompareSet& set) {
  VectorSet v;
  v.count = set.count;
  for (int k = 0; k < set.count; ++k) {
    v.orMask[k] = splat(set.orMask[k]);
    v.value[k] = splat(set.value[k]);
  }
  return v;
}

inline Bytes inSet(Bytes v, const VectorSet& set) {
  Bytes hit = equal(v | set.orMask[0], set.value[0]);
  for (int k = 1; k < set.count; ++k)
    hit |= equal(v | set.orMask[k], set.value[k]);
  return hit;
}

}  // namespace

// Sanitizer run times are not ready when the variant is chosen at load time.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define KV_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KV_VECTOR_CLONES
#endif

KV_VECTOR_CLONES
std::size_t scanCandidates(const Matcher& matcher, const uint8_t* data,
                           std::size_t from, std::size_t n) {
  std::size_t m = matcher.text.size();
  std::size_t off1 = matcher.rareOffset1, off2 = matcher.rareOffset2;
  std::size_t lastStart = n - m;  // last place where the text fits
  std::size_t p = from;
  if (n >= width + off2 && lastStart >= width - 1) {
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
          if (foldedEquals(data + at, matcher.text)) return at;
        }
      }
    }
  }
  for (; p <= lastStart; ++p)
    if (matcher.inClass2[data[p + off2]] && matcher.inClass1[data[p + off1]] &&
        foldedEquals(data + p, matcher.text))
      return p;
  return n;
}

KV_VECTOR_CLONES
std::size_t countLineEnds(const uint8_t* data, std::size_t from, std::size_t to,
                          bool lfEndsLines) {
  std::size_t count = 0;
  std::size_t p = from;
  const Bytes cr = splat('\r'), lf = splat('\n');
  // Lane counters of 8 bits, emptied before they can overflow. Every lane
  // adds 0 or 1 per block (0xFF is -1, so subtracting counts up).
  while (p + width + 1 <= to) {
    Bytes lanes = splat(0);
    std::size_t blocks = 0;
    for (; blocks < 255 && p + width + 1 <= to; ++blocks, p += width) {
      Bytes v = load(data + p);
      Bytes isCr = equal(v, cr);
      if (lfEndsLines) {
        // A CR directly before an LF is counted with the LF.
        Bytes next = load(data + p + 1);
        lanes -= (isCr & ~equal(next, lf)) | equal(v, lf);
      } else {
        lanes -= isCr;
      }
    }
    for (std::size_t i = 0; i < width; ++i) count += lanes[i];
  }
  for (; p < to; ++p) {
    uint8_t c = data[p];
    if (c == '\r') {
      if (!(lfEndsLines && p + 1 < to && data[p + 1] == '\n')) ++count;
    } else if (c == '\n' && lfEndsLines) {
      ++count;
    }
  }
  return count;
}

KV_VECTOR_CLONES
std::size_t findLineEnd(const uint8_t* data, std::size_t from, std::size_t to,
                        bool lfEndsLines) {
  std::size_t p = from;
  const Bytes cr = splat('\r'), lf = splat(lfEndsLines ? '\n' : '\r');
  for (; p + width <= to; p += width) {
    Bytes v = load(data + p);
    uint64_t words[4];
    if (!anySet(equal(v, cr) | equal(v, lf), words)) continue;
    for (int w = 0; w < 4; ++w)
      if (words[w] != 0)
        return p +
               static_cast<std::size_t>(w * 8 + __builtin_ctzll(words[w]) / 8);
  }
  for (; p < to; ++p)
    if (data[p] == '\r' || (lfEndsLines && data[p] == '\n')) return p;
  return to;
}
