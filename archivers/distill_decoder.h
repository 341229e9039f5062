// NoGate PAK's "distilled" method (ARC method 11): LZSS over an 8 KiB window
// whose literals, lengths and end mark come from a Huffman tree stored at the
// start of the data, and whose match distances use a fixed prefix code plus
// extra bits that grow as the output grows. The window starts out filled
// with blanks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Fills buf with up to n more bytes of the packed stream; 0 at its end.
using DistillInput = std::function<std::size_t(char* buf, std::size_t n)>;
// Takes the next piece of the output; false stops the decoding (a write
// error, whose reason the caller keeps).
using DistillOutput = std::function<bool(const char* data, std::size_t n)>;

// Decodes a whole distilled stream as it is read, holding only the window
// and small buffers, whatever size the member claims; false with a reason
// on malformed or truncated input. expectedSize bounds the output (a damaged
// stream must not run on for ever).
bool distillDecode(const DistillInput& input, uint64_t expectedSize,
                   const DistillOutput& output, std::string& error);

// The same for a stream held in memory, decoded into a string.
bool distillDecode(std::string_view input, uint64_t expectedSize,
                   std::string& output, std::string& error);
