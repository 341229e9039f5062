// The viewer's search: the " Find text " prompt, and a forward scan of the
// file that makes the line holding the next occurrence the top line.
//
// Underneath lie the byte-level pieces: case folding through code page 437,
// a matcher that finds every occurrence in one forward pass, and a line
// tally that numbers the line a hit lies on. They work on plain byte runs,
// so the same code scans page buffers in the viewer and strings in tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Counts line ends over a stream of bytes fed in runs. A line ends at a CR
// (with an LF right after it belonging to the same end) and, when
// anyLineEnds is set, also at a lone LF. Bytes are masked first, so with
// stripping on 0x8D and 0x8A count as CR and LF.
struct LineTally {
  bool anyLineEnds = true;
  uint8_t byteMask = 0xFF;
  int64_t ends = 0;       // line ends begun in the bytes fed so far
  int64_t lineStart = 0;  // offset right after the last line-end byte fed
  bool afterCR = false;   // the last byte fed was a CR
};

// Feeds data[0..n), which lies at file offset `offset`.
void tallyLines(LineTally& tally, const uint8_t* data, std::size_t n,
                int64_t offset);

// --- the UTF-8 view ---
//
// The file is a stream of units: each valid UTF-8 sequence of two or more
// bytes is one, and so is every other byte (ASCII, or a byte that is not
// part of a valid sequence). A unit compares by its search symbol: a
// character by its Unicode simple case folding, a byte standing alone by
// the code page 437 rule above (searchUpperCase) taken into the same space,
// so that ASCII letters meet their Unicode case forms (K and the Kelvin
// sign) and a stray byte 0x82 (é in code page 437) still finds "E".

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

class FileBrowser;

constexpr int maxSearchLength = 30;
constexpr int searchHelpNumber = 39010;
constexpr int codeSearchNotFound = 27100;

// The " Find text " box: edits text (at most maxLength characters) in a
// one-line field and returns true when Enter accepted it, false on Esc.
// Installed as FileBrowser::promptForSearch; the prompt text is not shown,
// the box title says what is asked.
// With utf8 (the UTF-8 view) the text is UTF-8 and edited as characters.
bool promptForSearch(int helpNumber, std::string_view prompt, int maxLength,
                     std::string& text, bool utf8 = false);

// CmdFind (prompt true: ask for the text first) and CmdFindNext. Scans
// forward from the second window line for searchString, without regard to
// case; a hit makes its line the top line, numbered and drawn in the hit
// colour, with the view moved sideways to show it. Not found: the view
// stays and "Search string not found" is reported. A key pressed during the
// scan is discarded and ends the search without a word. In the UTF-8 view
// (FileBrowser::utf8View) the text is UTF-8 and matched by the units above.
void findText(FileBrowser& b, bool prompt);
