#include "file_viewer/chunk_way.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int64_t chunk = int64_t{4} << 20;
// Faults a 4 MiB chunk takes where the system holds the file in 2 MiB
// pieces, and where it holds it page by page (16 pages a fault).
constexpr int64_t fewFaults = 2, manyFaults = 64;

// Runs a thread's choices over chunks whose mapping would take the given
// faults; returns which chunks it mapped.
std::string mappedChunks(const std::vector<int64_t>& faultsIfMapped) {
  ChunkWay way;
  std::string mapped;
  for (int64_t faults : faultsIfMapped) {
    const bool map = way.mapNext();
    mapped += map ? 'M' : '.';
    way.tookWithFaults(map, chunk, faults);
  }
  return mapped;
}

TEST(ChunkWay, MapsWhereMappingPaysAndReadsWhereItDoesNot) {
  // Held in large pieces throughout: every chunk mapped.
  EXPECT_EQ(mappedChunks(std::vector<int64_t>(12, fewFaults)),
            std::string(12, 'M'));
  // Page by page throughout: tried again after 2, 4, 8, ... chunks, so a
  // long file is mapped in a few chunks only.
  const std::string pages = mappedChunks(std::vector<int64_t>(256, manyFaults));
  EXPECT_EQ(pages.substr(0, 16), "M..M....M.......");
  int maps = 0;
  for (char c : pages) maps += c == 'M';
  EXPECT_LE(maps, 8);
  // Page by page for a while, then large pieces: mapped again from the
  // next trial on, and after a later chunk held page by page the wait
  // starts over at its shortest.
  std::vector<int64_t> mixed(6, manyFaults);
  mixed.resize(20, fewFaults);
  mixed.push_back(manyFaults);
  mixed.resize(26, fewFaults);
  EXPECT_EQ(mappedChunks(mixed), "M..M....MMMMMMMMMMMMM..MMM");
}

TEST(ChunkWay, ChunksThatCouldNotBeMappedKeepItTrying) {
  // A source that cannot map: every chunk is read, and mapping is asked
  // for again each time at no cost.
  ChunkWay way;
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(way.mapNext()) << i;
    way.tookWithFaults(false, chunk, 0);
  }
}

}  // namespace
