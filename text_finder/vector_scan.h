// The loops that look at every byte of a file, written so that the compiler
// can run them 16 or 32 bytes at a time (with a variant for each processor
// level, chosen when the program starts).
#pragma once

#include <cstddef>
#include <cstdint>

struct Matcher;

// Leftmost candidate p in [from, n - text length] where the matcher's text
// matches (folded); n when there is none. Requires from <= n - text length.
std::size_t scanCandidates(const Matcher& matcher, const uint8_t* data,
                           std::size_t from, std::size_t n);

// Number of line ends in [from, to). With lfEndsLines a carriage return, a
// line feed and the pair CR LF each count once; otherwise only carriage
// returns count. The caller makes sure no CR LF pair straddles `to`.
std::size_t countLineEnds(const uint8_t* data, std::size_t from, std::size_t to,
                          bool lfEndsLines);

// Offset of the first byte in [from, to) that ends a line (CR, and LF when
// lfEndsLines); to when there is none.
std::size_t findLineEnd(const uint8_t* data, std::size_t from, std::size_t to,
                        bool lfEndsLines);
