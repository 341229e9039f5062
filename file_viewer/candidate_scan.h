// The vector prefilters in front of the matchers: each skips, 16 or 32
// bytes at a time, to the next place where an occurrence could begin or
// end, so that the matchers look at a few bytes of a block instead of all
// of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_viewer/matcher.h"
#include "file_viewer/utf8_matcher.h"

// The first position j >= from at which an occurrence could begin: its
// first and its last byte both fold to the pattern's. Only positions whose
// last byte lies inside the run can be tested this way; when none of them
// passes, the result is the first untestable position (at most n), from
// which the caller runs the matcher byte by byte so that a partial match
// can carry over into the next run.
std::size_t nextCandidate(const SearchPattern& p, const uint8_t* data,
                          std::size_t from, std::size_t n);

// The first position at or after from holding one of the pattern's anchor
// bytes; n when none.
std::size_t nextAnchor(const Utf8SearchPattern& p, const uint8_t* data,
                       std::size_t from, std::size_t n);

// The first position j >= from at which an occurrence could begin by the
// first and last byte test; positions whose longest occurrence would end
// past the run are not tested, and the first of them (at most n) is the
// result when no earlier one passes.
std::size_t nextPair(const Utf8SearchPattern& p, const uint8_t* data,
                     std::size_t from, std::size_t n);
