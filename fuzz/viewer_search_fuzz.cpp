// The viewer's byte-level search pieces against plain models: the forward
// matcher fed in runs (a partial match carried from run to run) must end an
// occurrence exactly where comparing the upper-cased bytes at every offset
// does, and the line tally fed in runs must count the line ends and place
// the last line start as a byte-by-byte walk does, with the AVX2 scans on
// and off.
//
// Input: a settings byte (bit 0: mask 0x7F, bit 1: a lone LF ends a line,
// bit 2: repeat the text for long runs), a run-length byte, a length byte
// and that many bytes of search text (up to maxSearchLength), then the
// text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/line_scan.h"
#include "file_viewer/search.h"
#include "file_viewer/search_models.h"
#include "fuzz/fuzz_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzBytes in(data, size);
  const uint8_t settings = in.byte();
  const uint8_t runByte = in.byte();
  // Short runs, or runs around the vector widths, or long ones.
  const std::size_t runLength = runByte < 128   ? 1 + runByte % 40
                                : runByte < 192 ? 1 + runByte * 37
                                                : 4096;
  const std::string pattern = in.bytes(1 + in.byte() % maxSearchLength);
  std::string text = in.rest();
  if (settings & 4) {
    const std::string piece = text;
    while (!piece.empty() && text.size() < 20000) text += piece;
  }
  const uint8_t mask = (settings & 1) ? 0x7F : 0xFF;
  const bool any = (settings & 2) != 0;

  if (!pattern.empty()) {
    const SearchPattern p = makeSearchPattern(pattern, mask);
    FUZZ_CHECK(hitsInRuns(p, text, runLength) ==
               naiveHits(pattern, text, mask));
  }

  const LineTally want = modelTally(text, any, mask);
  const bool saved = avx2Scans();
  for (bool wide : {true, false}) {
    setAvx2Scans(wide);
    LineTally t;
    t.anyLineEnds = any;
    t.byteMask = mask;
    for (std::size_t at = 0; at < text.size(); at += runLength) {
      const std::size_t n = std::min(runLength, text.size() - at);
      tallyLines(t, reinterpret_cast<const uint8_t*>(text.data()) + at, n,
                 static_cast<int64_t>(at));
    }
    FUZZ_CHECK(t.ends == want.ends);
    FUZZ_CHECK(t.lineStart == want.lineStart);
    FUZZ_CHECK(t.afterCR == want.afterCR);
  }
  setAvx2Scans(saved);
  return 0;
}
