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

#include "archivers/inflate_decoder.h"

namespace {

constexpr uint64_t limit = 1 << 16;

// zlib's output for a whole raw stream; false when the stream is damaged,
// cut short or would pass the limit.
bool zlibInflate(std::string_view packed, std::string& out) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) std::abort();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  char buf[16384];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc == Z_OK && out.size() <= limit);
  inflateEnd(&z);
  return rc == Z_STREAM_END && out.size() <= limit;
}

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
    bool zlibOk = zlibInflate(input, theirs);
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
