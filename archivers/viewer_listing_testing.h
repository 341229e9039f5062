// The bridge's listings read the way the archive viewer reads them (its
// listing field reader), for the bridge's tests and fuzz target.
#pragma once

#include <sstream>
#include <string>

#include "archive_viewer/listing_fields.h"
#include "archivers/listing_layout.h"

inline ArchiveKind viewerKindOf(ListingStyle style) {
  switch (style) {
    case ListingStyle::Zip:
      return kindZip;
    case ListingStyle::Lzh:
      return kindLzh;
    case ListingStyle::Arj:
      return kindArj;
    case ListingStyle::Pak:
      return kindPak;
    case ListingStyle::Multi:
      return kindMulti;
  }
  return 0;
}

inline ListingRead readListingFields(ListingStyle style,
                                     const std::string& text) {
  std::istringstream in(text);
  const ArchiveKind kind = viewerKindOf(style);
  return readListingFields(in, listingRulerOf(kind), kind);
}
