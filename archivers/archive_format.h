// What each archive format provides to the bridge. Reading fills the member
// list in the archive's own order; the rewriting operations write a complete
// new archive to newPath (an empty temporary file beside the archive) and
// leave the original alone, so the caller can put the result in place
// atomically.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "archivers/archive_member.h"
#include "archivers/listing_layout.h"

// Called for each member as the archive is read.
using MemberVisitor = std::function<void(const Member&)>;

struct ArchiveFormat {
  const char* name;
  ListingStyle style;
  bool (*readMembers)(const std::string& archive, std::vector<Member>& members,
                      std::string& error);
  // Reads the members one by one without keeping them, for listings of any
  // size; false (with the members so far visited) on a damaged archive.
  bool (*forEachMember)(const std::string& archive, const MemberVisitor& visit,
                        std::string& error);
  // Writes the member's contents to outFd, checked against the archive's
  // own checksum; false on any error (the output is then garbage).
  bool (*extractMember)(const std::string& archive,
                        const std::vector<Member>& members, std::size_t which,
                        int outFd, std::string& error);
  bool (*deleteMembers)(const std::string& archive,
                        const std::vector<Member>& members,
                        const std::vector<std::size_t>& which,
                        const std::string& newPath, std::string& error);
  // Stores the file at filePath under storedName, in place of member
  // *replace when given, else as a new member.
  bool (*updateMember)(const std::string& archive,
                       const std::vector<Member>& members,
                       const std::size_t* replace,
                       const std::string& storedName,
                       const std::string& filePath, const std::string& newPath,
                       std::string& error);
  // The rewriting tool (libzip, arj) makes its own files beside newPath, so
  // newPath must be a real name.
  bool rewritesBesideNewPath;
};

extern const ArchiveFormat zipFormat;
extern const ArchiveFormat lzhFormat;
extern const ArchiveFormat arjFormat;
extern const ArchiveFormat pakFormat;
