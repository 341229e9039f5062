// What the bridge's tests and fuzz targets share: files read and written
// whole, the folder the built bridge is in, and raw Deflate streams made and
// read by zlib, the reference the bridge's own decoder is held against.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// Only the test program's build names its folder of programs; the fuzz
// targets run no program.
#ifdef KV_DEFAULT_BIN_DIR
// KV_BIN_DIR when set, otherwise the build's own folder of programs.
inline std::string binDir() {
  const char* d = std::getenv("KV_BIN_DIR");
  return d ? d : KV_DEFAULT_BIN_DIR;
}
#endif

// data as a raw Deflate stream (no zlib or gzip wrapper), as zlib packs it
// at the level and with the strategy.
inline std::string rawDeflate(std::string_view data, int level = 9,
                              int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy) != Z_OK) {
    std::fprintf(stderr, "zlib refuses level %d, strategy %d\n", level,
                 strategy);
    std::abort();
  }
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// zlib's verdict on a whole raw Deflate stream: true, with its output in
// out, when it reaches the stream's end within limit bytes of output; false
// when the stream is damaged, cut short or would pass the limit.
inline bool zlibInflate(std::string_view packed, std::string& out,
                        std::size_t limit = SIZE_MAX) {
  z_stream z{};
  out.clear();
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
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
