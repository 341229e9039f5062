#include "file_viewer/file_search.h"

#include <algorithm>
#include <cstddef>

#include "file_viewer/chunk_search.h"
#include "file_viewer/file_browser.h"
#include "file_viewer/line_tally.h"
#include "file_viewer/matcher.h"
#include "file_viewer/utf8_matcher.h"
#include "file_viewer/window_kit.h"

namespace {

// Feeds the tally the bytes of [from, until), read again from the file:
// on every core when that pays, else (and after a failed read, which is
// then reported as any page read is) through the cache. False when a key
// stopped it (the key is left waiting).
bool tallyFromFile(FileBrowser& b, LineTally& tally, int64_t from,
                   int64_t until, KeyPoll& keys) {
  if (tallyInParallelPays(*b.source, from, until)) {
    int64_t reached = from;
    switch (tallyFromSource(*b.source, tally, from, until,
                            [&keys] { return keys.keyWaiting(); }, reached)) {
      case TallyEnd::done:
        return true;
      case TallyEnd::stopped:
        return false;
      case TallyEnd::failed:
        from = reached;
        break;
    }
  }
  b.seekCursor(from);
  while (b.curPos < until) {
    if (keys.keyWaiting()) return false;
    std::size_t count = 0;
    const uint8_t* run = b.scanAhead(count);
    if (count == 0) break;
    const auto n = static_cast<std::size_t>(
        std::min<int64_t>(static_cast<int64_t>(count), until - b.curPos));
    tallyLines(tally, run, n, b.curPos);
    b.skipForward(static_cast<int64_t>(n));
  }
  return true;
}

// In the UTF-8 view, whether the bytes the byte matcher found at
// [first, last] are units of their own there.
bool unitsOfTheirOwn(FileBrowser& b, int64_t first, int64_t last) {
  const int64_t from = std::max<int64_t>(first - 3, 0);
  const int64_t to = std::min(last + 4, b.lastPos + 1);
  uint8_t bytes[64];
  const std::size_t n = b.copyRange(from, to, bytes, sizeof bytes);
  return bytesStandAlone(bytes, n, static_cast<std::size_t>(first - from),
                         static_cast<std::size_t>(last - from));
}

// The hit's line from the tally of the bytes before it.
ScanEnd foundAt(FileBrowser& b, const LineTally& tally, int64_t first,
                int64_t last, int64_t fromLine, FileHit& found) {
  found.first = first;
  found.last = last;
  if (b.hexMode()) {
    found.lineStart = b.hexRowStart(first);
    found.line = b.hexRowNumber(first);
    return ScanEnd::found;
  }
  found.line = fromLine + tally.ends;
  found.lineStart = tally.lineStart;
  b.seekCursor(first);
  b.fetchByte();
  if (tally.afterCR && b.curByte == 10) {
    // The occurrence begins with the LF of a CR LF line end, which belongs
    // to the line that the CR ends.
    found.line -= 1;
    b.seekCursor(first + 1);
    b.prevLine();
    found.lineStart = b.curPos;
  }
  return ScanEnd::found;
}

}  // namespace

