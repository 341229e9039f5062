// The RAR 5 file headers that carry an encryption record. libarchive's RAR 5
// reader (3.6) passes over that record and hands out a member's encrypted
// bytes as its contents, so the bridge reads the headers itself before it
// extracts from a RAR 5 archive.
#pragma once

#include <set>
#include <string>

// Stored names of the encrypted members of the RAR 5 archive at path (as
// the archive spells them); empty for any other file, and as far as the
// headers read cleanly for a damaged one.
std::set<std::string> rar5EncryptedNames(const std::string& path);
