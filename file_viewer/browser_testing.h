// Shared by the engine's tests: an in-memory console, files made on the
// fly, and a browser over the rows between the status line and the key bar.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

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

// A file held in memory that threads may read at once; reads from
// failFrom on fail.
class MemoryFile : public FileSource {
 public:
  explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}
  int open(const std::string&, int64_t& size) override {
    size = static_cast<int64_t>(bytes_.size());
    return 0;
  }
  void close() override {}
  int64_t read(const iovec* buffers, int count, int64_t offset) override {
    int64_t done = 0;
    for (int i = 0; i < count; ++i) {
      const int64_t at = offset + done;
      if (at >= failFrom) return done > 0 ? done : -5;
      const int64_t n = std::min<int64_t>(
          {static_cast<int64_t>(buffers[i].iov_len),
           static_cast<int64_t>(bytes_.size()) - at, failFrom - at});
      if (n <= 0) break;
      std::memcpy(buffers[i].iov_base, bytes_.data() + at,
                  static_cast<std::size_t>(n));
      done += n;
    }
    ++reads;
    return done;
  }
  int64_t dataFrom(int64_t offset) override { return offset; }
  int64_t holeFrom(int64_t) override {
    return holeAt >= 0 ? holeAt : static_cast<int64_t>(bytes_.size());
  }
  bool readsConcurrently() const override { return true; }
  // With maps on, the bytes are handed out in place as a mapping would
  // give them (a stretch reaching failFrom is not mapped: it is read and
  // fails there).
  MappedStretch mapStretch(int64_t offset, int64_t length) override {
    if (!maps || offset < 0 || length <= 0 || offset + length > failFrom ||
        offset + length > static_cast<int64_t>(bytes_.size()))
      return {};
    ++mappings;
    return {reinterpret_cast<const uint8_t*>(bytes_.data()) + offset, nullptr,
            0};
  }

  int64_t failFrom = INT64_MAX;
  int64_t holeAt = -1;  // -1: none before the end
  bool maps = false;
  std::atomic<int> mappings{0};
  std::atomic<int> reads{0};

 private:
  std::string bytes_;
};

// A file whose reads starting before `heldBefore` wait (up to five
// seconds) until a read has failed, so that a test can make a later chunk
// fail first.
class HeldBackFile : public MemoryFile {
 public:
  HeldBackFile(std::string bytes, int64_t heldBefore)
      : MemoryFile(std::move(bytes)), heldBefore_(heldBefore) {}
  int64_t read(const iovec* buffers, int count, int64_t offset) override {
    if (offset < heldBefore_) {
      for (int i = 0; i < 5000 && !failed_; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int64_t got = MemoryFile::read(buffers, count, offset);
    if (got < 0) failed_ = true;
    return got;
  }

 private:
  int64_t heldBefore_;
  std::atomic<bool> failed_{false};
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
