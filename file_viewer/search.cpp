#include "file_viewer/search.h"

#include <algorithm>
#include <bit>

#include "console/boxes.h"
#include "console/line_scan.h"
#include "file_viewer/file_browser.h"
#include "file_viewer/render.h"
#include "console/screen.h"
#include "file_viewer/window_kit.h"

namespace {

constexpr uint8_t CR = 13, LF = 10;

}  // namespace

uint8_t searchUpperCase(uint8_t byte) {
  const uint8_t upper = nationalUpper(byte);
  // The country table turns é into a plain E but leaves the capital É as
  // it is; folding É to E as well lets the two forms of the letter find
  // each other.
  return upper == 0x90 ? static_cast<uint8_t>('E') : upper;
}

SearchPattern makeSearchPattern(std::string_view text, uint8_t byteMask) {
  SearchPattern p;
  for (unsigned char c : text)
    p.upper.push_back(static_cast<char>(searchUpperCase(c & byteMask)));
  for (int b = 0; b < 256; ++b)
    p.fold[b] = searchUpperCase(static_cast<uint8_t>(b & byteMask));

  const int len = static_cast<int>(p.upper.size());
  p.failure.assign(len, 0);
  for (int k = 1, border = 0; k < len; ++k) {
    while (border > 0 && p.upper[k] != p.upper[border])
      border = p.failure[border - 1];
    if (p.upper[k] == p.upper[border]) ++border;
    p.failure[k] = border;
  }
  if (len > 0) {
    for (int b = 0; b < 256; ++b) {
      if (p.fold[b] == static_cast<uint8_t>(p.upper.front()))
        p.firstForms.push_back(static_cast<uint8_t>(b));
      if (p.fold[b] == static_cast<uint8_t>(p.upper.back()))
        p.lastForms.push_back(static_cast<uint8_t>(b));
    }
  }
  return p;
}

namespace {

#if defined(KV_HAVE_AVX2_PATH)
// Thirty-two positions at a time from j while j + 32 <= end. True with j
// on the first position whose bytes at j and at j + last are raw forms of
// the pattern's first and last byte; false with j on the first position
// past the vector steps.
__attribute__((target("avx2"))) bool nextCandidateAvx2(const SearchPattern& p,
                                                       const uint8_t* data,
                                                       std::size_t& j,
                                                       std::size_t end,
                                                       std::size_t last) {
  __m256i firsts[256], lasts[256];
  const std::size_t nf = p.firstForms.size(), nl = p.lastForms.size();
  for (std::size_t k = 0; k < nf; ++k)
    firsts[k] = _mm256_set1_epi8(static_cast<char>(p.firstForms[k]));
  for (std::size_t k = 0; k < nl; ++k)
    lasts[k] = _mm256_set1_epi8(static_cast<char>(p.lastForms[k]));
  for (; j + 32 <= end; j += 32) {
    const __m256i a =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + j));
    __m256i hitA = _mm256_cmpeq_epi8(a, firsts[0]);
    for (std::size_t k = 1; k < nf; ++k)
      hitA = _mm256_or_si256(hitA, _mm256_cmpeq_epi8(a, firsts[k]));
    if (_mm256_movemask_epi8(hitA) == 0) continue;
    const __m256i b =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + j + last));
    __m256i hitB = _mm256_cmpeq_epi8(b, lasts[0]);
    for (std::size_t k = 1; k < nl; ++k)
      hitB = _mm256_or_si256(hitB, _mm256_cmpeq_epi8(b, lasts[k]));
    const unsigned mask = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_and_si256(hitA, hitB)));
    if (mask != 0) {
      j += static_cast<std::size_t>(std::countr_zero(mask));
      return true;
    }
  }
  return false;
}
#endif

