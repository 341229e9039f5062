// The ZIP path as the bridge drives it: the member list through its own
// directory reader (libzip, with the fallbacks for self-extracting programs
// and falsely flagged names, where the reader declines) and the extraction
// of every member, which must stop at the size the archive states. Where
// both the reader and libzip read the archive, they must agree member for
// member, since the listing must not depend on which of them read it.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "archivers/archive_format.h"
#include "archivers/byte_file.h"
#include "archivers/fuzz/fuzz_input.h"
#include "archivers/zip_directory.h"
#include "archivers/zip_format.h"

namespace {

bool sameMember(const Member& a, const Member& b) {
  return a.name == b.name && a.size == b.size && a.packedSize == b.packedSize &&
         a.method == b.method && a.crc == b.crc &&
         a.isDirectory == b.isDirectory && a.encrypted == b.encrypted &&
         a.index == b.index && a.stamp.year == b.stamp.year &&
         a.stamp.month == b.stamp.month && a.stamp.day == b.stamp.day &&
         a.stamp.hour == b.stamp.hour && a.stamp.minute == b.stamp.minute &&
         a.stamp.second == b.stamp.second;
}

void compareWithLibzip(const std::string& path) {
  ByteFile f;
  ZipDirectory dir;
  std::string error;
  if (!f.open(path, error) || !readZipDirectory(f, dir)) return;
  std::vector<Member> theirs;
  if (!zipEachWithLibzip(
          path, [&theirs](const Member& m) { theirs.push_back(m); }, error))
    return;
  if (theirs.size() != dir.entries.size()) {
    std::fprintf(stderr, "libzip lists %zu members, the reader %zu\n",
                 theirs.size(), dir.entries.size());
    std::abort();
  }
  for (std::size_t i = 0; i < theirs.size(); ++i)
    if (!sameMember(theirs[i], zipMember(dir, i))) {
      const Member& a = theirs[i];
      const Member b = zipMember(dir, i);
      std::fprintf(stderr,
                   "member %zu differs (libzip, then the reader):\n"
                   "  \"%s\" size %llu packed %llu method %s crc %08x dir %d "
                   "enc %d index %llu %04d-%02d-%02d %02d:%02d:%02d\n"
                   "  \"%s\" size %llu packed %llu method %s crc %08x dir %d "
                   "enc %d index %llu %04d-%02d-%02d %02d:%02d:%02d\n",
                   i, a.name.c_str(), (unsigned long long)a.size,
                   (unsigned long long)a.packedSize, a.method.c_str(),
                   unsigned(a.crc), int(a.isDirectory), int(a.encrypted),
                   (unsigned long long)a.index, a.stamp.year, a.stamp.month,
                   a.stamp.day, a.stamp.hour, a.stamp.minute, a.stamp.second,
                   b.name.c_str(), (unsigned long long)b.size,
                   (unsigned long long)b.packedSize, b.method.c_str(),
                   unsigned(b.crc), int(b.isDirectory), int(b.encrypted),
                   (unsigned long long)b.index, b.stamp.year, b.stamp.month,
                   b.stamp.day, b.stamp.hour, b.stamp.minute, b.stamp.second);
      std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  MemoryFile file(data, size);
  compareWithLibzip(file.path());
  std::vector<Member> members;
  std::string error;
  if (!zipFormat.readMembers(file.path(), members, error)) return 0;
  for (std::size_t i = 0; i < members.size() && i < 64; ++i) {
    if (members[i].isDirectory || members[i].size > (1u << 24)) continue;
    // Shrink and Implode go to an external program (unar), which is not
    // what is fuzzed here and would take most of the time.
    if (members[i].methodCode == 1 || members[i].methodCode == 6) continue;
    int out = memfd_create("fuzz-output", MFD_CLOEXEC);
    if (out < 0) std::abort();
    bool ok = zipFormat.extractMember(file.path(), members, i, out, error);
    struct stat st;
    if (fstat(out, &st) != 0) std::abort();
    if (static_cast<uint64_t>(st.st_size) > members[i].size) std::abort();
    if (ok && static_cast<uint64_t>(st.st_size) != members[i].size)
      std::abort();
    close(out);
  }
  return 0;
}
