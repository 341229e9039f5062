// The LZH header reader on arbitrary bytes: it must accept or refuse them
// without a crash, and whatever members it accepts must lie inside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archivers/archive_format.h"
#include "archivers/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  MemoryFile file(data, size);
  std::vector<Member> members;
  std::string error;
  if (!lzhFormat.readMembers(file.path(), members, error)) return 0;
  for (const Member& m : members) {
    if (m.blockLength > 0 &&
        (m.blockOffset > size || m.blockLength > size - m.blockOffset))
      std::abort();
  }
  return 0;
}
