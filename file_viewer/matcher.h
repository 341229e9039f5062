// Finding a text in the file's bytes without regard to case: case folding
// through code page 437 and a matcher that finds every occurrence in one
// forward pass. It works on plain byte runs, so the same code scans page
// buffers and mapped blocks in the viewer and strings in tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The upper-case form the search compares: the country table's upper case
// of code page 437 (a-z to A-Z, accented letters to their capitals or to
// plain ones), with É taken as E so that é and É find each other.
uint8_t searchUpperCase(uint8_t byte);

// A search text prepared for scanning under one byte mask (0x7F while bit 7
// is stripped, else 0xFF).
struct SearchPattern {
  std::string upper;         // the text, upper-cased
  std::vector<int> failure;  // failure[k]: longest proper border of upper[0..k]
  std::array<uint8_t, 256> fold;    // raw byte -> upper-case of (byte & mask)
  std::vector<uint8_t> firstForms;  // raw bytes that fold to upper.front()
  std::vector<uint8_t> lastForms;   // raw bytes that fold to upper.back()
};

SearchPattern makeSearchPattern(std::string_view text, uint8_t byteMask);

// Runs the matcher over data[0..n), continuing a partial match of `matched`
// pattern bytes carried over from the bytes before. Returns the index of the
// last byte of the first complete occurrence, or n when there is none; in
// both cases `matched` is left as the state after the bytes consumed. The
// input is read forwards only: an occurrence that begins inside a longer
// partial match ("aab" in "aaab") is found all the same.
std::size_t findInBytes(const SearchPattern& pattern, int& matched,
                        const uint8_t* data, std::size_t n);
