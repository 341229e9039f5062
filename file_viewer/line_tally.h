// Numbering the line a hit lies on: a tally of line ends over the bytes
// before it, fed in runs as the scan passes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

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

class FileSource;

// The stretches the threads of tallyFromSource take one at a time: long
// enough that taking one costs nothing, short enough that the threads end
// close together. A thread maps the chunk it takes whole, so this is also
// what each holds mapped at a time: mapping and unmapping cost less per
// byte the longer the chunk (at 1 MiB they cost more than reading), and
// the pages mapped count in the program's resident memory.
constexpr int64_t tallyChunkBytes = int64_t{4} << 20;

// Where the chunk holding offset `at` ends: chunks lie on multiples of
// chunkBytes in the file, so that a mapped chunk starts where the system's
// large pieces of the file start (the first chunk of a stretch may be
// shorter).
inline int64_t chunkEndAfter(int64_t at, int64_t chunkBytes) {
  return (at / chunkBytes + 1) * chunkBytes;
}

// How a tally of a stretch of the file ended.
enum class TallyEnd { done, stopped, failed };

// Feeds the tally the bytes of [from, until) of the source, cut into
// chunks of chunkBytes that every core takes from when the source can be
// read from several threads (otherwise the calling thread takes them all).
// A thread counts a chunk straight from a mapping of it where the source
// can map, else from blocks it reads.
// stopWanted is asked on the calling thread between blocks; when it says
// true the count stops. Then, and when a read fails, the tally holds the
// bytes of [from, reached) only, a stretch the caller can go on from.
TallyEnd tallyFromSource(FileSource& source, LineTally& tally, int64_t from,
                         int64_t until, const std::function<bool()>& stopWanted,
                         int64_t& reached,
                         int64_t chunkBytes = tallyChunkBytes);

// Whether tallyFromSource is worth its threads for [from, until): a long
// stretch without holes (a sparse file's holes are stepped over by the
// ordinary scans instead of read) of a source that threads may read.
bool tallyInParallelPays(FileSource& source, int64_t from, int64_t until);
