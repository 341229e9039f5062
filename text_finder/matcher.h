// Finding the search text in a line without regard to case. Case folding is
// code page 437's: every byte of the file passes through upcaseChar before it
// is compared, the search text is folded once when it is parsed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

uint8_t upcaseChar(uint8_t ch);
// The whole text through upcaseChar.
std::string upcaseText(std::string_view text);

// Shift distances of the Boyer-Moore-Horspool search, indexed by byte.
// Entries are 16-bit so that a text longer than 255 characters still gets
// its true distances.
using SkipTable = std::array<uint16_t, 256>;

void buildSkipTable(std::string_view text, SkipTable& table);

constexpr uint16_t noMatch = 0xFFFF;

// Offset of the first occurrence of text (already folded) in the first n
// bytes of buffer, each buffer byte folded, or noMatch.
uint16_t findInLine(const uint8_t* buffer, std::size_t n,
                    const SkipTable& table, std::string_view text);

// A fast scan for candidates over whole buffers: finds the leftmost place
// where the folded bytes equal the text. It finds exactly what findInLine
// would find in the same bytes; it exists because it looks at 32 bytes at a
// time and needs no line boundaries.
struct Matcher {
  std::string text;  // folded
  SkipTable skipTable{};
  // Two offsets into text whose byte classes (all bytes that fold to the
  // text's byte there) are rare in ordinary files; the vector scan tests
  // both before it compares the whole text.
  std::size_t rareOffset1 = 0, rareOffset2 = 0;
  std::array<bool, 256> inClass1{}, inClass2{};
  // The same classes as vector compares: a byte b is in the class when
  // (b | orMask[k]) == value[k] for some k below count. An ASCII letter's
  // two cases share one compare.
  struct CompareSet {
    uint8_t orMask[8] = {};
    uint8_t value[8] = {};
    int count = 0;
  };
  CompareSet compare1, compare2;
};

// True when the folded bytes at data equal text.
bool foldedEquals(const uint8_t* data, std::string_view text);

// text must already be folded.
Matcher makeMatcher(std::string_view foldedText);

// Leftmost offset p with from <= p and p + text length <= n whose folded
// bytes equal the text; n (the end) when there is none.
std::size_t findFolded(const Matcher& matcher, const uint8_t* data,
                       std::size_t from, std::size_t n);
