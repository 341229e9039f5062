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

class FileBrowser;

constexpr int maxSearchLength = 30;
constexpr int searchHelpNumber = 39010;
constexpr int codeSearchNotFound = 27100;

// The " Find text " box: edits text (at most maxLength characters) in a
// one-line field and returns true when Enter accepted it, false on Esc.
// Installed as FileBrowser::promptForSearch; the prompt text is not shown,
// the box title says what is asked.
bool promptForSearch(int helpNumber, std::string_view prompt, int maxLength,
                     std::string& text);

// CmdFind (prompt true: ask for the text first) and CmdFindNext. Scans
// forward from the second window line for searchString, without regard to
// case; a hit makes its line the top line, numbered and drawn in the hit
// colour, with the view moved sideways to show it. Not found: the view
// stays and "Search string not found" is reported. A key pressed during the
// scan is discarded and ends the search without a word.
void findText(FileBrowser& b, bool prompt);
