// The Deflate and Deflate64 decoder: plain Deflate streams from zlib at
// every level and strategy decoded byte for byte as zlib decodes them,
// damaged streams refused where zlib refuses them, and Deflate64 streams
// written bit by bit here (the long length code, the two far distance
// codes) decoded as unzip decodes them.
#include "archivers/inflate_decoder.h"

#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "archivers/bridge_testing.h"
#include "archivers/byte_file.h"
#include "archivers/child_process.h"
#include "archivers/scratch_dir.h"

namespace {

// Text with repeats near and far, some noise, and long runs: data that
// gives every kind of block and match.
std::string sampleData(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  const char* words[] = {"archive ", "member ", "window ", "Deflate ",
                         "\n",       "zlib ",   "65536 ",  "PKZIP "};
  while (s.size() < size) {
    switch (rng() % 6) {
      case 0:
        s.append(rng() % 3000, static_cast<char>('a' + rng() % 3));
        break;
      case 1:
        for (int i = 0; i < 200; ++i) s += static_cast<char>(rng());
        break;
      case 2:
        if (s.size() > 40000)
          s += s.substr(s.size() - 40000 + rng() % 100, 500);
        break;
      default:
        for (int i = 0; i < 50; ++i) s += words[rng() % 8];
    }
  }
  s.resize(size);
  return s;
}

TEST(InflateDecoderTest, DecodesZlibStreamsOfEveryLevelAndStrategyAsZlib) {
  const std::string data = sampleData(300000, 7);
  for (int strategy :
       {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
    for (int level = 0; level <= 9; ++level) {
      for (std::size_t size : {0, 1, 258, 65536, 65537, 300000}) {
        SCOPED_TRACE("strategy " + std::to_string(strategy) + " level " +
                     std::to_string(level) + " size " + std::to_string(size));
        std::string packed = rawDeflate(data.substr(0, size), level, strategy);
        std::string ours, error;
        ASSERT_TRUE(
            inflateStream(DeflateKind::Deflate, packed, size, ours, error))
            << error;
        EXPECT_TRUE(ours == data.substr(0, size));
      }
    }
  }
}

TEST(InflateDecoderTest, SameResultWhateverPiecesTheInputComesIn) {
  const std::string data = sampleData(200000, 3);
  std::string packed = rawDeflate(data, 6, Z_DEFAULT_STRATEGY);
  for (std::size_t piece : {1, 3, 4096}) {
    SCOPED_TRACE(piece);
    std::size_t at = 0;
    InflateInput read = [&](char* buf, std::size_t n) -> std::size_t {
      n = std::min({n, piece, packed.size() - at});
      std::copy_n(packed.data() + at, n, buf);
      at += n;
      return n;
    };
    std::string out, error;
    InflateOutput keep = [&](const char* d, std::size_t n) {
      out.append(d, n);
      return true;
    };
    ASSERT_TRUE(
        inflateStream(DeflateKind::Deflate, read, data.size(), keep, error))
        << error;
    EXPECT_TRUE(out == data);
  }
}

// Bits in the order Deflate packs them: values from their low bit up,
// prefix codes from their first (highest) bit.
struct BitWriter {
  std::string out;
  uint64_t bits = 0;
  int count = 0;
  void put(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
      bits |= static_cast<uint64_t>((value >> i) & 1) << count;
      if (++count == 8) {
        out += static_cast<char>(bits);
        bits = 0;
        count = 0;
      }
    }
  }
  void code(uint32_t code, int n) {
    for (int i = n - 1; i >= 0; --i) put((code >> i) & 1, 1);
  }
  // A symbol of the fixed literal/length code.
  void fixed(int sym) {
    if (sym < 144)
      code(0x30 + sym, 8);
    else if (sym < 256)
      code(0x190 + sym - 144, 9);
    else if (sym < 280)
      code(sym - 256, 7);
    else
      code(0xC0 + sym - 280, 8);
  }
  void stored(const std::string& data, bool last) {
    put(last, 1);
    put(0, 2);
    if (count) put(0, 8 - count);
    put(static_cast<uint32_t>(data.size()), 16);
    put(static_cast<uint32_t>(~data.size() & 0xFFFF), 16);
    out += data;
  }
  std::string finish() {
    if (count) put(0, 8 - count);
    return out;
  }
};

// The table of damaged or unusual streams: each is fed to both decoders,
// which must agree on whether it is whole and, where it is, on its bytes.
TEST(InflateDecoderTest, RefusesWhatZlibRefuses) {
  struct Case {
    const char* what;
    std::string stream;
  };
  std::vector<Case> cases;
  std::string good = rawDeflate(sampleData(70000, 1), 9, Z_DEFAULT_STRATEGY);
  cases.push_back({"whole", good});
  cases.push_back({"cut short", good.substr(0, good.size() - 1)});
  cases.push_back({"cut in half", good.substr(0, good.size() / 2)});
  cases.push_back({"empty", ""});
  std::string flipped = good;
  flipped[good.size() / 3] = static_cast<char>(flipped[good.size() / 3] ^ 0x10);
  cases.push_back({"one bit flipped", flipped});
  {
    BitWriter w;
    w.put(1, 1), w.put(3, 2);
    cases.push_back({"block type 3", w.finish()});
  }
  {
    BitWriter w;
    w.put(1, 1), w.put(0, 2), w.put(0, 5), w.put(5, 16), w.put(5, 16);
    cases.push_back({"stored lengths that disagree", w.finish() + "abcde"});
  }
  {
    BitWriter w;
    w.put(1, 1), w.put(1, 2);
    w.fixed('a');
    w.fixed(257), w.code(1, 5);  // length 3, distance 2: before the start
    w.fixed(256);
    cases.push_back({"distance before the start", w.finish()});
  }
  for (int dist : {30, 31}) {
    BitWriter w;
    w.put(1, 1), w.put(1, 2);
    w.fixed('a');
    w.fixed(257), w.code(dist, 5), w.put(0, 14);
    w.fixed(256);
    cases.push_back({"a Deflate64 distance code", w.finish()});
  }
  for (int sym : {286, 287}) {
    BitWriter w;
    w.put(1, 1), w.put(1, 2);
    w.fixed(sym);
    w.fixed(256);
    cases.push_back({"length code 286 or 287", w.finish()});
  }
  {
    BitWriter w;  // a last fixed block holding only its end
    w.put(1, 1), w.put(1, 2), w.fixed(256);
    cases.push_back({"an empty block", w.finish() + "trailing bytes"});
  }
  {
    // A dynamic block whose literal code lacks the end code: every
    // code-length symbol 0 (code lengths code: only symbol 0, length 1, and
    // 18 for repeats).
    BitWriter w;
    w.put(1, 1), w.put(2, 2);
    w.put(0, 5), w.put(0, 5), w.put(15, 4);  // 257, 1, 19 code length codes
    // order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1 15
    int lengths[19] = {0, 0, 1, 1};
    for (int i = 0; i < 19; ++i) w.put(i < 4 ? lengths[i] : 0, 3);
    // symbol 0 is code 0, symbol 18 code 1 (both one bit)
    w.code(1, 1), w.put(127, 7);  // 138 zeros
    w.code(1, 1), w.put(109, 7);  // 120 zeros: 258 in all
    cases.push_back({"no end code", w.finish()});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string theirs, ours, error;
    bool zlibOk = zlibInflate(c.stream, theirs);
    bool ok =
        inflateStream(DeflateKind::Deflate, c.stream, 1 << 24, ours, error);
    EXPECT_EQ(ok, zlibOk) << error;
    if (ok && zlibOk) {
      EXPECT_TRUE(ours == theirs);
    }
    if (!ok) {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(InflateDecoderTest, StopsAtTheSizeLimit) {
  const std::string data(100000, 'x');
  std::string packed = rawDeflate(data, 9, Z_DEFAULT_STRATEGY);
  for (uint64_t limit : {uint64_t{0}, uint64_t{99999}, uint64_t{100000}}) {
    SCOPED_TRACE(limit);
    std::string out, error;
    bool ok = inflateStream(DeflateKind::Deflate, packed, limit, out, error);
    EXPECT_EQ(ok, limit == data.size()) << error;
    EXPECT_LE(out.size(), limit);
  }
}

// A one-member ZIP around a packed stream, for unzip.
std::string zipAround(const std::string& packed, const std::string& data,
                      uint16_t method) {
  std::string fields;
  putLe16(fields, 21);
  putLe16(fields, 0);
  putLe16(fields, method);
  putLe32(fields, 0x5A216000);
  putLe32(fields, crc32Update(0, data.data(), data.size()));
  putLe32(fields, static_cast<uint32_t>(packed.size()));
  putLe32(fields, static_cast<uint32_t>(data.size()));
  putLe16(fields, 5);
  putLe16(fields, 0);
  std::string local = "PK\x03\x04" + fields + "m.bin" + packed;
  std::string cd = "PK\x01\x02";
  putLe16(cd, 21);
  cd += fields + std::string(14, '\0') + "m.bin";
  std::string end = "PK\x05\x06";
  putLe32(end, 0);
  putLe16(end, 1);
  putLe16(end, 1);
  putLe32(end, static_cast<uint32_t>(cd.size()));
  putLe32(end, static_cast<uint32_t>(local.size()));
  putLe16(end, 0);
  return local + cd + end;
}

// Deflate64 streams made here: a stored block to reach far back into, then
// fixed-code blocks with the 16-bit length code and both far distances.
// unzip is the judge of what they hold.
TEST(InflateDecoderTest, Deflate64LongLengthsAndFarDistancesDecodeAsUnzipDoes) {
  ScratchDir work;
  ASSERT_FALSE(work.path.empty());
  std::mt19937 rng(11);
  std::string noise;
  for (int i = 0; i < 65000; ++i) noise += static_cast<char>(rng());
  struct Match {
    uint32_t length, distance;
  };
  const std::vector<std::vector<Match>> streams = {
      {{65538, 65000}},              // longest length, distance code 31
      {{3, 32769}, {1000, 49152}},   // first of code 30, last of code 30
      {{258, 49153}, {65000, 1}},    // code 31's first; a long run
      {{4, 65536}, {70000, 65535}},  // farthest; length over 65538 splits
  };
  for (std::size_t s = 0; s < streams.size(); ++s) {
    SCOPED_TRACE(s);
    BitWriter w;
    w.stored(noise, false);
    w.stored(noise.substr(0, 1000), false);  // 66000 bytes so far
    w.put(1, 1), w.put(1, 2);
    for (Match m : streams[s]) {
      while (m.length > 0) {
        uint32_t len = std::min<uint32_t>(m.length, 65538);
        if (m.length - len > 0 && m.length - len < 3) len -= 3;
        m.length -= len;
        w.fixed(285), w.put(len - 3, 16);
        int code = 0;
        static const uint32_t base[32] = {
            1,    2,    3,    4,     5,     7,     9,     13,
            17,   25,   33,   49,    65,    97,    129,   193,
            257,  385,  513,  769,   1025,  1537,  2049,  3073,
            4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
        while (code < 31 && base[code + 1] <= m.distance) ++code;
        int extra = code < 4 ? 0 : code / 2 - 1;
        w.code(code, 5), w.put(m.distance - base[code], extra);
      }
    }
    w.fixed(256);
    std::string packed = w.finish();

    std::string ours, error;
    ASSERT_TRUE(
        inflateStream(DeflateKind::Deflate64, packed, 1 << 24, ours, error))
        << error;
    std::string zip = work.path + "/d64.zip";
    writeFile(zip, zipAround(packed, ours, 9));
    ChildResult r = runChild({"unzip", "-p", zip, "m.bin"}, work.path, 60);
    ASSERT_TRUE(r.succeeded()) << r.output.substr(0, 500);
    EXPECT_EQ(r.output.size(), ours.size());
    EXPECT_TRUE(r.output == ours);
  }
}

}  // namespace
