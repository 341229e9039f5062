// The listing writer fed by whatever members the readers accept: the
// listing must keep its frame (both rulers), one line per member, and each
// line's fields where the viewer reads them, with the stored name in its listed
// form after the TAB.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archivers/archive_format.h"
#include "archivers/fuzz/fuzz_input.h"
#include "archivers/listing_layout.h"
#include "archivers/viewer_listing_testing.h"
#include "archivers/name_match.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const ArchiveFormat* const formats[] = {&zipFormat, &lzhFormat,
                                                 &arjFormat, &pakFormat};
  const ArchiveFormat& fmt = *formats[data[0] % 4];
  MemoryFile file(data + 1, size - 1);
  std::vector<Member> members;
  std::string error;
  if (!fmt.readMembers(file.path(), members, error)) return 0;
  std::string text = formatListing(fmt.style, members, "FUZZ.ARC");
  ListingRead read = readListingFields(fmt.style, text);
  if (!read.headerFound || !read.trailerFound) std::abort();
  if (read.entries.size() != members.size()) std::abort();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (read.entries[i].storedName != listedName(members[i].name)) std::abort();
    if (read.entries[i].name.size() != 12 || read.entries[i].size.size() != 8)
      std::abort();
  }
  return 0;
}
