// NoGate PAK's "distilled" method (ARC method 11): LZSS over an 8 KiB window
// whose literals, lengths and end mark come from a Huffman tree stored at the
// start of the data, and whose match distances use a fixed prefix code plus
// extra bits that grow as the output grows. The window starts out filled
// with blanks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Decodes a whole distilled stream; false with a reason on malformed or
// truncated input. expectedSize bounds the output (a damaged stream must not
// run on for ever).
bool distillDecode(std::string_view input, uint64_t expectedSize,
                   std::string& output, std::string& error);
