// The four kinds of archive the viewer knows, by the archiver that keeps
// them.
#pragma once

// 1 Zip, 2 Lzh, 3 Arj, 4 Pak; 0 only inside kindOf for "not found yet".
using ArchiveKind = int;
constexpr ArchiveKind kindZip = 1, kindLzh = 2, kindArj = 3, kindPak = 4;
constexpr int kindCount = 4;
