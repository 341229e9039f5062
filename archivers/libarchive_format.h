// The fifth archiver, LIBARC.EXE: the formats of today that libarchive reads
// (the tar family, 7z, RAR, CAB, ISO 9660, cpio, xar, ar, rpm), with the
// same command forms and listing columns as the others. Archives are read
// as streams (a .tar.gz has no directory), so its operations make one pass
// where the others read a member list first.
#pragma once

#include <string>

#include "archivers/bridge.h"
#include "archivers/listing_layout.h"

int runMultiCommand(const BridgeCommand& cmd, std::string& out,
                    const ListingWriter::Sink& listing);