// The first position j >= from at which an occurrence could begin: its
// first and its last byte both fold to the pattern's. Only positions whose
// last byte lies inside the run can be tested this way; when none of them
// passes, the result is the first untestable position (at most n), from
// which the caller runs the matcher byte by byte so that a partial match
// can carry over into the next run.
std::size_t nextCandidate(const SearchPattern& p, const uint8_t* data,
                          std::size_t from, std::size_t n) {
  const std::size_t last = p.upper.size() - 1;
  const std::size_t end = n > last ? n - last : 0;
  std::size_t j = from;
#if defined(KV_HAVE_AVX2_PATH)
  if (j + 32 <= end && avx2Scans() && nextCandidateAvx2(p, data, j, end, last))
    return j;
#endif
#if defined(__SSE2__)
  // Sixteen positions at a time: compare the bytes at j.. and at j+last..
  // with every raw form of the first and the last pattern byte.
  __m128i firsts[256], lasts[256];
  const std::size_t nf = p.firstForms.size(), nl = p.lastForms.size();
  for (std::size_t k = 0; k < nf; ++k)
    firsts[k] = _mm_set1_epi8(static_cast<char>(p.firstForms[k]));
  for (std::size_t k = 0; k < nl; ++k)
    lasts[k] = _mm_set1_epi8(static_cast<char>(p.lastForms[k]));
  while (j + 16 <= end) {
    const __m128i a =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j));
    __m128i hitA = _mm_setzero_si128();
    for (std::size_t k = 0; k < nf; ++k)
      hitA = _mm_or_si128(hitA, _mm_cmpeq_epi8(a, firsts[k]));
    if (_mm_movemask_epi8(hitA) != 0) {
      const __m128i b =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j + last));
      __m128i hitB = _mm_setzero_si128();
      for (std::size_t k = 0; k < nl; ++k)
        hitB = _mm_or_si128(hitB, _mm_cmpeq_epi8(b, lasts[k]));
      const unsigned mask =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(hitA, hitB)));
      if (mask != 0)
        return j + static_cast<std::size_t>(std::countr_zero(mask));
    }
    j += 16;
  }
#endif
  const uint8_t first = static_cast<uint8_t>(p.upper.front());
  const uint8_t lastByte = static_cast<uint8_t>(p.upper.back());
  for (; j < end; ++j)
    if (p.fold[data[j]] == first && p.fold[data[j + last]] == lastByte)
      return j;
  return std::max(from, std::min(end, n));
}

}  // namespace

std::size_t findInBytes(const SearchPattern& p, int& matched,
                        const uint8_t* data, std::size_t n) {
  const int len = static_cast<int>(p.upper.size());
  if (len == 0) return n;
  const auto* up = reinterpret_cast<const uint8_t*>(p.upper.data());
  // Positions from `testable` on cannot be tested whole within the run.
  const std::size_t last = static_cast<std::size_t>(len - 1);
  const std::size_t testable = n > last ? n - last : 0;
  std::size_t i = 0;
  while (i < n) {
    // With no partial match under way, a position that cannot begin an
    // occurrence cannot start one either: skip to the next one that can.
    if (matched == 0 && i < testable) {
      i = nextCandidate(p, data, i, n);
      if (i >= n) break;
    }
    const uint8_t c = p.fold[data[i]];
    while (matched > 0 && c != up[matched]) matched = p.failure[matched - 1];
    if (c == up[matched]) ++matched;
    if (matched == len) {
      matched = p.failure[len - 1];
      return i;
    }
    ++i;
  }
  return n;
}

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

// Feeds the line tally in file order while holding back the last bytes of
// each run: an occurrence can begin up to length - 1 bytes before the run
// in which it ends, and the tally must stop right before its first byte.
struct DelayedTally {
  LineTally tally;
  std::size_t holdBack = 0;  // pattern length - 1
  std::string held;          // bytes not yet fed, ending where the scan is
  int64_t heldOffset = 0;

  // Every byte of the run at offset, apart from the last holdBack ones.
  void feed(const uint8_t* data, std::size_t n, int64_t offset) {
    if (n >= holdBack) {
      tallyLines(tally, reinterpret_cast<const uint8_t*>(held.data()),
                 held.size(), heldOffset);
      tallyLines(tally, data, n - holdBack, offset);
      held.assign(reinterpret_cast<const char*>(data) + (n - holdBack),
                  holdBack);
      heldOffset = offset + static_cast<int64_t>(n - holdBack);
      return;
    }
    if (held.empty()) heldOffset = offset;
    held.append(reinterpret_cast<const char*>(data), n);
    if (held.size() > holdBack) {
      const std::size_t extra = held.size() - holdBack;
      tallyLines(tally, reinterpret_cast<const uint8_t*>(held.data()), extra,
                 heldOffset);
      held.erase(0, extra);
      heldOffset += static_cast<int64_t>(extra);
    }
  }

  // The bytes before offset `until`, which lies in the run at offset.
  void feedUntil(const uint8_t* data, int64_t offset, int64_t until) {
    const int64_t fromHeld = std::clamp<int64_t>(
        until - heldOffset, 0, static_cast<int64_t>(held.size()));
    tallyLines(tally, reinterpret_cast<const uint8_t*>(held.data()),
               static_cast<std::size_t>(fromHeld), heldOffset);
    if (until > offset)
      tallyLines(tally, data, static_cast<std::size_t>(until - offset), offset);
  }
};

}  // namespace

