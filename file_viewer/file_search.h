// The search's pass over the file: from a line start forward through
// mapped or block-read runs, with the matcher of the view, to the first
// occurrence and the number of the line it lies on.
#pragma once

#include <cstdint>

class FileBrowser;

// Where the scan found the text.
struct FileHit {
  int64_t first = -1, last = -1;  // offsets of its first and last byte
  int64_t line = 0;               // the line (hex row) holding it
  int64_t lineStart = 0;          // where that line (row) begins
};

enum class ScanEnd { found, notFound, stopped };

// Scans from `from`, the start of line `fromLine`, for b.searchString
// without regard to case, as the view compares it: code page 437 bytes, or
// in the UTF-8 view (b.utf8View) its units, bytes masked with b.byteMask.
// A key pressed during the scan stops it and is left waiting.
ScanEnd scanForText(FileBrowser& b, int64_t from, int64_t fromLine,
                    FileHit& hit);
