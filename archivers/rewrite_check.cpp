/*
 * Checks a rewritten archive by reading its member list back through the format's readMembers and
 * comparing it with the list taken before the rewrite. checkDeleted and checkUpdated mark which
 * old members should be gone. othersUnchanged then walks the old and new lists in step, and can
 * skip one new index for the member that was added or replaced. checkUpdated also compares that
 * member's header size and checksum with the file's sums, then unpacks it into a scratch file
 * through extractMember to sum its real contents. Each failure returns false with a readable
 * reason in error.
 */
#include "archivers/rewrite_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archivers/name_match.h"
#include "archivers/scratch_dir.h"

namespace {

// Packed size, method and stamp are not compared, so a member recompressed with another method
// still counts as the same.
bool sameMember(const Member& a, const Member& b) {
  return a.name == b.name && a.size == b.size && a.crc == b.crc &&
         a.isDirectory == b.isDirectory;
}

bool readBack(const ArchiveFormat& fmt, const std::string& newPath,
              std::vector<Member>& after, std::string& error) {
  std::string why;
  // The reader's own reason is kept inside the message, which says that the new archive is the one
  // that failed.
  if (fmt.readMembers(newPath, after, why)) return true;
  error = "the new archive cannot be read back (" + why + ")";
  return false;
}

// Whether the members of after, without the one at skip (none when skip is
// after.size()), are those of before without the ones marked dropped, in
// order. Names the first that differs in error.
bool othersUnchanged(const std::vector<Member>& before,
                     const std::vector<bool>& dropped,
                     const std::vector<Member>& after, std::size_t skip,
                     std::string& error) {
  // j walks after while i walks before. Example: before is A B C with B dropped, skip is 1, after
  // is A X C. A meets after[0], B is passed over, j reaches 1 == skip and moves to 2, and C meets
  // after[2].
  std::size_t j = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (dropped[i]) continue;
    // The skipped member can sit in front of any kept one, so it is stepped over on the way. The
    // skip < after.size() test keeps after.size() meaning no skip.
    if (j == skip && skip < after.size()) ++j;
    if (j >= after.size()) {
      error = listedName(before[i].name) + " is missing from the new archive";
      return false;
    }
    if (!sameMember(before[i], after[j])) {
      error = listedName(before[i].name) + " is not the same in the new archive";
      return false;
    }
    ++j;
  }
  // A skipped member at the very end comes after the last kept one, so it is stepped over here.
  if (j == skip && skip < after.size()) ++j;
  // Leftover new members mean something else was added. Too few members were already reported
  // inside the loop.
  if (j != after.size()) {
    error = "the new archive holds members that were not asked for";
    return false;
  }
  return true;
}

// The checksum the format keeps for a member: CRC-32 for ZIP and ARJ,
// CRC-16 for LZH and PAK.
uint32_t formatChecksum(const ArchiveFormat& fmt, const FileSums& sums) {
  return fmt.style == ListingStyle::Zip || fmt.style == ListingStyle::Arj
             ? sums.crc32
             : sums.crc16;
}

// Unpacks member which of the new archive into a private file and sums it.
bool unpackedSums(const ArchiveFormat& fmt, const std::string& newPath,
                  const std::vector<Member>& after, std::size_t which,
                  FileSums& sums, std::string& error) {
  // The scratch folder is removed when scratch goes out of scope, together with any named file in
  // it.
  ScratchDir scratch;
  if (scratch.path.empty()) return error = "cannot make a working folder", false;
  // O_TMPFILE makes a file with no name that disappears on close. If the filesystem refuses it, a
  // named file is made and unlinked at once, which leaves the descriptor as the only way to reach
  // it.
  int fd = open(scratch.path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string named = scratch.path + "/member";
    fd = open(named.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) unlink(named.c_str());
  }
  if (fd < 0) return error = std::strerror(errno), false;
  std::string why;
  // extractMember writes the member's contents into fd, and sumFile then sums what fd holds.
  bool ok = fmt.extractMember(newPath, after, which, fd, why);
  if (!ok)
    error = "the new member cannot be unpacked (" + why + ")";
  else if (!sumFile(fd, sums))
    ok = false, error = std::strerror(errno);
  // Reached on every path once fd is open, so the unnamed file is released.
  close(fd);
  return ok;
}

}  // namespace

bool checkDeleted(const ArchiveFormat& fmt, const std::vector<Member>& before,
                  const std::vector<std::size_t>& removed,
                  const std::string& newPath, std::string& error) {
  std::vector<Member> after;
  if (!readBack(fmt, newPath, after, error)) return false;
  std::vector<bool> dropped(before.size(), false);
  for (std::size_t r : removed) dropped[r] = true;
  // Passing after.size() as skip means no new member is expected, so after must hold exactly the
  // kept old members.
  return othersUnchanged(before, dropped, after, after.size(), error);
}

bool checkUpdated(const ArchiveFormat& fmt, const std::vector<Member>& before,
                  const std::size_t* replaced, const std::string& storedName,
                  const FileSums& file, const std::string& newPath,
                  std::string& error) {
  std::vector<Member> after;
  if (!readBack(fmt, newPath, after, error)) return false;
  std::vector<bool> dropped(before.size(), false);
  // after.size() is the no-skip value. When the checks pass, at ends as the new member's index in
  // after.
  std::size_t at = after.size();
  if (replaced) {
    dropped[*replaced] = true;
    // A replaced member keeps its place, so its index in before is also its expected index in
    // after.
    at = *replaced;
  } else {
    // Added: wherever the tool put it, the one member of that name that
    // leaves the others as they were.
    for (std::size_t j = 0; j < after.size() && at == after.size(); ++j) {
      std::string ignored;
      if (after[j].name == storedName &&
          othersUnchanged(before, dropped, after, j, ignored))
        at = j;
    }
    if (at == after.size()) {
      error = "the new archive does not hold " + listedName(storedName) +
              " beside the old members";
      return false;
    }
  }
  // For an added member the search already ensured this. For a replaced one, it checks that the
  // index exists and that storedName stands there.
  if (at >= after.size() || after[at].name != storedName) {
    error = "the new archive does not hold " + listedName(storedName) +
            " in its place";
    return false;
  }
  if (!othersUnchanged(before, dropped, after, at, error)) return false;
  const Member& m = after[at];
  // The header check uses the format's own checksum, for example CRC-16 for LZH. The unpacked
  // check below always compares CRC-32.
  if (m.isDirectory || m.size != file.size ||
      m.crc != formatChecksum(fmt, file)) {
    error = "the new member " + listedName(storedName) +
            " does not have the file's size and checksum";
    return false;
  }
  FileSums unpacked;
  // Only unpacking shows that the stored bytes decode to the file; the header fields alone cannot
  // show it.
  if (!unpackedSums(fmt, newPath, after, at, unpacked, error)) return false;
  if (unpacked.size != file.size || unpacked.crc32 != file.crc32) {
    error = "the new member " + listedName(storedName) +
            " does not unpack to the file's contents";
    return false;
  }
  return true;
}
