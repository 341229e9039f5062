// What ends a line, and the vectorised scans for line-end bytes that every
// program runs over its files. A byte ends a line when (byte & mask) is CR,
// or LF when lf is true.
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

// Which bytes end a line. cr: a CR ends a line and an LF right after it
// belongs to the same line end; a lone LF is an ordinary character. any
// (the default): CR, CR LF and a lone LF each end one line.
enum class LineEnds { any, cr };
// From the environment variable KV_LINE_ENDS: "cr" gives LineEnds::cr,
// anything else LineEnds::any.
LineEnds lineEndsFromEnvironment();

struct LineEndSet {
  uint8_t mask = 0xFF;
  bool lf = true;
};
inline LineEndSet lineEndSet(LineEnds ends, uint8_t mask = 0xFF) {
  return {mask, ends == LineEnds::any};
}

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
// How many lines the counted ends close under a rule: every CR, and under
// the any rule also every LF that does not follow a CR.
inline int64_t linesEnded(const LineEndCounts& counts, LineEnds ends) {
  return counts.cr + (ends == LineEnds::any ? counts.lf - counts.crLf : 0);
}

// Whether the counting above and the programs' candidate filters take 32
// bytes at a time with AVX2 rather than 16 with SSE2. It starts as what the
// processor offers; tests turn it off to check the narrower forms, which
// must give the same results. The one switch for every vector scan.
bool avx2Scans();
void setAvx2Scans(bool on);
