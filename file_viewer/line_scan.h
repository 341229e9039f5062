// Vectorised searches for line-end bytes in a run of file bytes. A byte
// ends a line when (byte & mask) is CR, or LF when lf is true.
#pragma once

#include <cstddef>
#include <cstdint>

// The scans' vector forms: SSE2 wherever the compiler targets it, and an
// AVX2 form chosen at run time on x86-64 (see avx2Scans).
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KV_HAVE_AVX2_PATH 1
#endif

struct LineEndSet {
  uint8_t mask = 0xFF;
  bool lf = true;
};

// Index of the first line-end byte in p[0..n), or n.
std::size_t findLineEnd(const uint8_t* p, std::size_t n, LineEndSet set);
// Index of the last line-end byte in p[0..n), or -1.
std::ptrdiff_t findLineEndBack(const uint8_t* p, std::size_t n, LineEndSet set);

// Counts what a run of bytes holds of line ends: bytes that are CR and LF
// (masked) and CR LF pairs. pendingCr tells whether the byte before p[0]
// was a CR; on return it tells whether p[n-1] is one.
struct LineEndCounts {
  int64_t cr = 0;
  int64_t lf = 0;
  int64_t crLf = 0;
};
void countLineEnds(const uint8_t* p, std::size_t n, uint8_t mask,
                   bool& pendingCr, LineEndCounts& counts);

// Whether the counting above and the search's candidate filter take 32
// bytes at a time with AVX2 rather than 16 with SSE2. It starts as what the
// processor offers; tests turn it off to check the narrower forms, which
// must give the same results.
bool avx2Scans();
void setAvx2Scans(bool on);
