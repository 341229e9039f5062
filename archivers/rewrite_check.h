// Checks a rewritten archive before it takes the old one's place: the
// rewriting tools (libzip, arj, the bridge's own copying) can report success
// for a result that lost or damaged a member, so the result is read back
// and compared with what was asked.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "archivers/archive_format.h"
#include "archivers/byte_file.h"

// After a delete: the new archive holds the old members but the removed
// ones, in their order, with the same names, sizes and checksums.
bool checkDeleted(const ArchiveFormat& fmt, const std::vector<Member>& before,
                  const std::vector<std::size_t>& removed,
                  const std::string& newPath, std::string& error);

// After an update: the other members are as they were, and the member
// stored under storedName (in place of before[*replaced], or added) has the
// file's size and checksum in its header and, unpacked, the file's size and
// CRC-32.
bool checkUpdated(const ArchiveFormat& fmt, const std::vector<Member>& before,
                  const std::size_t* replaced, const std::string& storedName,
                  const FileSums& file, const std::string& newPath,
                  std::string& error);
