#include "file_viewer/chunk_search.h"

#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "console/unicode.h"
#include "file_viewer/bus_catch.h"
#include "file_viewer/chunk_way.h"
#include "file_viewer/file_source.h"
#include "file_viewer/matcher.h"
#include "file_viewer/utf8_matcher.h"

namespace {

// The matcher of the view over one chunk, fed block by block.
struct ChunkMatcher {
  const SearchPattern* bytes = nullptr;
  const Utf8SearchPattern* utf8 = nullptr;
  int64_t length = 0;  // the byte matcher's occurrences' length
  int matched = 0;
  Utf8MatchState state;

  // Feeds data[0..n) at offset: true at an occurrence, with used the bytes
  // consumed.
  bool feed(const uint8_t* data, std::size_t n, int64_t offset,
            std::size_t& used, int64_t& first, int64_t& last) {
    if (utf8 != nullptr) {
      Utf8Hit hit;
      const bool found =
          findUtf8InBytes(*utf8, state, data, n, offset, used, hit);
      first = hit.first;
      last = hit.last;
      return found;
    }
    const std::size_t at = findInBytes(*bytes, matched, data, n);
    used = at < n ? at + 1 : n;
    if (at >= n) return false;
    last = offset + static_cast<int64_t>(at);
    first = last - length + 1;
    return true;
  }
};

struct Chunk {
  int64_t start = 0, end = 0;
  LineTally tally;  // lineStart -1: no line end met
  int64_t first = -1, last = -1;
  bool finished = false, failed = false;
};

struct Shared {
  FileSource& source;
  const SearchPattern& bytes;
  const Utf8SearchPattern& utf8;
  std::vector<Chunk>& chunks;
  bool useUtf8 = false;
  bool check = false;  // the byte matcher's finds are checked for UTF-8
  int64_t length = 0;  // the most bytes an occurrence takes
  int64_t size = 0;
  std::size_t blockBytes = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<int> helpersRunning{0};
  // The first chunk known to hold an occurrence; the chunks after it are
  // not searched.
  std::atomic<std::size_t> firstHit{SIZE_MAX};
  std::atomic<bool> stop{false};
  // A key stopped the search (else a stop comes from a failed read, which
  // may leave chunks before it unfinished too).
  std::atomic<bool> keyed{false};
};

bool readExactly(FileSource& source, uint8_t* into, std::size_t n,
                 int64_t at) {
  while (n > 0) {
    const iovec v{into, n};
    const int64_t got = source.read(&v, 1, at);
    if (got <= 0) return false;
    into += got;
    n -= static_cast<std::size_t>(got);
    at += got;
  }
  return true;
}

// Where the first unit at or after `at` begins in the UTF-8 view: past the
// character that holds the byte at `at`, if one does.
bool firstUnitFrom(FileSource& source, int64_t at, int64_t size,
                   int64_t& unit) {
  unit = at;
  if (at == 0) return true;
  const int64_t from = std::max<int64_t>(at - 3, 0);
  const int64_t to = std::min(at + 4, size);
  uint8_t bytes[8];
  const auto n = static_cast<std::size_t>(to - from);
  if (!readExactly(source, bytes, n, from)) return false;
  const auto here = static_cast<std::size_t>(at - from);
  for (std::size_t back = 1; back <= here; ++back) {
    const std::size_t lead = here - back;
    if (bytes[lead] < 0xC2) continue;
    const Utf8Char c = decodeUtf8(bytes + lead, n - lead);
    if (c.length > 1 && static_cast<std::size_t>(c.length) > back)
      unit = from + static_cast<int64_t>(lead) + c.length;
    break;
  }
  return true;
}

// Whether an occurrence the byte matcher found is one in the UTF-8 view.
bool confirmed(Shared& s, int64_t first, int64_t last, bool& failed) {
  if (!s.check) return true;
  const int64_t from = std::max<int64_t>(first - 3, 0);
  const int64_t to = std::min(last + 4, s.size);
  uint8_t bytes[64];
  const auto n = static_cast<std::size_t>(to - from);
  if (!readExactly(s.source, bytes, n, from)) {
    failed = true;
    return false;
  }
  return bytesStandAlone(bytes, n, static_cast<std::size_t>(first - from),
                         static_cast<std::size_t>(last - from));
}

// Bytes the tally stays behind the matcher: an occurrence found later
// begins at most this far before the bytes fed.
int64_t tallyReach(const Shared& s) { return s.length + 3; }

// Where a chunk's search stops reading: occurrences beginning before the
// chunk's end may end past it.
int64_t searchEndOf(const Shared& s, const Chunk& c) {
  return std::min(s.size, c.end + tallyReach(s));
}

// Searches one chunk: the occurrence beginning first in it, with the tally
// of the bytes before; else the tally of the whole chunk. The bytes come
// from `mapped`, the stretch [c.start, searchEndOf(c)) mapped, or else are
// read into the buffer, which holds `reach` bytes kept from the block
// before and a block.
void searchChunkIn(Shared& s, std::size_t index, Chunk& c, ChunkMatcher& m,
                   uint8_t* buffer, const uint8_t* mapped,
                   const std::function<bool()>* polls) {
  const int64_t reach = tallyReach(s);
  if (index > 0) {
    uint8_t before = 0;
    if (!readExactly(s.source, &before, 1, c.start - 1)) {
      c.failed = true;
      return;
    }
    c.tally.afterCR = (before & c.tally.byteMask) == 13;
  }
  int64_t searchFrom = c.start;
  if (index > 0 && s.useUtf8 &&
      !firstUnitFrom(s.source, c.start, s.size, searchFrom)) {
    c.failed = true;
    return;
  }
  const int64_t searchEnd = searchEndOf(s, c);
  int64_t tallied = c.start;
  const uint8_t* window = mapped != nullptr ? mapped : buffer;
  int64_t base = c.start;  // file offset of window[0]
  std::size_t held = 0;    // bytes in the window
  int64_t at = c.start;    // the next byte to read
  const auto tallyTo = [&](int64_t until) {
    until = std::min(until, c.end);
    if (until <= tallied) return;
    tallyLines(c.tally, window + (tallied - base),
               static_cast<std::size_t>(until - tallied), tallied);
    tallied = until;
  };
  while (at < searchEnd) {
    if (s.stop.load(std::memory_order_relaxed) || s.firstHit < index) return;
    if (polls != nullptr && (*polls)()) {
      s.keyed = true;
      s.stop = true;
      return;
    }
    // Keep the bytes the tally has not taken yet.
    const auto keep = static_cast<std::size_t>(std::max<int64_t>(
        0, std::min<int64_t>(static_cast<int64_t>(held), at - tallied)));
    const auto n = static_cast<std::size_t>(
        std::min<int64_t>(static_cast<int64_t>(s.blockBytes), searchEnd - at));
    if (mapped != nullptr) {
      // The block is already there, and the kept bytes before it.
      window = mapped + (at - c.start) - keep;
    } else {
      std::memmove(buffer, buffer + held - keep, keep);
      if (!readExactly(s.source, buffer + keep, n, at)) {
        c.failed = true;
        return;
      }
    }
    base = at - static_cast<int64_t>(keep);
    held = keep + n;
    // The matcher takes the new bytes from where the chunk's units begin.
    std::size_t done =
        static_cast<std::size_t>(std::max<int64_t>(searchFrom - at, 0));
    done = std::min(done, n);
    const uint8_t* fresh = window + keep;
    bool over = false;
    while (done < n) {
      std::size_t used = 0;
      int64_t first = -1, last = -1;
      const int64_t offset = at + static_cast<int64_t>(done);
      if (!m.feed(fresh + done, n - done, offset, used, first, last)) break;
      done += used;
      if (first >= c.end) {
        over = true;  // the next chunk's
        break;
      }
      bool failed = false;
      if (confirmed(s, first, last, failed)) {
        c.first = first;
        c.last = last;
        tallyTo(first);
        c.finished = true;
        std::size_t seen = s.firstHit;
        while (index < seen && !s.firstHit.compare_exchange_weak(seen, index)) {
        }
        return;
      }
      if (failed) {
        c.failed = true;
        return;
      }
    }
    at += static_cast<int64_t>(n);
    if (over) break;
    tallyTo(at - reach);
  }
  if (at >= s.size && s.useUtf8) {
    // The end of the file: a sequence it cut off stands alone.
    Utf8Hit hit;
    if (finishUtf8Search(s.utf8, m.state, hit) && hit.first < c.end) {
      c.first = hit.first;
      c.last = hit.last;
      tallyTo(hit.first);
      c.finished = true;
      std::size_t seen = s.firstHit;
      while (index < seen && !s.firstHit.compare_exchange_weak(seen, index)) {
      }
      return;
    }
  }
  // The rest of the chunk's bytes are in the buffer: the last read began
  // at most reach bytes before the chunk's end or ended it.
  if (tallied < c.end && c.end <= base + static_cast<int64_t>(held))
    tallyTo(c.end);
  // Anything else would leave the tally short: the ordinary scan takes over.
  c.failed = tallied != c.end;
  c.finished = !c.failed;
}

// A fresh matcher for a chunk.
void startMatcher(const Shared& s, ChunkMatcher& m) {
  m = ChunkMatcher{};
  m.bytes = &s.bytes;
  m.utf8 = s.useUtf8 ? &s.utf8 : nullptr;
  m.length = s.length;
}

// Searches one chunk straight from a mapping of it when `mapIt` is set and
// the source can map it, else (and when a page of the mapping cannot be
// read, or the file changed size, which the reads then report) from blocks
// read into the buffer. The matcher and the mapping live outside the
// jump's reach, so that a fault leaves nothing behind. True when it was
// searched mapped.
bool searchChunk(Shared& s, std::size_t index, Chunk& c, ChunkMatcher& m,
                 MappedStretch& map, bool mapIt, uint8_t* buffer,
                 const std::function<bool()>* polls) {
  const Chunk before = c;
  startMatcher(s, m);
  const int64_t length = searchEndOf(s, c) - c.start;
  if (mapIt) map = s.source.mapStretch(c.start, length);
  if (mapIt && map.data() != nullptr) {
    sigjmp_buf jump;
    BusRun run(map.data(), static_cast<std::size_t>(length), &jump);
    if (sigsetjmp(jump, 1) == 0) {
      searchChunkIn(s, index, c, m, buffer, map.data(), polls);
      if (s.source.sizeUnchanged()) return true;
    }
    c = before;
    startMatcher(s, m);
  }
  searchChunkIn(s, index, c, m, buffer, nullptr, polls);
  return false;
}

void searchChunks(Shared& s, uint8_t* buffer,
                  const std::function<bool()>* polls) {
  ChunkMatcher m;
  MappedStretch map;
  ChunkWay way;
  for (;;) {
    const std::size_t i = s.next++;
    if (i >= s.chunks.size() || s.stop || i > s.firstHit) return;
    Chunk& c = s.chunks[i];
    way.start();
    way.took(searchChunk(s, i, c, m, map, way.mapNext(), buffer, polls),
             c.end - c.start);
    if (c.failed) s.stop = true;
  }
}

}  // namespace

