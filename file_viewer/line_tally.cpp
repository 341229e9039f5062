#include "file_viewer/line_tally.h"

#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "console/line_scan.h"
#include "file_viewer/bus_catch.h"
#include "file_viewer/chunk_way.h"
#include "file_viewer/file_source.h"

namespace {

constexpr uint8_t CR = 13, LF = 10;

}  // namespace

void tallyLines(LineTally& t, const uint8_t* data, std::size_t n,
                int64_t offset) {
  if (n == 0) return;
  // A CR is one line end; an LF is one unless a CR stands right before it
  // (the byte before the run counts through afterCR).
  LineEndCounts counts;
  bool pendingCr = t.afterCR;
  countLineEnds(data, n, t.byteMask, pendingCr, counts);
  t.ends += counts.cr + (t.anyLineEnds ? counts.lf - counts.crLf : 0);

  // Where the next line starts: after the last line-end byte of the run (an
  // LF counts when it closes a CR LF under the CR rule).
  const LineEndSet ends{t.byteMask, t.anyLineEnds};
  const std::ptrdiff_t last = findLineEndBack(data, n, ends);
  if (last >= 0) {
    std::size_t after = static_cast<std::size_t>(last) + 1;
    if ((data[last] & t.byteMask) == CR && after < n &&
        (data[after] & t.byteMask) == LF)
      ++after;
    t.lineStart = offset + static_cast<int64_t>(after);
  } else if (t.afterCR && (data[0] & t.byteMask) == LF) {
    t.lineStart = offset + 1;
  }
  t.afterCR = (data[n - 1] & t.byteMask) == CR;
}

namespace {

// What one read brings into a thread's buffer.
constexpr std::size_t blockBytes = std::size_t{128} << 10;
// What a mapped chunk is counted in between looks at the stop flag and
// the keys.
constexpr int64_t mappedPieceBytes = int64_t{1} << 20;

struct Chunk {
  int64_t start = 0, end = 0;
  int64_t reached = 0;  // the tally holds [start, reached)
  LineTally tally;      // lineStart -1: no line end met yet
  bool failed = false;
};

struct SharedCount {
  FileSource& source;
  std::vector<Chunk>& chunks;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> finished{0};
  std::atomic<bool> stop{false};
  // A key stopped the count (else a stop comes from a failed read, which
  // may leave chunks before it unfinished too).
  std::atomic<bool> keyed{false};
};

// Whether the count should stop; polls (on the calling thread only) is
// asked whether a key wants it stopped.
bool stopNow(SharedCount& shared, const std::function<bool()>* polls) {
  if (shared.stop.load(std::memory_order_relaxed)) return true;
  if (polls != nullptr && (*polls)()) {
    shared.keyed = true;
    shared.stop = true;
    return true;
  }
  return false;
}

// Tallies one chunk straight from a mapping of it, with no copy: false,
// with the chunk as it was, where the source cannot map it or a page of it
// cannot be read (or the file changed size), for the reads to take the
// chunk and report the failure. The mapping is left in `map`, outside the
// jump's reach, so that a fault unmaps it too.
bool tallyChunkMapped(SharedCount& shared, Chunk& c, MappedStretch& map,
                      const std::function<bool()>* polls) {
  const Chunk before = c;
  const int64_t from = c.reached;  // the chunk's start or the byte before
  map = shared.source.mapStretch(from, c.end - from);
  if (map.data() == nullptr) return false;
  sigjmp_buf jump;
  BusRun run(map.data(), static_cast<std::size_t>(c.end - from), &jump);
  if (sigsetjmp(jump, 1) != 0) {
    c = before;
    return false;
  }
  if (c.start > c.reached) {
    c.tally.afterCR = (map.data()[0] & c.tally.byteMask) == CR;
    c.reached = c.start;
  }
  while (c.reached < c.end && !stopNow(shared, polls)) {
    const int64_t n = std::min(mappedPieceBytes, c.end - c.reached);
    tallyLines(c.tally, map.data() + (c.reached - from),
               static_cast<std::size_t>(n), c.reached);
    c.reached += n;
  }
  if (shared.source.sizeUnchanged()) return true;
  c = before;
  return false;
}

// Reads and tallies one chunk; polls (on the calling thread only) is asked
// between blocks whether a key wants the count stopped.
void tallyChunk(SharedCount& shared, Chunk& c, uint8_t* buffer,
                const std::function<bool()>* polls) {
  if (c.start > c.reached) {
    // The byte before the chunk tells whether an LF at its start closes a
    // CR LF.
    uint8_t before = 0;
    const iovec one{&before, 1};
    if (shared.source.read(&one, 1, c.start - 1) != 1) {
      c.failed = true;
      return;
    }
    c.tally.afterCR = (before & c.tally.byteMask) == CR;
  }
  c.reached = c.start;
  while (c.reached < c.end) {
    if (stopNow(shared, polls)) return;
    const iovec block{buffer, static_cast<std::size_t>(std::min<int64_t>(
                                  static_cast<int64_t>(blockBytes),
                                  c.end - c.reached))};
    const int64_t got = shared.source.read(&block, 1, c.reached);
    if (got <= 0) {
      c.failed = true;
      return;
    }
    tallyLines(c.tally, buffer, static_cast<std::size_t>(got), c.reached);
    c.reached += got;
  }
}

void tallyChunks(SharedCount& shared, std::unique_ptr<uint8_t[]>& buffer,
                 const std::function<bool()>* polls) {
  MappedStretch map;
  ChunkWay way;
  for (;;) {
    const std::size_t i = shared.next++;
    if (i >= shared.chunks.size() || shared.stop) return;
    Chunk& c = shared.chunks[i];
    way.start();
    const bool mapped =
        way.mapNext() && tallyChunkMapped(shared, c, map, polls);
    if (!mapped) {
      if (!buffer) buffer = std::make_unique<uint8_t[]>(blockBytes);
      tallyChunk(shared, c, buffer.get(), polls);
    }
    way.took(mapped, c.end - c.start);
    if (c.failed) shared.stop = true;
    ++shared.finished;
  }
}

}  // namespace

