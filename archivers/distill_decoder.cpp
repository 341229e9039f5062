#include "archivers/distill_decoder.h"

#include <algorithm>
#include <vector>

namespace {

// The fixed code for the upper six bits of a match distance, written with its
// first bit in the lowest place.
constexpr uint8_t offsetLengths[64] = {
    3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
constexpr uint8_t offsetCodes[64] = {
    0x00, 0x02, 0x04, 0x0c, 0x01, 0x06, 0x0a, 0x0e, 0x11, 0x16, 0x1a,
    0x1e, 0x05, 0x09, 0x0d, 0x15, 0x19, 0x1d, 0x25, 0x29, 0x2d, 0x35,
    0x39, 0x3d, 0x03, 0x07, 0x0b, 0x13, 0x17, 0x1b, 0x23, 0x27, 0x2b,
    0x33, 0x37, 0x3b, 0x43, 0x47, 0x4b, 0x53, 0x57, 0x5b, 0x63, 0x67,
    0x6b, 0x73, 0x77, 0x7b, 0x0f, 0x1f, 0x2f, 0x3f, 0x4f, 0x5f, 0x6f,
    0x7f, 0x8f, 0x9f, 0xaf, 0xbf, 0xcf, 0xdf, 0xef, 0xff};

constexpr std::size_t windowSize = 8192;
constexpr int maxNodes = 0x274;

// Bits are taken from the low end of each byte first.
struct BitReader {
  const DistillInput& fill;
  char buf[65536];
  std::size_t have = 0, at = 0;
  int bit = 0;
  bool overrun = false;

  explicit BitReader(const DistillInput& f) : fill(f) {}

  int next() {
    if (at >= have) {
      have = fill(buf, sizeof buf);
      at = 0;
      if (have == 0) {
        overrun = true;
        return 0;
      }
    }
    int b = (static_cast<unsigned char>(buf[at]) >> bit) & 1;
    if (++bit == 8) {
      bit = 0;
      ++at;
    }
    return b;
  }
  uint32_t bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(next()) << i;
    return v;
  }
};

// The last windowSize bytes of output, and the bytes not yet handed on.
struct Window {
  const DistillOutput& sink;
  uint64_t limit;
  char ring[windowSize];
  std::string pending;
  uint64_t produced = 0;
  bool tooLong = false, sinkFailed = false;

  Window(const DistillOutput& s, uint64_t l) : sink(s), limit(l) {}

  bool put(char c) {
    if (produced >= limit) return tooLong = true, false;
    ring[produced % windowSize] = c;
    ++produced;
    pending.push_back(c);
    return pending.size() < 65536 || flush();
  }
  // The window starts out filled with blanks, and encoders use that: a text
  // that begins with blanks begins with a match.
  char back(std::size_t distance) const {
    return distance > produced ? ' ' : ring[(produced - distance) % windowSize];
  }
  bool flush() {
    if (!pending.empty() && !sink(pending.data(), pending.size()))
      return sinkFailed = true, false;
    pending.clear();
    return true;
  }
};

// Extra distance bits: none while the output is short, one more each time
// it doubles, up to seven once it nears 4 KiB.
int extraBits(uint64_t position) {
  static const uint64_t edges[7] = {0x40,  0x80,  0x100, 0x200,
                                    0x400, 0x800, 0x1000};
  for (int i = 0; i < 7; ++i)
    if (position < edges[i] - 0x3c) return i;
  return 7;
}

}  // namespace

bool distillDecode(const DistillInput& input, uint64_t expectedSize,
                   const DistillOutput& output, std::string& error) {
  BitReader in(input);
  uint32_t head = in.bits(24);
  if (in.overrun) return error = "distilled data too short", false;
  int numNodes = static_cast<int>(head & 0xFFFF);
  int codeLength = static_cast<int>(head >> 16);
  if (numNodes < 2 || numNodes > maxNodes || codeLength == 0 || codeLength > 24)
    return error = "bad distilled code table", false;
  std::vector<uint32_t> nodes(static_cast<std::size_t>(numNodes));
  for (uint32_t& n : nodes) n = in.bits(codeLength);
  if (in.overrun) return error = "truncated distilled code table", false;

  // Node pairs: nodes[i] is the branch for a 0 bit, nodes[i + 1] for a 1;
  // a value of numNodes or more is a leaf holding value - numNodes. The root
  // is the last pair.
  auto nextSymbol = [&](int& symbol) {
    uint32_t node = static_cast<uint32_t>(numNodes - 2);
    for (int depth = 0; depth <= numNodes; ++depth) {
      if (node + 1 >= static_cast<uint32_t>(numNodes)) return false;
      uint32_t child = nodes[node + static_cast<uint32_t>(in.next())];
      if (in.overrun) return false;
      if (child >= static_cast<uint32_t>(numNodes)) {
        symbol = static_cast<int>(child - static_cast<uint32_t>(numNodes));
        return true;
      }
      node = child;
    }
    return false;
  };
  auto nextOffsetSymbol = [&](int& symbol) {
    uint32_t code = 0;
    for (int length = 1; length <= 8; ++length) {
      code |= static_cast<uint32_t>(in.next()) << (length - 1);
      if (in.overrun) return false;
      for (int i = 0; i < 64; ++i)
        if (offsetLengths[i] == length && offsetCodes[i] == code) {
          symbol = i;
          return true;
        }
    }
    return false;
  };

  Window out(output, expectedSize);
  auto stopped = [&]() {
    if (out.tooLong) error = "distilled data longer than stated";
    return false;
  };
  for (;;) {
    int symbol = 0;
    if (!nextSymbol(symbol)) return error = "damaged distilled data", false;
    if (symbol == 256) break;
    if (symbol < 256) {
      if (!out.put(static_cast<char>(symbol))) return stopped();
    } else {
      std::size_t length = static_cast<std::size_t>(symbol - 0x101 + 3);
      int offsetSymbol = 0;
      if (!nextOffsetSymbol(offsetSymbol))
        return error = "damaged distilled data", false;
      int extra = extraBits(out.produced);
      std::size_t distance = (static_cast<std::size_t>(offsetSymbol) << extra) +
                             in.bits(extra) + 1;
      if (in.overrun || distance > windowSize || length > windowSize)
        return error = "damaged distilled data", false;
      for (std::size_t i = 0; i < length; ++i)
        if (!out.put(out.back(distance))) return stopped();
    }
  }
  return out.flush();
}

bool distillDecode(std::string_view input, uint64_t expectedSize,
                   std::string& output, std::string& error) {
  output.clear();
  std::size_t at = 0;
  DistillInput read = [&](char* buf, std::size_t n) {
    n = std::min(n, input.size() - at);
    std::copy_n(input.data() + at, n, buf);
    at += n;
    return n;
  };
  DistillOutput write = [&](const char* data, std::size_t n) {
    output.append(data, n);
    return true;
  };
  return distillDecode(read, expectedSize, write, error);
}
