// Finding the search text in a line without regard to case. The text and
// the line are read as units: a valid multi-byte UTF-8 sequence is one
// character, and characters are the same when their Unicode simple case
// foldings are; every other byte is a unit of its own and folds by code
// page 437 (upcaseChar). A character whose folding is an ASCII letter (the
// Kelvin sign's k, the long s's s) is that letter; no other character
// equals a byte. A text without a character or such a letter is searched
// byte by byte as it always was, and finds a place only when no byte there
// belongs to a character of the line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

uint8_t upcaseChar(uint8_t ch);
// The whole text through upcaseChar.
std::string upcaseText(std::string_view text);

// Shift distances of the Boyer-Moore-Horspool search, indexed by byte.
// Entries are 16-bit so that a text longer than 255 characters still gets
// its true distances.
using SkipTable = std::array<uint16_t, 256>;

void buildSkipTable(std::string_view text, SkipTable& table);

constexpr uint16_t noMatch = 0xFFFF;

// Offset of the first occurrence of text (already folded, without a
// character) in the first n bytes of buffer, each buffer byte folded, or
// noMatch. An occurrence that takes a byte of a character of the buffer
// does not count.
uint16_t findInLine(const uint8_t* buffer, std::size_t n,
                    const SkipTable& table, std::string_view text);

// True when the byte at offset at of the first n bytes of line belongs to a
// valid multi-byte UTF-8 sequence that lies within them.
bool insideCharacter(const uint8_t* line, std::size_t n, std::size_t at);

// A fast scan for candidates over whole buffers. For a text without a
// character it finds the leftmost place where the folded bytes equal the
// text, exactly what findInLine finds in the same bytes but for the bytes
// of characters. For a text with one it finds the leftmost place where
// every byte the text fixes could stand, a place no later than the first
// true occurrence. It exists because it looks at 32 bytes at a time and
// needs no line boundaries.
struct Matcher {
  // The text as given, before folding.
  std::string typed;
  // True when the text holds a character (a valid multi-byte sequence) or
  // an ASCII letter that characters past ASCII fold to (k, s): it is then
  // compared unit by unit.
  bool characters = false;
  // Without a character: the folded text. With one: the text as given.
  std::string text;
  // The folded units of the text: a byte's code page 437 fold, or
  // characterUnit and the character's simple case folding.
  std::vector<uint32_t> units;
  // The fewest bytes an occurrence takes (the case forms of a character
  // can differ in length).
  std::size_t minLength = 0;
  SkipTable skipTable{};
  // With a character: for a run of offsets that is the same in every case
  // form of the text, counted from fixedFrom bytes after a candidate, the
  // bytes that can stand there. Before the run the text's units may take
  // up to candidateSlack bytes more than their fewest, so an occurrence
  // begins at most that far before the candidate.
  std::vector<std::array<bool, 256>> fixedClasses;
  std::size_t fixedFrom = 0;
  std::size_t candidateSlack = 0;
  // Two offsets into the text whose byte classes (all bytes that can stand
  // there) are rare in ordinary files; the vector scan tests both before it
  // compares the whole text.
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
  // False when a class takes more compares than a CompareSet holds; the
  // scan then goes byte by byte.
  bool vectorCompares = true;
};

constexpr uint32_t characterUnit = 0x80000000u;

// True when the folded bytes at data equal text.
bool foldedEquals(const uint8_t* data, std::string_view text);
// For a text with characters: true when every fixed offset from data holds
// a byte of its class.
bool fixedClassesMatch(const Matcher& matcher, const uint8_t* data);

// Folds the text itself; a text folded before (upcaseText) gives the same.
Matcher makeMatcher(std::string_view text);

// True when the first n bytes of line hold the text.
bool lineHasText(const Matcher& matcher, const uint8_t* line, std::size_t n);

// The leftmost candidate p with from <= p and p + minLength <= n (see
// Matcher); n (the end) when there is none.
std::size_t findFolded(const Matcher& matcher, const uint8_t* data,
                       std::size_t from, std::size_t n);
