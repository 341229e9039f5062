// The viewer's byte-level search pieces against plain models: the forward
// matcher fed in runs (a partial match carried from run to run) must end an
// occurrence exactly where comparing the upper-cased bytes at every offset
// does, and the line tally fed in runs must count the line ends and place
// the last line start as a byte-by-byte walk does, with the AVX2 scans on
// and off.
//
// The UTF-8 view's matcher, fed in the same runs and ended as at the end
// of a file, must find exactly the occurrences the plain unit-by-unit model
// finds, with the AVX2 scans on and off; so must the byte matcher, with its
// finds checked for bytes of characters, for every text it serves.
//
// The tally of a stretch read on every core in chunks of the run length
// must equal the byte-by-byte walk over that stretch; the search on every
// core, in the same chunks read in thirds, must find the first occurrence
// the models find (in the view the settings choose) with the tally of the
// bytes before it.
//
// Input: a settings byte (bit 0: mask 0x7F, bit 1: a lone LF ends a line,
// bit 2: repeat the text for long runs, bit 3: the bytes of search text
// and text pick pieces of UTF-8 instead of standing for themselves, bit 4:
// the search on every core compares as the UTF-8 view), a
// run-length byte, a length byte and that many bytes of search text (up to
// maxSearchLength), then the text.
#include <sys/uio.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "console/line_scan.h"
#include "file_viewer/search.h"
#include "file_viewer/search_models.h"
#include "file_viewer/chunk_search.h"
#include "file_viewer/file_source.h"
#include "fuzz/fuzz_bytes.h"

namespace {

// Case forms that fold together (ß ẞ, σ ς Σ, K k and the Kelvin sign, é É
// and é with a combining accent, ſ s S), characters of every length,
// truncated, overlong and surrogate forms and stray bytes. A byte from
// 0xC0 up stands for itself.
const char* const pieces[] = {"a",
                              "A",
                              "s",
                              "S",
                              "\xC5\xBF",
                              "k",
                              "K",
                              "\xE2\x84\xAA",
                              "\xC3\x9F",
                              "\xE1\xBA\x9E",
                              "\xCF\x83",
                              "\xCF\x82",
                              "\xCE\xA3",
                              "\xC3\xA9",
                              "\xC3\x89",
                              "e\xCC\x81",
                              "E",
                              "e",
                              "\x82",
                              "\x90",
                              "\xD0\x96",
                              "\xD0\xB6",
                              "\xE6\xBC\xA2",
                              "\xF0\x9F\x98\x80",
                              "\xF0\x9F\x98",
                              "\xE2\x82",
                              "\xAC",
                              "\x80",
                              "\xBF",
                              "\xC0\xAF",
                              "\xED\xA0\x80",
                              "\xF4\x90\x80\x80",
                              "\n",
                              "\r",
                              " ",
                              "x"};

std::string utf8Pieces(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    if (b >= 0xC0)
      out += static_cast<char>(b);
    else
      out += pieces[b % std::size(pieces)];
  }
  return out;
}

// The text as a file that threads may read at once.
class TextFile : public FileSource {
 public:
  explicit TextFile(const std::string& text) : text_(text) {}
  int open(const std::string&, int64_t& size) override {
    size = static_cast<int64_t>(text_.size());
    return 0;
  }
  void close() override {}
  int64_t read(const iovec* buffers, int count, int64_t offset) override {
    if (count < 1 || offset < 0) return 0;
    const auto at = static_cast<std::size_t>(offset);
    if (at >= text_.size()) return 0;
    const std::size_t n = std::min(buffers[0].iov_len, text_.size() - at);
    std::memcpy(buffers[0].iov_base, text_.data() + at, n);
    return static_cast<int64_t>(n);
  }
  int64_t dataFrom(int64_t offset) override { return offset; }
  int64_t holeFrom(int64_t) override {
    return static_cast<int64_t>(text_.size());
  }
  bool readsConcurrently() const override { return true; }

 private:
  const std::string& text_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzBytes in(data, size);
  const uint8_t settings = in.byte();
  const uint8_t runByte = in.byte();
  // Short runs, or runs around the vector widths, or long ones.
  const std::size_t runLength = runByte < 128   ? 1 + runByte % 40
                                : runByte < 192 ? 1 + runByte * 37
                                                : 4096;
  const std::string pattern = in.bytes(1 + in.byte() % maxSearchLength);
  std::string text = in.rest();
  std::string utf8Pattern = pattern;
  if (settings & 8) {
    utf8Pattern = utf8Pieces(pattern);
    text = utf8Pieces(text);
  }
  if (settings & 4) {
    const std::string piece = text;
    while (!piece.empty() && text.size() < 20000) text += piece;
  }
  const uint8_t mask = (settings & 1) ? 0x7F : 0xFF;
  const bool any = (settings & 2) != 0;

