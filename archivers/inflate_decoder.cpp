#include "archivers/inflate_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr int maxBits = 15;   // longest code
constexpr int fastBits = 10;  // codes up to this long decode by one lookup

constexpr uint16_t lengthBase[29] = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                                     1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                                     4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint32_t distanceBase[32] = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t distanceExtra[32] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3, 4,
                                       4,  5,  5,  6,  6,  7,  7,  8,  8,  9, 9,
                                       10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// A canonical prefix code. `fast` maps the next fastBits bits of the stream
// to (length << 9 | symbol); 0 there means a longer code or none, which the
// bit-by-bit walk over count and symbol settles.
struct Code {
  uint16_t fast[1 << fastBits];
  uint16_t count[maxBits + 1];
  uint16_t symbol[288];
};

// Builds the code from its lengths. False for a set of lengths that
// over-subscribes the code space, or leaves part of it unused, except the
// two cases every decoder accepts: no codes at all, and a single code one
// bit long (a block with one distance). Where that unused part is reached
// in decoding, the data is damaged.
bool buildCode(Code& c, const uint8_t* lengths, int n, bool allowSingle) {
  std::fill(std::begin(c.count), std::end(c.count), 0);
  for (int i = 0; i < n; ++i) ++c.count[lengths[i]];
  c.count[0] = 0;
  int left = 1, longest = 0;
  for (int len = 1; len <= maxBits; ++len) {
    left = (left << 1) - c.count[len];
    if (left < 0) return false;
    if (c.count[len]) longest = len;
  }
  if (left > 0 && longest > 0 && !(allowSingle && longest == 1)) return false;
  uint16_t offset[maxBits + 2];
  offset[1] = 0;
  for (int len = 1; len <= maxBits; ++len)
    offset[len + 1] = static_cast<uint16_t>(offset[len] + c.count[len]);
  for (int i = 0; i < n; ++i)
    if (lengths[i]) c.symbol[offset[lengths[i]]++] = static_cast<uint16_t>(i);
  std::fill(std::begin(c.fast), std::end(c.fast), 0);
  // Codes are assigned in order of length, then symbol; in the stream their
  // first bit is the lowest, so each table index is the code reversed.
  uint32_t code = 0;
  int k = 0;
  for (int len = 1; len <= maxBits; ++len, code <<= 1) {
    for (int j = 0; j < c.count[len]; ++j, ++code, ++k) {
      if (len > fastBits) continue;
      uint32_t reversed = 0;
      for (int b = 0; b < len; ++b)
        reversed |= ((code >> b) & 1) << (len - 1 - b);
      uint16_t entry = static_cast<uint16_t>((len << 9) | c.symbol[k]);
      for (uint32_t i = reversed; i < (1u << fastBits); i += 1u << len)
        c.fast[i] = entry;
    }
  }
  return true;
}

class Inflater {
 public:
  Inflater(DeflateKind kind, const InflateInput& input, uint64_t limit,
           const InflateOutput& output, std::string& error)
      : input_(input),
        output_(output),
        error_(error),
        limit_(limit),
        deflate64_(kind == DeflateKind::Deflate64),
        window_(new uint8_t[bufferSize]),
        in_(new uint8_t[inputSize]) {}

  bool run() {
    bool last = false;
    while (!last) {
      need(3);
      last = take(1);
      unsigned type = take(2);
      bool ok = type == 0   ? stored()
                : type == 1 ? fixed()
                : type == 2 ? dynamic()
                            : fail("invalid block type");
      if (!ok) return false;
      if (phantom_ > count_) return fail("the data ends too early");
    }
    return flush();
  }

 private:
  // The output is kept in one buffer that is handed on and slid back when
  // it passes flushAt, keeping the window's worth of history in front; a
  // longest match still fits behind flushAt, with room for the copies that
  // move eight bytes at a time.
  static constexpr std::size_t windowSize = 65536;
  static constexpr std::size_t flushAt = 2 * windowSize;
  static constexpr std::size_t bufferSize = flushAt + 65538 + 16;
  static constexpr std::size_t inputSize = 1 << 15;

  bool fail(const char* why) {
    error_ = why;
    return false;
  }

