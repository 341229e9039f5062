// The listings the bridge prints, one column layout per archiver, each
// framed by the ruler lines the archive viewer looks for. Every member line
// is the layout's columns, a TAB and the member's full stored name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive_member.h"

enum class ListingStyle { Zip, Lzh, Arj, Pak };

std::string formatListing(ListingStyle style,
                          const std::vector<Member>& members,
                          std::string_view archivePath);

// One member line, without the line end.
std::string formatMemberLine(ListingStyle style, const Member& m);

// A stored name as it may appear in a listing: control characters (which
// would break the line structure) become "?".
std::string printableName(std::string_view name);
