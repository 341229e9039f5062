// The search in the UTF-8 view.
//
// The file is a stream of units: each valid UTF-8 sequence of two or more
// bytes is one, and so is every other byte (ASCII, or a byte that is not
// part of a valid sequence). A unit compares by its search symbol: a
// character by its Unicode simple case folding, a byte standing alone by
// the code page 437 rule (searchUpperCase, matcher.h) taken into the same space,
// so that ASCII letters meet their Unicode case forms (K and the Kelvin
// sign) and a stray byte 0x82 (é in code page 437) still finds "E".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The search symbol of a byte standing alone (already masked).
char32_t byteSearchSymbol(uint8_t byte);

// A search text prepared for the UTF-8 view under one byte mask. With bit
// 7 stripped every byte stands alone.
struct Utf8SearchPattern {
  std::vector<char32_t> folded;  // the text's units as search symbols
  std::vector<int> failure;      // as in SearchPattern, over the symbols
  uint8_t byteMask = 0xFF;
  std::array<char32_t, 256> byteSymbol{};  // masked byte -> its symbol
  // Every occurrence holds one of these bytes at most anchorReach bytes
  // after its first byte; the scan looks for them first. Empty: no
  // prefilter (bit 7 stripped).
  std::vector<uint8_t> anchors;
  std::size_t anchorReach = 0;
  // The other prefilter, used when the anchors are ASCII bytes (common in
  // text) and an occurrence can take only a few lengths in bytes: its
  // first byte is one of firstBytes and, for one of those lengths, its last
  // byte one of lastBytes. Empty lengths: not used.
  std::vector<uint8_t> firstBytes, lastBytes;
  std::vector<std::size_t> lengths;
  // The most bytes an occurrence can take in the file.
  std::size_t longest = 0;
};

Utf8SearchPattern makeUtf8SearchPattern(std::string_view text,
                                        uint8_t byteMask);

// The matcher's state between runs: the partial match, where each of its
// units began, and the first bytes of a sequence cut off by the end of the
// last run.
struct Utf8MatchState {
  int matched = 0;
  std::vector<int64_t> starts;  // ring of unit offsets, one per text unit
  uint64_t units = 0;           // units fed so far
  std::string carry;            // at most 3 bytes
  int64_t carryOffset = 0;
  bool carryStandsAlone = false;  // known not to become a sequence
};

struct Utf8Hit {
  int64_t first = -1, last = -1;  // file offsets of its first and last byte
};

// Runs the matcher over data[0..n), which lies at file offset `offset`,
// carrying state over from the runs before. True at the first complete
// occurrence (in hit), with `used` the bytes of data consumed (through the
// hit's last byte; 0 when the hit ended in bytes carried over); false when
// the run is used up (used = n). Every occurrence is found in one forward
// pass, however the file is cut into runs.
bool findUtf8InBytes(const Utf8SearchPattern& pattern, Utf8MatchState& state,
                     const uint8_t* data, std::size_t n, int64_t offset,
                     std::size_t& used, Utf8Hit& hit);

// At the end of the file: the bytes of a sequence the end cut off stand
// alone. True for each occurrence they complete (call again for more).
bool finishUtf8Search(const Utf8SearchPattern& pattern, Utf8MatchState& state,
                      Utf8Hit& hit);

// True when the text, under the mask, is found in the UTF-8 view exactly
// where the byte matcher (matcher.h) finds it, up to the check below: it
// is all ASCII and no character past ASCII folds to one of its letters (as
// the Kelvin sign does to k and the long s to s). Then every occurrence is
// a run of single-byte units, and a run the byte matcher finds is one
// unless a byte of it past ASCII (a code page 437 letter folding to an
// ASCII one) belongs to a character.
bool byteMatcherServes(std::string_view text, uint8_t byteMask);

// Whether no byte of bytes[from..to] belongs to a valid multi-byte
// sequence, where bytes[0..n) holds the three bytes before from and after
// to that the file has (a sequence the end of the file cuts off stands
// alone).
bool bytesStandAlone(const uint8_t* bytes, std::size_t n, std::size_t from,
                     std::size_t to);
