#include "file_viewer/matcher.h"

#include "console/unicode.h"
#include "file_viewer/candidate_scan.h"
#include "file_viewer/window_kit.h"

uint8_t searchUpperCase(uint8_t byte) {
  const uint8_t upper = nationalUpper(byte);
  // The country table turns é into a plain E but leaves the capital É as
  // it is; folding É to E as well lets the two forms of the letter find
  // each other.
  return upper == 0x90 ? static_cast<uint8_t>('E') : upper;
}

SearchPattern makeSearchPattern(std::string_view text, uint8_t byteMask) {
  SearchPattern p;
  for (unsigned char c : text)
    p.upper.push_back(static_cast<char>(searchUpperCase(c & byteMask)));
  for (int b = 0; b < 256; ++b)
    p.fold[b] = searchUpperCase(static_cast<uint8_t>(b & byteMask));

  const int len = static_cast<int>(p.upper.size());
  p.failure.assign(len, 0);
  for (int k = 1, border = 0; k < len; ++k) {
    while (border > 0 && p.upper[k] != p.upper[border])
      border = p.failure[border - 1];
    if (p.upper[k] == p.upper[border]) ++border;
    p.failure[k] = border;
  }
  if (len > 0) {
    for (int b = 0; b < 256; ++b) {
      if (p.fold[b] == static_cast<uint8_t>(p.upper.front()))
        p.firstForms.push_back(static_cast<uint8_t>(b));
      if (p.fold[b] == static_cast<uint8_t>(p.upper.back()))
        p.lastForms.push_back(static_cast<uint8_t>(b));
    }
  }
  return p;
}


std::size_t findInBytes(const SearchPattern& p, int& matched,
                        const uint8_t* data, std::size_t n) {
  const int len = static_cast<int>(p.upper.size());
  if (len == 0) return n;
  const auto* up = reinterpret_cast<const uint8_t*>(p.upper.data());
  // Positions from `testable` on cannot be tested whole within the run.
  const std::size_t last = static_cast<std::size_t>(len - 1);
  const std::size_t testable = n > last ? n - last : 0;
  std::size_t i = 0;
  while (i < n) {
    // With no partial match under way, a position that cannot begin an
    // occurrence cannot start one either: skip to the next one that can.
    if (matched == 0 && i < testable) {
      i = nextCandidate(p, data, i, n);
      if (i >= n) break;
    }
    const uint8_t c = p.fold[data[i]];
    while (matched > 0 && c != up[matched]) matched = p.failure[matched - 1];
    if (c == up[matched]) ++matched;
    if (matched == len) {
      matched = p.failure[len - 1];
      return i;
    }
    ++i;
  }
  return n;
}
