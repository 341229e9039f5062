// Extraction through an external tool that reads a whole archive: the
// member's raw block is copied into a one-member archive in a private
// directory, the tool unpacks that into an empty folder, and the one file it
// wrote is taken from there. The tool never sees the real archive's other
// members, and a stored name that tries to leave the folder cannot reach
// anything that matters.
#pragma once

#include <string>
#include <vector>

#include "archivers/byte_file.h"

// Writes head, then length bytes of the archive from offset, then tail, to
// path.
bool writeSingleMemberArchive(const std::string& path, const std::string& head,
                              const ByteFile& archive, uint64_t offset,
                              uint64_t length, const std::string& tail,
                              std::string& error);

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
