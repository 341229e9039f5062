// The Deflate and Deflate64 decoder on arbitrary streams: no crash, never
// more output than the limit, the same result however the input arrives,
// and, read as plain Deflate, exactly zlib's verdict and output.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archivers/bridge_testing.h"
#include "archivers/inflate_decoder.h"

namespace {

constexpr uint64_t limit = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the variant and the size of the pieces the input
  // comes in the second time.
  DeflateKind kind =
      data[0] & 1 ? DeflateKind::Deflate64 : DeflateKind::Deflate;
  std::size_t piece = 1 + (data[0] >> 1) % 16;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string whole, error;
  bool wholeOk = inflateStream(kind, input, limit, whole, error);
  if (whole.size() > limit) std::abort();
  if (!wholeOk && error.empty()) std::abort();

  std::size_t at = 0;
  std::string trickled, trickleError;
  InflateInput pieces = [&](char* buf, std::size_t n) -> std::size_t {
    n = std::min({n, piece, input.size() - at});
    std::copy_n(input.data() + at, n, buf);
    at += n;
    return n;
  };
  InflateOutput keep = [&](const char* d, std::size_t n) {
    trickled.append(d, n);
    return true;
  };
  bool trickledOk = inflateStream(kind, pieces, limit, keep, trickleError);
  if (wholeOk != trickledOk || (wholeOk && whole != trickled)) std::abort();

  if (kind == DeflateKind::Deflate) {
    std::string theirs;
    bool zlibOk = zlibInflate(input, theirs, limit);
    if (zlibOk != wholeOk) {
      std::fprintf(stderr, "zlib %s, the decoder %s (%s)\n",
                   zlibOk ? "decodes" : "refuses",
                   wholeOk ? "decodes" : "refuses", error.c_str());
      std::abort();
    }
    if (zlibOk && theirs != whole) {
      std::fprintf(stderr, "outputs differ\n");
      std::abort();
    }
  }
  return 0;
}
