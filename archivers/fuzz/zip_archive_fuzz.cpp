// The ZIP path as the bridge drives libzip: the member list (with the
// fallbacks for self-extracting programs and falsely flagged names) and the
// extraction of every member, which must stop at the size the archive
// states.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archive_format.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  MemoryFile file(data, size);
  std::vector<Member> members;
  std::string error;
  if (!zipFormat.readMembers(file.path(), members, error)) return 0;
  for (std::size_t i = 0; i < members.size() && i < 64; ++i) {
    if (members[i].isDirectory || members[i].size > (1u << 24)) continue;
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
