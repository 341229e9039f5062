// Plain models of the viewer's search and line tally, byte by byte, that
// the tests and the fuzz target hold the fast versions against.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "file_viewer/search.h"

// Every offset (of the last byte) of an occurrence found by calling the
// matcher over the text cut into runs of the given lengths, as the viewer
// feeds it page by page.
inline std::vector<std::size_t> hitsInRuns(const SearchPattern& p,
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

inline std::vector<std::size_t> naiveHits(const std::string& pattern,
                                          const std::string& text,
                                          uint8_t mask) {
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

// Line model, byte by byte, for comparison with the vectorised tally.
inline LineTally modelTally(const std::string& text, bool any, uint8_t mask) {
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