TallyEnd tallyFromSource(FileSource& source, LineTally& tally, int64_t from,
                         int64_t until,
                         const std::function<bool()>& stopWanted,
                         int64_t& reached, int64_t chunkBytes) {
  reached = from;
  if (until <= from) return TallyEnd::done;
  std::vector<Chunk> chunks;
  for (int64_t at = from; at < until; at = chunkEndAfter(at, chunkBytes)) {
    Chunk c;
    c.start = at;
    c.end = std::min(until, chunkEndAfter(at, chunkBytes));
    c.reached = at == from ? at : at - 1;  // the first knows its byte before
    c.tally.anyLineEnds = tally.anyLineEnds;
    c.tally.byteMask = tally.byteMask;
    c.tally.lineStart = -1;
    c.tally.afterCR = at == from && tally.afterCR;
    chunks.push_back(c);
  }
  const std::size_t cores =
      std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads =
      source.readsConcurrently() ? std::min(cores, chunks.size()) : 1;

  SharedCount shared{source, chunks};
  // A thread's block buffer is made when a chunk has to be read instead of
  // mapped.
  std::vector<std::unique_ptr<uint8_t[]>> buffers(threads);
  const BusHandler busHandler;
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(tallyChunks, std::ref(shared), std::ref(buffers[t]),
                           nullptr);
    } catch (const std::system_error&) {
      break;  // fewer threads do the same work
    }
  }
  tallyChunks(shared, buffers[0], &stopWanted);
  // The other threads may still be at their last chunks; a key must still
  // stop them.
  while (shared.finished < chunks.size() && !shared.stop) {
    if (stopWanted()) {
      shared.keyed = true;
      shared.stop = true;
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
  }
  for (std::thread& t : helpers) t.join();

  for (const Chunk& c : chunks) {
    if (c.reached > c.start) {
      tally.ends += c.tally.ends;
      if (c.tally.lineStart >= 0) tally.lineStart = c.tally.lineStart;
      tally.afterCR = c.tally.afterCR;
      reached = c.reached;
    }
    if (c.reached < c.end)
      return c.failed || !shared.keyed ? TallyEnd::failed : TallyEnd::stopped;
  }
  return TallyEnd::done;
}

bool tallyInParallelPays(FileSource& source, int64_t from, int64_t until) {
  if (!source.readsConcurrently() || until - from < 2 * tallyChunkBytes)
    return false;
  const int64_t hole = source.holeFrom(from);
  return hole >= until;
}
