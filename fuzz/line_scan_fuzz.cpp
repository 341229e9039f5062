// The toolkit's line-end scans against byte-by-byte models, with the AVX2
// forms on and off: the first and last line end of a run, and the counts of
// CR, LF and CR LF with the CR carried over from the run before.
//
// Input: a settings byte (bit 0: mask 0x7F, bit 1: LF ends lines, bit 2: a
// CR came before the run), an alignment byte, a repeat byte (the text is
// laid down 1 to 64 times, so that runs get long enough for the vector
// counters to be summed up on the way), then the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "console/line_scan.h"
#include "fuzz/fuzz_bytes.h"

namespace {

bool modelEnds(uint8_t b, LineEndSet set) {
  const uint8_t m = b & set.mask;
  return m == 13 || (set.lf && m == 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzBytes in(data, size);
  const uint8_t settings = in.byte();
  const std::size_t offset = in.byte() % 64;
  const std::size_t repeat = 1 + in.byte() % 64;
  const std::string piece = in.rest();
  std::string text;
  for (std::size_t i = 0; i < repeat; ++i) text += piece;

  // A fresh buffer, the text at the chosen alignment; the sanitizer sees
  // any read past either end of it. Never null, as the callers' buffers
  // never are, even when empty.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[offset + text.size()]);
  std::memcpy(buffer.get() + offset, text.data(), text.size());
  const uint8_t* p = buffer.get() + offset;
  const std::size_t n = text.size();

  const LineEndSet set{(settings & 1) ? uint8_t{0x7F} : uint8_t{0xFF},
                       (settings & 2) != 0};
  const bool crBefore = (settings & 4) != 0;

  std::size_t first = n;
  std::ptrdiff_t last = -1;
  LineEndCounts want;
  bool prevCr = crBefore;
  for (std::size_t i = 0; i < n; ++i) {
    if (modelEnds(p[i], set)) {
      if (first == n) first = i;
      last = static_cast<std::ptrdiff_t>(i);
    }
    const uint8_t b = p[i] & set.mask;
    if (b == 13) ++want.cr;
    if (b == 10) {
      ++want.lf;
      if (prevCr) ++want.crLf;
    }
    prevCr = b == 13;
  }

  const bool saved = avx2Scans();
  for (bool wide : {true, false}) {
    setAvx2Scans(wide);
    FUZZ_CHECK(findLineEnd(p, n, set) == first);
    FUZZ_CHECK(findLineEndBack(p, n, set) == last);
    LineEndCounts got;
    bool pendingCr = crBefore;
    countLineEnds(p, n, set.mask, pendingCr, got);
    FUZZ_CHECK(got.cr == want.cr);
    FUZZ_CHECK(got.lf == want.lf);
    FUZZ_CHECK(got.crLf == want.crLf);
    FUZZ_CHECK(pendingCr == (n == 0 ? crBefore : prevCr));
  }
  setAvx2Scans(saved);
  return 0;
}