  // Ensures at least n bits (n <= 56) in the bit buffer. Past the end of the
  // input, zero bits stand in and are counted, so that taking them shows as
  // truncated data.
  void need(int n) {
    if (count_ >= n) return;
    if (inEnd_ - inAt_ >= 8) {
      uint64_t v;
      std::memcpy(&v, in_.get() + inAt_, 8);
      bits_ |= v << count_;
      inAt_ += static_cast<std::size_t>((63 - count_) >> 3);
      count_ |= 56;
      return;
    }
    while (count_ < n) {
      if (inAt_ == inEnd_ && !refill()) {
        phantom_ += 8;
        count_ += 8;
        continue;
      }
      bits_ |= static_cast<uint64_t>(in_[inAt_++]) << count_;
      count_ += 8;
    }
  }

  bool refill() {
    if (ended_) return false;
    inAt_ = 0;
    inEnd_ = input_(reinterpret_cast<char*>(in_.get()), inputSize);
    if (inEnd_ == 0) ended_ = true;
    return inEnd_ != 0;
  }

  uint32_t take(int n) {
    uint32_t v = static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1));
    bits_ >>= n;
    count_ -= n;
    return v;
  }

  // The next symbol of code c; -1 where the bits make no code of it.
  int decode(const Code& c) {
    need(maxBits);
    uint16_t e = c.fast[bits_ & ((1u << fastBits) - 1)];
    if (e) {
      take(e >> 9);
      return e & 0x1FF;
    }
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= maxBits; ++len) {
      code |= static_cast<int>((bits_ >> (len - 1)) & 1);
      int n = c.count[len];
      if (code - first < n) {
        take(len);
        return c.symbol[index + code - first];
      }
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    return -1;
  }

  // Hands on what was decoded since the last time, and slides the window
  // back to the front of the buffer.
  bool flush() {
    std::size_t n = pos_ - start_;
    if (n > limit_ - written_) return fail("more data than the archive states");
    if (n && !output_(reinterpret_cast<const char*>(window_.get() + start_), n))
      return false;
    written_ += n;
    start_ = pos_;
    if (pos_ >= flushAt) {
      std::memmove(window_.get(), window_.get() + pos_ - windowSize,
                   windowSize);
      pos_ = start_ = windowSize;
    }
    return true;
  }

  uint64_t produced() const { return written_ + (pos_ - start_); }

  bool stored() {
    take(count_ & 7);
    need(32);
    uint32_t length = take(16), check = take(16);
    if (length != (~check & 0xFFFF))
      return fail("invalid stored block lengths");
    while (length > 0) {
      if (pos_ >= flushAt && !flush()) return false;
      uint32_t n = std::min<uint32_t>(
          length, static_cast<uint32_t>(bufferSize - 16 - pos_));
      length -= n;
      // Whole bytes still in the bit buffer first, then straight from the
      // input.
      while (n > 0 && count_ >= 8) {
        window_[pos_++] = static_cast<uint8_t>(take(8));
        --n;
      }
      // Above its count the bit buffer may hold a copy of the next input
      // byte, which is about to be taken directly.
      if (count_ == 0) bits_ = 0;
      while (n > 0) {
        if (inAt_ == inEnd_ && !refill())
          return fail("the data ends too early");
        std::size_t k = std::min<std::size_t>(n, inEnd_ - inAt_);
        std::memcpy(window_.get() + pos_, in_.get() + inAt_, k);
        inAt_ += k;
        pos_ += k;
        n -= static_cast<uint32_t>(k);
      }
      if (phantom_ > count_) return fail("the data ends too early");
    }
    return true;
  }

  bool fixed() {
    if (!fixedBuilt_) {
      uint8_t lengths[288 + 32];
      std::fill(lengths, lengths + 144, 8);
      std::fill(lengths + 144, lengths + 256, 9);
      std::fill(lengths + 256, lengths + 280, 7);
      std::fill(lengths + 280, lengths + 288, 8);
      std::fill(lengths + 288, lengths + 320, 5);
      buildCode(fixedLengths_, lengths, 288, false);
      buildCode(fixedDistances_, lengths + 288, 32, false);
      fixedBuilt_ = true;
    }
    return codes(fixedLengths_, fixedDistances_);
  }

  bool dynamic() {
    static constexpr uint8_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};
    need(14);
    int nlen = static_cast<int>(take(5)) + 257;
    int ndist = static_cast<int>(take(5)) + 1;
    int ncode = static_cast<int>(take(4)) + 4;
    if (nlen > 286 || (!deflate64_ && ndist > 30))
      return fail("too many length or distance symbols");
    uint8_t lengths[288 + 32] = {};
    for (int i = 0; i < ncode; ++i) {
      need(3);
      lengths[order[i]] = static_cast<uint8_t>(take(3));
    }
    if (!buildCode(lengthCodes_, lengths, 19, false))
      return fail("invalid code lengths set");
    std::fill(lengths, lengths + 19, 0);
    for (int i = 0; i < nlen + ndist;) {
      int sym = decode(lengthCodes_);
      if (sym < 0) return fail("invalid code lengths set");
      if (sym < 16) {
        lengths[i++] = static_cast<uint8_t>(sym);
        continue;
      }
      uint8_t value = 0;
      int repeat;
      need(7);
      if (sym == 16) {
        if (i == 0) return fail("invalid bit length repeat");
        value = lengths[i - 1];
        repeat = 3 + static_cast<int>(take(2));
      } else if (sym == 17) {
        repeat = 3 + static_cast<int>(take(3));
      } else {
        repeat = 11 + static_cast<int>(take(7));
      }
      if (i + repeat > nlen + ndist) return fail("invalid bit length repeat");
      while (repeat--) lengths[i++] = value;
    }
    if (phantom_ > count_) return fail("the data ends too early");
    if (lengths[256] == 0) return fail("invalid code -- missing end-of-block");
    if (!buildCode(literals_, lengths, nlen, true))
      return fail("invalid literal/lengths set");
    if (!buildCode(distances_, lengths + nlen, ndist, true))
      return fail("invalid distances set");
    return codes(literals_, distances_);
  }

  // The symbols of one block up to its end code.
  bool codes(const Code& lit, const Code& dist) {
    const int lastDistance = deflate64_ ? 31 : 29;
    for (;;) {
      if (pos_ >= flushAt && !flush()) return false;
      if (phantom_ > count_) return fail("the data ends too early");
      int sym = decode(lit);
      if (sym < 256) {
        if (sym < 0) return fail("invalid literal/length code");
        window_[pos_++] = static_cast<uint8_t>(sym);
        continue;
      }
      if (sym == 256) return true;
      sym -= 257;
      if (sym >= 29) return fail("invalid literal/length code");
      uint32_t length;
      if (sym == 28 && deflate64_) {
        need(16);
        length = 3 + take(16);
      } else {
        need(5);
        length = lengthBase[sym] + take(lengthExtra[sym]);
      }
      int d = decode(dist);
      if (d < 0 || d > lastDistance) return fail("invalid distance code");
      need(14);
      uint32_t distance = distanceBase[d] + take(distanceExtra[d]);
      if (distance > produced()) return fail("invalid distance too far back");
      uint8_t* to = window_.get() + pos_;
      const uint8_t* from = to - distance;
      if (distance >= 8) {
        for (uint32_t i = 0; i < length; i += 8)
          std::memcpy(to + i, from + i, 8);
      } else {
        for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
      }
      pos_ += length;
    }
  }

  const InflateInput& input_;
  const InflateOutput& output_;
  std::string& error_;
  uint64_t limit_, written_ = 0;
  bool deflate64_;
  std::unique_ptr<uint8_t[]> window_, in_;
  std::size_t pos_ = 0, start_ = 0;  // end of output, start of unsent output
  std::size_t inAt_ = 0, inEnd_ = 0;
  bool ended_ = false;
  uint64_t bits_ = 0;
  int count_ = 0;    // bits in bits_
  int phantom_ = 0;  // zero bits added past the end of the input
  bool fixedBuilt_ = false;
  Code fixedLengths_, fixedDistances_, lengthCodes_, literals_, distances_;
};

}  // namespace

bool inflateStream(DeflateKind kind, const InflateInput& input,
                   uint64_t sizeLimit, const InflateOutput& output,
                   std::string& error) {
  auto inflater =
      std::make_unique<Inflater>(kind, input, sizeLimit, output, error);
  return inflater->run();
}

bool inflateStream(DeflateKind kind, std::string_view input, uint64_t sizeLimit,
                   std::string& output, std::string& error) {
  InflateInput whole = [&](char* buf, std::size_t n) -> std::size_t {
    if (input.empty()) return 0;
    n = std::min(n, input.size());
    std::memcpy(buf, input.data(), n);
    input.remove_prefix(n);
    return n;
  };
  InflateOutput keep = [&](const char* data, std::size_t n) {
    output.append(data, n);
    return true;
  };
  return inflateStream(kind, whole, sizeLimit, keep, error);
}
