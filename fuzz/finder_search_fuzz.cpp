// The finder's fast search against its plain models. Over a buffer, for a
// text without a UTF-8 character the vector candidate scan (findFolded)
// must find the leftmost place that a byte-by-byte comparison of folded
// bytes finds, and for one with a character no place later than the first
// occurrence of its units; findInLine and lineHasText must find the first
// occurrence of the text's units, as the reference model (holdsText) reads
// them. Over a whole file, searchDescriptorLines must report exactly the
// lines, numbers and searched parts that reading the file line by line with
// the reference reader and testing each line finds. Both with the AVX2
// scans on and off.
//
// Input: a settings byte (bit 0: the CR rule, bits 1-2: the read buffer
// size, bit 3: repeat the text so that it spans several buffers), a
// length byte and that many bytes of search text as typed (NUL cannot come
// from a command line, so it stands for a letter), a start byte for the buffer
// scan, then the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/unicode.h"
#include "fuzz/fuzz_bytes.h"
#include "text_finder/file_search.h"
#include "text_finder/matcher.h"
#include "text_finder/reference_reader_testing.h"

namespace {

// Leftmost p >= from where the units of data (read from its start) begin
// with the units of text, or the size of data.
std::size_t naiveUnitFind(const std::string& data, const std::string& text,
                          std::size_t from) {
  std::vector<std::size_t> starts;
  const std::vector<uint32_t> have = foldedUnits(data, &starts);
  const std::vector<uint32_t> want = foldedUnits(text);
  for (std::size_t i = 0; i + want.size() <= have.size(); ++i)
    if (starts[i] >= from &&
        std::equal(want.begin(), want.end(), have.begin() + i))
      return starts[i];
  return data.size();
}

// Leftmost p >= from where the folded bytes equal text, or n.
std::size_t naiveFind(const std::string& data, const std::string& text,
                      std::size_t from) {
  for (std::size_t p = from; p + text.size() <= data.size(); ++p) {
    bool same = true;
    for (std::size_t k = 0; k < text.size() && same; ++k)
      same = upcaseChar(static_cast<uint8_t>(data[p + k])) ==
             static_cast<uint8_t>(text[k]);
    if (same) return p;
  }
  return data.size();
}

// The file in memory, named by a path the reference reader can open.
class MemoryFile {
 public:
  explicit MemoryFile(const std::string& content) {
    fd_ = memfd_create("finder_search", MFD_CLOEXEC);
    FUZZ_CHECK(fd_ >= 0);
    for (std::size_t done = 0; done < content.size();) {
      ssize_t n = write(fd_, content.data() + done, content.size() - done);
      FUZZ_CHECK(n > 0);
      done += static_cast<std::size_t>(n);
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzBytes in(data, size);
  const uint8_t settings = in.byte();
  std::string text = in.bytes(1 + in.byte() % 12);
  for (char& c : text)
    if (c == '\0') c = 'a';
  const uint8_t startByte = in.byte();
  std::string content = in.rest();
  if (settings & 8) {
    // Long enough to cross buffer boundaries and the line-length cap.
    const std::string piece = content;
    while (!piece.empty() && content.size() < 12000) content += piece;
  }
  if (text.empty()) return 0;

  const LineEnds ends = (settings & 1) ? LineEnds::cr : LineEnds::any;
  const std::size_t bufferSizes[] = {2 * maxLineLength, 3001, 8192,
                                     defaultSearchBufferSize};
  const std::size_t bufferSize = bufferSizes[(settings >> 1) & 3];

  const Matcher matcher = makeMatcher(text);
  const auto* bytes = reinterpret_cast<const uint8_t*>(content.data());
  const std::size_t from = content.empty() ? 0 : startByte % content.size();
  // The buffer scan's model: folded bytes, or for a text with a character
  // the first occurrence of its units.
  const std::size_t want = matcher.characters
                               ? naiveUnitFind(content, text, from)
                               : naiveFind(content, matcher.text, from);
  // The line from `from` on: its first occurrence by the unit model.
  const std::string line = content.substr(from);
  const std::size_t first = naiveUnitFind(line, text, 0);
  FUZZ_CHECK((first < line.size()) == holdsText(line, text));
  if (line.size() < noMatch) {
    const auto* lineBytes = reinterpret_cast<const uint8_t*>(line.data());
    FUZZ_CHECK(lineHasText(matcher, lineBytes, line.size()) ==
               (first < line.size()));
    if (!matcher.characters) {
      const uint16_t inLine =
          findInLine(lineBytes, line.size(), matcher.skipTable, matcher.text);
      FUZZ_CHECK(inLine == noMatch ? first == line.size() : first == inLine);
    }
  }

  MemoryFile file(content);
  const Hits expected = lineByLine(file.path(), matcher, ends);

  const bool saved = avx2Scans();
  for (bool wide : {true, false}) {
    setAvx2Scans(wide);
    const std::size_t found = findFolded(matcher, bytes, from, content.size());
    FUZZ_CHECK(matcher.characters ? found <= want && found >= from
                                  : found == want);
    FUZZ_CHECK(lseek(file.fd(), 0, SEEK_SET) == 0);
    CollectingSink sink;
    std::vector<uint8_t> buffer;
    FUZZ_CHECK(searchDescriptorLines(file.fd(), matcher, ends, buffer, sink,
                                     bufferSize) == FileSearchResult::done);
    FUZZ_CHECK(sink.hits == expected);
  }
  setAvx2Scans(saved);
  return 0;
}