ScanEnd scanForText(FileBrowser& b, int64_t from, int64_t fromLine,
                    FileHit& found) {
  // In the UTF-8 view a text of ASCII letters without partners past ASCII
  // runs the byte matcher, which is the faster; its finds are checked.
  const bool utf8 =
      b.utf8View && !byteMatcherServes(b.searchString, b.byteMask);
  const bool check = b.utf8View && !utf8 && b.byteMask == 0xFF;
  SearchPattern pattern;
  Utf8SearchPattern utf8Pattern;
  Utf8MatchState utf8State;
  if (utf8)
    utf8Pattern = makeUtf8SearchPattern(b.searchString, b.byteMask);
  else
    pattern = makeSearchPattern(b.searchString, b.byteMask);
  // The most bytes an occurrence takes.
  const int64_t length =
      static_cast<int64_t>(utf8 ? utf8Pattern.longest : pattern.upper.size());
  const bool hex = b.hexMode();

  // The line tally runs only over the bytes before the hit. A hit that
  // begins in the run it is found in is tallied from that run; one that
  // begins before it (across runs) has the scanned runs tallied again from
  // the file, which a scan that finds nothing never pays for.
  LineTally tally;
  tally.anyLineEnds = b.lineEnds == LineEnds::any;
  tally.byteMask = b.byteMask;
  tally.lineStart = from;
  int64_t tallied = from;  // the tally holds the bytes before this

  // Each run is up to a block of pages long: the clock is looked at every
  // time, as often in time as a page-by-page scan looked.
  KeyPoll keys(1);
  if (tallyInParallelPays(*b.source, from, b.lastPos + 1)) {
    // A long stretch: searched and tallied on every core.
    const ChunkSearchResult r = searchChunks(
        *b.source, {b.searchString, b.byteMask, b.utf8View}, from,
        b.lastPos + 1, tally, [&keys] { return keys.keyWaiting(); });
    if (r.end == TallyEnd::stopped) return ScanEnd::stopped;
    if (r.end == TallyEnd::done) {
      if (r.first < 0) return ScanEnd::notFound;
      return foundAt(b, r.tally, r.first, r.last, fromLine, found);
    }
    // A read failed: the scan below reads again and reports it.
  }
  int matched = 0;
  int64_t hitFirst = -1, hitLast = -1;
  // What a run changes, kept from before it, for a mapped run that fails
  // part way and is read again.
  Utf8MatchState utf8Before;
  LineTally tallyBefore;
  b.seekCursor(from);
  while (b.curPos <= b.lastPos) {
    if (keys.keyWaiting()) return ScanEnd::stopped;
    std::size_t count = 0;
    const uint8_t* run = b.scanAhead(count, true);
    if (count == 0) break;
    const int64_t offset = b.curPos;
    if (utf8) utf8Before = utf8State;
    const int matchedBefore = matched;
    tallyBefore = tally;
    const int64_t talliedBefore = tallied;
    const bool whole = b.scanRun([&] {
      if (utf8) {
        std::size_t used = 0;
        Utf8Hit hit;
        if (findUtf8InBytes(utf8Pattern, utf8State, run, count, offset, used,
                            hit)) {
          hitFirst = hit.first;
          hitLast = hit.last;
        }
      } else {
        const std::size_t at = findInBytes(pattern, matched, run, count);
        if (at < count) {
          hitLast = offset + static_cast<int64_t>(at);
          hitFirst = hitLast - length + 1;
        }
      }
      if (hitFirst >= 0) {
        if (!hex && offset <= tallied && tallied <= hitFirst) {
          tallyLines(tally, run + (tallied - offset),
                     static_cast<std::size_t>(hitFirst - tallied), tallied);
          tallied = hitFirst;
        }
        return;
      }
      if (!hex && offset == from) {
        // The first run is tallied while it is at hand, as most hits lie
        // in it or just after it, apart from its last bytes, where a hit
        // found in the next run may begin (in the UTF-8 view also in up to
        // three bytes carried over).
        const int64_t reach = utf8 ? length + 3 : length - 1;
        const int64_t n =
            std::max<int64_t>(static_cast<int64_t>(count) - reach, 0);
        tallyLines(tally, run, static_cast<std::size_t>(n), offset);
        tallied = offset + n;
      }
    });
    if (!whole) {
      if (utf8) utf8State = utf8Before;
      matched = matchedBefore;
      tally = tallyBefore;
      tallied = talliedBefore;
      hitFirst = hitLast = -1;
      continue;
    }
    if (hitFirst >= 0) {
      if (!check || unitsOfTheirOwn(b, hitFirst, hitLast)) break;
      // Part of a character: the scan goes on after it, the matcher's
      // state unchanged.
      b.seekCursor(hitLast + 1);
      hitFirst = hitLast = -1;
      continue;
    }
    b.skipForward(static_cast<int64_t>(count));
  }
  if (utf8 && hitFirst < 0 && b.curPos > b.lastPos) {
    // A sequence cut off by the end of the file: its bytes stand alone.
    Utf8Hit hit;
    if (finishUtf8Search(utf8Pattern, utf8State, hit)) {
      hitFirst = hit.first;
      hitLast = hit.last;
    }
  }
  if (hitFirst < 0) return ScanEnd::notFound;
  if (!hex && tallied < hitFirst &&
      !tallyFromFile(b, tally, tallied, hitFirst, keys))
    return ScanEnd::stopped;

  return foundAt(b, tally, hitFirst, hitLast, fromLine, found);
}