  if (!pattern.empty()) {
    const SearchPattern p = makeSearchPattern(pattern, mask);
    FUZZ_CHECK(hitsInRuns(p, text, runLength) ==
               naiveHits(pattern, text, mask));
  }

  const bool saved = avx2Scans();
  if (!utf8Pattern.empty()) {
    const Utf8SearchPattern p = makeUtf8SearchPattern(utf8Pattern, mask);
    const Utf8Hits want = naiveUtf8Hits(utf8Pattern, text, mask);
    for (bool wide : {true, false}) {
      setAvx2Scans(wide);
      FUZZ_CHECK(utf8HitsInRuns(p, text, runLength) == want);
    }
    setAvx2Scans(saved);
    if (byteMatcherServes(utf8Pattern, mask)) {
      const SearchPattern bytes = makeSearchPattern(utf8Pattern, mask);
      const auto* t = reinterpret_cast<const uint8_t*>(text.data());
      Utf8Hits got;
      for (std::size_t last : hitsInRuns(bytes, text, runLength)) {
        const std::size_t first = last + 1 - utf8Pattern.size();
        if (mask == 0x7F || bytesStandAlone(t, text.size(), first, last))
          got.emplace_back(first, last);
      }
      FUZZ_CHECK(got == want);
    }
  }

  const LineTally want = modelTally(text, any, mask);
  for (bool wide : {true, false}) {
    setAvx2Scans(wide);
    LineTally t;
    t.anyLineEnds = any;
    t.byteMask = mask;
    for (std::size_t at = 0; at < text.size(); at += runLength) {
      const std::size_t n = std::min(runLength, text.size() - at);
      tallyLines(t, reinterpret_cast<const uint8_t*>(text.data()) + at, n,
                 static_cast<int64_t>(at));
    }
    FUZZ_CHECK(t.ends == want.ends);
    FUZZ_CHECK(t.lineStart == want.lineStart);
    FUZZ_CHECK(t.afterCR == want.afterCR);
  }
  setAvx2Scans(saved);

  // A stretch from the first line end on, as a search tallies it.
  const std::size_t from = std::min(text.find('\n') + 1, text.size());
  TextFile file(text);
  LineTally t;
  t.anyLineEnds = any;
  t.byteMask = mask;
  t.lineStart = static_cast<int64_t>(from);
  int64_t reached = 0;
  FUZZ_CHECK(tallyFromSource(
                 file, t, static_cast<int64_t>(from),
                 static_cast<int64_t>(text.size()), [] { return false; },
                 reached, static_cast<int64_t>(runLength)) == TallyEnd::done);
  const LineTally stretch = modelTally(text.substr(from), any, mask);
  FUZZ_CHECK(t.ends == stretch.ends);
  FUZZ_CHECK(t.lineStart == (stretch.lineStart > 0
                                 ? stretch.lineStart +
                                       static_cast<int64_t>(from)
                                 : static_cast<int64_t>(from)));
  FUZZ_CHECK(t.afterCR == (text.size() > from && stretch.afterCR));

  if (!utf8Pattern.empty()) {
    const bool utf8 = (settings & 16) != 0;
    const std::string& typed = utf8 ? utf8Pattern : pattern;
    int64_t first = -1;
    if (utf8) {
      const Utf8Hits hits =
          naiveUtf8Hits(typed, text.substr(from), mask);
      if (!hits.empty()) first = static_cast<int64_t>(from + hits[0].first);
    } else {
      const auto hits = naiveHits(typed, text.substr(from), mask);
      if (!hits.empty())
        first = static_cast<int64_t>(from + hits[0] + 1 - typed.size());
    }
    LineTally start;
    start.anyLineEnds = any;
    start.byteMask = mask;
    start.lineStart = static_cast<int64_t>(from);
    const ChunkSearchResult r = searchChunks(
        file, {typed, mask, utf8}, static_cast<int64_t>(from),
        static_cast<int64_t>(text.size()), start, [] { return false; },
        static_cast<int64_t>(runLength), 1 + runLength / 3);
    FUZZ_CHECK(r.end == TallyEnd::done);
    FUZZ_CHECK(r.first == first);
    if (first >= 0) {
      const LineTally before = modelTallyOf(
          text, static_cast<int64_t>(from), first, any, mask);
      FUZZ_CHECK(r.tally.ends == before.ends);
      FUZZ_CHECK(r.tally.lineStart == before.lineStart);
      FUZZ_CHECK(r.tally.afterCR == before.afterCR);
    }
  }
  return 0;
}
