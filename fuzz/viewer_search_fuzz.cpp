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
#include "fuzz/fuzz_bytes.h"

namespace {

std::vector<std::size_t> naiveHits(const std::string& pattern,
                                   const std::string& text, uint8_t mask) {
  std::vector<std::size_t> hits;
  for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i) {
    bool same = true;
    for (std::size_t k = 0; k < pattern.size() && same; ++k)
      same = searchUpperCase(text[i + k] & mask) ==
             searchUpperCase(pattern[k] & mask);
    if (same) hits.push_back(i + pattern.size() - 1);
  }
  return hits;
}

std::vector<std::size_t> hitsInRuns(const SearchPattern& p,
                                    const std::string& text,
                                    std::size_t runLength) {
  std::vector<std::size_t> hits;
  int matched = 0;
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  for (std::size_t start = 0; start < text.size(); start += runLength) {
    const std::size_t n = std::min(runLength, text.size() - start);
    std::size_t done = 0;
    while (done < n) {
      const std::size_t at =
          findInBytes(p, matched, data + start + done, n - done);
      if (at >= n - done) break;
      hits.push_back(start + done + at);
      done += at + 1;
    }
  }
  return hits;
}

LineTally modelTally(const std::string& text, bool any, uint8_t mask) {
  LineTally t;
  t.anyLineEnds = any;
  t.byteMask = mask;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const uint8_t b = text[i] & mask;
    const bool lfAfterCr = b == 10 && i > 0 && (text[i - 1] & mask) == 13;
    if (b == 13 || (b == 10 && any && !lfAfterCr)) ++t.ends;
    if (b == 13 || (b == 10 && (any || lfAfterCr)))
      t.lineStart = static_cast<int64_t>(i) + 1;
  }
  t.afterCR = !text.empty() && (text.back() & mask) == 13;
  return t;
}

}  // namespace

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
