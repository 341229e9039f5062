// The loop that looks at every byte of a file for the search text, written
// so that the compiler runs it 32 bytes at a time, in an AVX2 form and a
// plain one; the toolkit's avx2Scans() switch (console/line_scan.h) chooses.
#pragma once

#include <cstddef>
#include <cstdint>

struct Matcher;

// Leftmost candidate p in [from, n - minLength] where the matcher's text
// may begin (findFolded); n when there is none. Requires
// from <= n - minLength.
std::size_t scanCandidates(const Matcher& matcher, const uint8_t* data,
                           std::size_t from, std::size_t n);
