// The reference the fast search (file_search.h) is checked against, used
// by the tests only: reading a file as text, one line at a time, with the
// finder's line rules plainly applied. A line is stored up to
// maxLineLength characters, Ctrl-Z bytes at the very end of the file are
// dropped, and a Ctrl-Z at the start of a line ends the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text_finder/file_search.h"
#include "text_finder/matcher.h"
#include "console/line_scan.h"

struct TextFile {
  int fd = -1;
  std::vector<uint8_t> buffer;
  std::size_t pos = 0, end = 0;  // the unread part of buffer
  bool atPhysicalEnd = false;
};

// Opens a regular file read-only (anything else, a directory or a pipe,
// fails). bufferSize is the size of the read buffer.
bool openTextFile(TextFile& file, const std::string& path,
                  std::size_t bufferSize = 8192);
void closeTextFile(TextFile& file);

// True when no data is left or the next byte is Ctrl-Z (also after a read
// error, so that a loop over the lines ends).
bool textFileEnd(TextFile& file);

// Reads the next line into line (at most maxLineLength bytes, without its
// line end). False when the file is not open or a read fails.
bool readTextLine(TextFile& file, std::string& line, LineEnds ends);

// The part of a line that is searched and shown: up to its first NUL byte.
std::string_view searchedPart(std::string_view line);

// Hits as line numbers and the searched part of each line.
using Hits = std::vector<std::pair<uint64_t, std::string>>;

// Collects every hit the fast search reports.
struct CollectingSink : HitSink {
  Hits hits;
  bool hit(uint64_t lineNumber, std::string_view line) override {
    hits.emplace_back(lineNumber, std::string(line));
    return true;
  }
  bool keepGoing() override { return true; }
};

// The plain model of the finder's case rule: the text and the line as
// units (a valid multi-byte UTF-8 sequence is one character, folded by
// Unicode simple case folding, one folding to an ASCII letter being that
// letter; any other byte is one unit, folded by code page 437), and the
// line holds the text when the text's units turn up in a row among the
// line's.
bool holdsText(std::string_view line, std::string_view text);
// The folded units of a text or line, read from its start: a character as
// 0x80000000 and its simple case folding, any other byte as its code page
// 437 fold. starts, when given, receives the offset of each unit.
std::vector<uint32_t> foldedUnits(std::string_view text,
                                  std::vector<std::size_t>* starts = nullptr);

// What reading the file line by line and testing every line with
// holdsText (the matcher's text as given) finds; nothing when the file
// cannot be opened.
Hits lineByLine(const std::string& path, const Matcher& matcher, LineEnds ends);
