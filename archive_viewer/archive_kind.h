// The kinds of archive the viewer knows, by the archiver that keeps them:
// the four DOS archivers, and the bridge's fifth, which reads the formats
// of today through libarchive.
#pragma once

// 1 Zip, 2 Lzh, 3 Arj, 4 Pak, 5 Multi; 0 only inside kindOf for "not found
// yet".
using ArchiveKind = int;
constexpr ArchiveKind kindZip = 1, kindLzh = 2, kindArj = 3, kindPak = 4,
                      kindMulti = 5;
// The kinds the setup screen and the settings file know (their folders can
// be set); the fifth always runs from the viewer's own folder.
constexpr int kindCount = 4;
constexpr int kindTotal = 5;
