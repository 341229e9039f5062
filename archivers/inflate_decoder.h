// A decoder of raw Deflate streams and of Deflate64, PKWARE's variant with a
// 64 KiB window, a last length code that carries 16 extra bits and two more
// distance codes (ZIP method 9, which zlib does not read). Plain Deflate is
// decoded too, by the same code, so that it can be held against zlib byte for
// byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

enum class DeflateKind { Deflate, Deflate64 };

// Fills buf with up to n more bytes of the packed stream; 0 at its end.
using InflateInput = std::function<std::size_t(char* buf, std::size_t n)>;
// Takes the next piece of the output; false stops the decoding (a write
// error, whose reason the caller keeps).
using InflateOutput = std::function<bool(const char* data, std::size_t n)>;

// Decodes one stream up to its last block as it is read, holding only the
// window and small buffers; false with a reason on malformed or truncated
// data, or when the output would pass sizeLimit (a damaged stream must not
// fill the disk). Bytes after the last block are left unread or ignored.
bool inflateStream(DeflateKind kind, const InflateInput& input,
                   uint64_t sizeLimit, const InflateOutput& output,
                   std::string& error);

// The same for a stream held in memory, decoded into a string.
bool inflateStream(DeflateKind kind, std::string_view input, uint64_t sizeLimit,
                   std::string& output, std::string& error);
