// The listings the bridge prints, one column layout per archiver, each
// framed by the ruler lines the archive viewer looks for. Every member line
// is the layout's columns, a TAB and the member's full stored name in its
// listed form (control bytes escaped; see listedName).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archivers/archive_member.h"

// Multi: the formats libarchive reads, in ZIP's columns.
enum class ListingStyle { Zip, Lzh, Arj, Pak, Multi };

// Writes a listing as the members come: the heading at once, each member
// line as it is added, the totals at the end; the text goes to the sink in
// pieces of about 64 KiB, so memory does not grow with the member count.
class ListingWriter {
 public:
  using Sink = std::function<void(std::string_view)>;
  ListingWriter(ListingStyle style, std::string_view archivePath, Sink sink);
  void add(const Member& m);
  void finish();

 private:
  ListingStyle style_;
  std::string path_, ruler_, pending_;
  Sink sink_;
  uint64_t totalSize_ = 0, totalPacked_ = 0;
  std::size_t count_ = 0;
};

// The whole listing of members as one text.
std::string formatListing(ListingStyle style,
                          const std::vector<Member>& members,
                          std::string_view archivePath);

// One member line, without the line end.
std::string formatMemberLine(ListingStyle style, const Member& m);
// The same, appended to out.
void appendMemberLine(std::string& out, ListingStyle style, const Member& m);

// A name as it may appear in a listing's columns: control characters
// (which would break the line structure) become "?".
std::string printableName(std::string_view name);
