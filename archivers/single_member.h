// Extraction through an external tool that reads a whole archive: the
// member's raw block is copied into a one-member archive in a private
// directory, the tool unpacks that into an empty folder, and the one file it
// wrote is taken from there. The tool never sees the real archive's other
// members, and a stored name that tries to leave the folder cannot reach
// anything that matters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archivers/byte_file.h"

// Writes head, then length bytes of the archive from offset, then tail, to
// path.
bool writeSingleMemberArchive(const std::string& path, const std::string& head,
                              const ByteFile& archive, uint64_t offset,
                              uint64_t length, const std::string& tail,
                              std::string& error);

// For the bound on what a member's packed data can unpack to, whatever its
// size field claims: "more than anything real", and a product that stops
// there instead of overflowing.
constexpr uint64_t unboundedSize = UINT64_MAX / 2;
uint64_t boundedProduct(uint64_t a, uint64_t b);

// The most that n LZW codes can unpack to with a table of at most `table`
// entries: each code adds one entry, one byte longer than an earlier one,
// so the k-th code stands for at most min(k, table) bytes.
uint64_t mostFromLzwCodes(uint64_t n, uint64_t table);

// Runs argv (with the placeholder "{ARCHIVE}" replaced by archivePath and
// "{OUT}" by a fresh empty folder), up to tries times when the tool
// crashes, and copies the single file it produced to outFd. The tool may
// write no file larger than maxSize, the most the member can unpack to (the
// size the archive gives for it, or less where its packed data cannot make
// that much), the working folder must have room for that much, and the
// tool's time is bounded by that and the archive's size.
bool extractWithTool(const std::vector<std::string>& argv,
                     const std::string& workDir, const std::string& archivePath,
                     int tries, uint64_t maxSize, int outFd,
                     std::string& error);
