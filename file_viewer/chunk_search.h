// The search's pass over a long stretch of a file on every core: the
// stretch is cut into chunks, each thread maps the chunks it takes (or
// reads them in blocks of its own) and runs the matcher and the line tally
// over them a block at a time, and the first chunk holding an occurrence
// gives the hit and, with the tallies of the chunks before it, its exact
// line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "file_viewer/line_tally.h"

class FileSource;

// What is searched for, and how the view compares it (see file_search.h).
struct ChunkSearchText {
  std::string_view text;
  uint8_t byteMask = 0xFF;
  bool utf8 = false;  // the UTF-8 view
};

struct ChunkSearchResult {
  TallyEnd end = TallyEnd::done;   // stopped by a key, or a read failed
  int64_t first = -1, last = -1;   // the occurrence; -1: none
  LineTally tally;                 // over [from, first), or the whole stretch
};

// Searches [from, size) of the source, the start of the stretch being a
// line start whose tally is `tally`; stopWanted is asked on the calling
// thread between blocks. Without a hit the tally covers the whole stretch
// (the caller has no use for it then). Each thread takes blockBytes at a
// time.
ChunkSearchResult searchChunks(FileSource& source, const ChunkSearchText& what,
                               int64_t from, int64_t size,
                               const LineTally& tally,
                               const std::function<bool()>& stopWanted,
                               int64_t chunkBytes = tallyChunkBytes,
                               std::size_t blockBytes = std::size_t{128} << 10);