bool promptForSearch(int, std::string_view, int maxLength, std::string& text) {
  const int h = screenRows();
  const bool mono = screenState().videoMode == 7;
  const uint8_t body = mono ? 0x70 : 0x7F;
  const uint8_t frame = mono ? 0x70 : 0x78;
  const int top = h / 2 - 1, bottom = h / 2 + 1;
  const int left = 21, right = left + maxLength + 6;
  BoxSave save;
  if (!openBox(save, left, top, right, bottom, " Find text ", body, frame, true,
               true))
    warningTone();
  const int command =
      editLine(text, h / 2, left + 3, maxLength, maxLength, body);
  closeBox(save, left, top, right, bottom, true);
  hideCursor();
  return command != CmdQuit;
}

void findText(FileBrowser& b, bool prompt) {
  if (prompt) {
    if (!b.promptForSearch) return;
    if (!b.promptForSearch(searchHelpNumber, "Search for: ", maxSearchLength,
                           b.searchString))
      return;
  }
  if (b.searchString.empty()) return;

  const SearchPattern pattern = makeSearchPattern(b.searchString, b.byteMask);
  const int64_t length = static_cast<int64_t>(pattern.upper.size());
  b.armWorking(true);
  b.matchPos = -1;
  const int64_t oldTopLine = b.topLine, oldTopPos = b.topPos;

  // The scan begins on the second window line: a hit on the top line
  // itself would leave the view where it is.
  b.resetCursor();
  b.nextLine();
  const int64_t scanStart = b.curPos;
  const bool hex = b.hexMode();

  DelayedTally lines;
  lines.tally.anyLineEnds = b.lineEnds == LineEnds::any;
  lines.tally.byteMask = b.byteMask;
  lines.tally.lineStart = scanStart;
  lines.holdBack = static_cast<std::size_t>(length - 1);

  KeyPoll keys;
  int matched = 0;
  int64_t hitFirst = -1, hitLast = -1;
  while (b.curPos <= b.lastPos) {
    if (keys.keyWaiting()) {
      readKeyEvent();
      return;
    }
    std::size_t count = 0;
    const uint8_t* run = b.bytesAhead(count);
    if (count == 0) break;
    const int64_t offset = b.curPos;
    const std::size_t at = findInBytes(pattern, matched, run, count);
    if (at < count) {
      hitLast = offset + static_cast<int64_t>(at);
      hitFirst = hitLast - length + 1;
      if (!hex) lines.feedUntil(run, offset, hitFirst);
      break;
    }
    if (!hex) lines.feed(run, count, offset);
    b.skipForward(static_cast<int64_t>(count));
  }

  if (hitFirst < 0) {
    b.topLine = oldTopLine;
    b.topPos = oldTopPos;
    b.drawContents();
    b.reportError(codeSearchNotFound, "Search string not found");
    return;
  }

  int64_t lineStart, line;
  if (hex) {
    lineStart = b.hexRowStart(hitFirst);
    line = b.hexRowNumber(hitFirst);
  } else {
    const LineTally& t = lines.tally;
    line = oldTopLine + 1 + t.ends;
    lineStart = t.lineStart;
    b.seekCursor(hitFirst);
    b.fetchByte();
    if (t.afterCR && b.curByte == 10) {
      // The occurrence begins with the LF of a CR LF line end, which
      // belongs to the line that the CR ends.
      line -= 1;
      b.seekCursor(hitFirst + 1);
      b.prevLine();
      lineStart = b.curPos;
    }
  }
  b.matchPos = lineStart;
  b.topPos = lineStart;

  if (hex) {
    const int w = hexRowLength(b);
    if (b.viewWidth < w)
      b.colOffset = w - b.viewWidth;
    else if (b.colOffset + w > b.viewWidth)
      b.colOffset = 0;
  } else {
    const int64_t e = b.displayColumn(hitLast - lineStart + 1);
    if (e - length < b.colOffset)
      b.colOffset = static_cast<int>(std::max<int64_t>(e - length, 0));
    else if (b.viewWidth + b.colOffset < e)
      b.colOffset = static_cast<int>(e - b.viewWidth);
  }
  b.topLine = line;
  b.drawContents();
}
