// Plain models of the viewer's search and line tally, byte by byte, that
// the tests and the fuzz target hold the fast versions against.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/unicode.h"
#include "file_viewer/line_tally.h"
#include "file_viewer/matcher.h"
#include "file_viewer/utf8_matcher.h"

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

// The UTF-8 view, plainly: the whole (masked) text cut into units, each
// valid sequence of two or more bytes one unit compared by its simple case
// fold, every other byte one unit compared by the code page 437 rule; an
// occurrence is a run of units whose symbols equal the text's, tried at
// every unit. Hits are (first byte, last byte).
struct ModelUnit {
  std::size_t first = 0, length = 1;
  char32_t symbol = 0;
};

inline std::vector<ModelUnit> modelUnits(const std::string& text,
                                         uint8_t mask) {
  std::string masked = text;
  for (char& c : masked) c = static_cast<char>(c & mask);
  std::vector<ModelUnit> units;
  for (std::size_t i = 0; i < masked.size();) {
    const Utf8Char c = decodeUtf8(std::string_view(masked).substr(i));
    ModelUnit u;
    u.first = i;
    if (c.length > 1) {
      u.length = static_cast<std::size_t>(c.length);
      u.symbol = foldCase(c.code);
    } else {
      u.symbol = byteSearchSymbol(static_cast<uint8_t>(masked[i]));
    }
    units.push_back(u);
    i += u.length;
  }
  return units;
}

using Utf8Hits = std::vector<std::pair<std::size_t, std::size_t>>;

inline Utf8Hits naiveUtf8Hits(const std::string& pattern,
                              const std::string& text, uint8_t mask) {
  const std::vector<ModelUnit> p = modelUnits(pattern, mask);
  const std::vector<ModelUnit> t = modelUnits(text, mask);
  Utf8Hits hits;
  if (p.empty()) return hits;
  for (std::size_t i = 0; i + p.size() <= t.size(); ++i) {
    bool same = true;
    for (std::size_t k = 0; k < p.size() && same; ++k)
      same = t[i + k].symbol == p[k].symbol;
    if (same) {
      const ModelUnit& last = t[i + p.size() - 1];
      hits.emplace_back(t[i].first, last.first + last.length - 1);
    }
  }
  return hits;
}

// Every occurrence the UTF-8 matcher finds over the text cut into runs of
// the given length, with the end of the text as the end of the file.
inline Utf8Hits utf8HitsInRuns(const Utf8SearchPattern& p,
                               const std::string& text, std::size_t runLength) {
  Utf8Hits hits;
  Utf8MatchState state;
  Utf8Hit hit;
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  for (std::size_t start = 0; start < text.size(); start += runLength) {
    const std::size_t n = std::min(runLength, text.size() - start);
    std::size_t done = 0, used = 0;
    while (findUtf8InBytes(p, state, data + start + done, n - done,
                           static_cast<int64_t>(start + done), used, hit)) {
      hits.emplace_back(static_cast<std::size_t>(hit.first),
                        static_cast<std::size_t>(hit.last));
      done += used;
    }
  }
  while (finishUtf8Search(p, state, hit))
    hits.emplace_back(static_cast<std::size_t>(hit.first),
                      static_cast<std::size_t>(hit.last));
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

// The model's tally of text[from, until), as the search starts it at from.
inline LineTally modelTallyOf(const std::string& text, int64_t from, int64_t until,
                  bool any, uint8_t mask) {
  const std::string part = text.substr(static_cast<std::size_t>(from),
                                       static_cast<std::size_t>(until - from));
  LineTally t = modelTally(part, any, mask);
  // The model starts at offset 0 of the part and knows nothing before it.
  t.lineStart = t.ends > 0 || t.lineStart > 0 ? t.lineStart + from : from;
  return t;
}
