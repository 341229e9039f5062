// Shared by the engine's tests: an in-memory console, files made on the
// fly, and a browser over the rows between the status line and the key bar.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "console/memory_backend.h"
#include "file_viewer/file_browser.h"
#include "console/screen.h"
#include "tests/support/temp_tree.h"

// The file on disk, counting the blocks the scans were served from its
// mapping; afterMap runs once a block is mapped, before it is read.
class WatchedDiskFile : public DiskFile {
 public:
  const uint8_t* mapBlock(int64_t offset, int64_t length) override {
    const uint8_t* mapped = DiskFile::mapBlock(offset, length);
    if (mapped) {
      ++mappedBlocks;
      if (afterMap) afterMap(offset, length);
    }
    return mapped;
  }
  int mappedBlocks = 0;
  std::function<void(int64_t offset, int64_t length)> afterMap;
};

struct ConsoleTest : testing::Test {
  MemoryBackend backend{25, 80};
  CommandProcessor commands;
  void SetUp() override { initConsole(backend); }
  void TearDown() override { shutdownConsole(); }

  // A browser over columns 1..right and rows 2..bottom with room for
  // `pages` pages, on `file`.
  std::unique_ptr<FileBrowser> open(const TempFile& file,
                                    LineEnds ends = LineEnds::any,
                                    int pages = maxPageCount, int bottom = 24,
                                    int right = 80) {
    auto b = std::make_unique<FileBrowser>(1, 2, right, bottom, commands,
                                           int64_t{pages} * pageCost);
    b->lineEnds = ends;
    EXPECT_EQ(b->initStatus, 0);
    EXPECT_TRUE(b->openFile(file.path));
    return b;
  }

  // The text of a screen row.
  std::string row(int r, int count = 80) { return readAt(count, r, 1); }
};