ChunkSearchResult searchChunks(FileSource& source, const ChunkSearchText& what,
                               int64_t from, int64_t size,
                               const LineTally& tally,
                               const std::function<bool()>& stopWanted,
                               int64_t chunkBytes, std::size_t blockBytes) {
  ChunkSearchResult result;
  result.tally = tally;
  const bool useUtf8 =
      what.utf8 && !byteMatcherServes(what.text, what.byteMask);
  SearchPattern bytes;
  Utf8SearchPattern utf8;
  if (useUtf8)
    utf8 = makeUtf8SearchPattern(what.text, what.byteMask);
  else
    bytes = makeSearchPattern(what.text, what.byteMask);
  const int64_t length = static_cast<int64_t>(
      useUtf8 ? utf8.longest : bytes.upper.size());
  if (length == 0 || from >= size) return result;

  std::vector<Chunk> chunks;
  for (int64_t at = from; at < size; at = chunkEndAfter(at, chunkBytes)) {
    Chunk c;
    c.start = at;
    c.end = std::min(size, chunkEndAfter(at, chunkBytes));
    c.tally.anyLineEnds = tally.anyLineEnds;
    c.tally.byteMask = tally.byteMask;
    c.tally.lineStart = -1;
    c.tally.afterCR = at == from && tally.afterCR;
    chunks.push_back(c);
  }
  Shared s{source, bytes, utf8, chunks};
  s.useUtf8 = useUtf8;
  s.check = what.utf8 && !useUtf8 && what.byteMask == 0xFF;
  s.length = length;
  s.size = size;
  s.blockBytes = blockBytes;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads =
      source.readsConcurrently() ? std::min(cores, chunks.size()) : 1;
  const std::size_t bufferBytes =
      blockBytes + static_cast<std::size_t>(length) + 8;
  std::vector<std::unique_ptr<uint8_t[]>> buffers;
  for (std::size_t t = 0; t < threads; ++t)
    buffers.push_back(std::make_unique<uint8_t[]>(bufferBytes));
  const BusHandler busHandler;
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      ++s.helpersRunning;
      helpers.emplace_back(
          [&s](uint8_t* buffer) {
            searchChunks(s, buffer, nullptr);
            --s.helpersRunning;
          },
          buffers[t].get());
    } catch (const std::system_error&) {
      --s.helpersRunning;
      break;
    }
  }
  searchChunks(s, buffers[0].get(), &stopWanted);
  // The other threads may still be at their last chunks; a key must still
  // stop them.
  while (s.helpersRunning > 0 && !s.stop) {
    if (stopWanted()) {
      s.keyed = true;
      s.stop = true;
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
  }
  for (std::thread& t : helpers) t.join();

  for (const Chunk& c : chunks) {
    if (!c.finished) {
      result.end =
          c.failed || !s.keyed ? TallyEnd::failed : TallyEnd::stopped;
      return result;
    }
    result.tally.ends += c.tally.ends;
    if (c.tally.lineStart >= 0) result.tally.lineStart = c.tally.lineStart;
    result.tally.afterCR = c.tally.afterCR;
    if (c.first >= 0) {
      result.first = c.first;
      result.last = c.last;
      return result;
    }
  }
  return result;
}
