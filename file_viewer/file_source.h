// The file under the page cache, behind one small interface, the way
// ninja's Cleaner takes a DiskInterface: the real file in the program, a
// fake in tests that can read short, fail or hold holes.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Bytes of a file mapped for one reader; the mapping goes with the object.
class MappedStretch {
 public:
  MappedStretch() = default;
  // data is the first byte asked for; base and length the mapping undone
  // with the object (none when length is 0).
  MappedStretch(const uint8_t* data, void* base, std::size_t length)
      : data_(data), base_(base), length_(length) {}
  MappedStretch(MappedStretch&& other) noexcept { take(other); }
  MappedStretch& operator=(MappedStretch&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~MappedStretch() { release(); }
  const uint8_t* data() const { return data_; }  // null: nothing mapped

 private:
  void take(MappedStretch& other) {
    data_ = other.data_;
    base_ = other.base_;
    length_ = other.length_;
    other.data_ = nullptr;
    other.base_ = nullptr;
    other.length_ = 0;
  }
  void release();

  const uint8_t* data_ = nullptr;
  void* base_ = nullptr;
  std::size_t length_ = 0;
};

class FileSource {
 public:
  virtual ~FileSource() = default;
  // Opens name read-only for browsing. Returns 0 and its size (0 for what
  // has no size: a pipe, a terminal, another character device), or a
  // system error code (EISDIR for a directory).
  virtual int open(const std::string& name, int64_t& size) = 0;
  virtual void close() = 0;
  // Reads consecutive bytes from offset into the buffers in order. Returns
  // how many bytes it read, or minus a system error code.
  virtual int64_t read(const iovec* buffers, int count, int64_t offset) = 0;
  // The offset of the first written byte at or after offset, noData when
  // only a hole follows, unknown when the source cannot tell.
  virtual int64_t dataFrom(int64_t offset) = 0;
  // The offset of the first hole at or after offset (the end counts as
  // one), or unknown.
  virtual int64_t holeFrom(int64_t offset) = 0;

  // A source whose bytes are still arriving (standard input being read)
  // grows while it is viewed; a file on disk does not.
  virtual bool arriving() const { return false; }
  // Takes in what the input has delivered until it holds `wanted` bytes in
  // all (one read may bring a little more);
  // with wait, first waits until something arrives, the input ends or the
  // source is told to stop waiting. Returns the size now.
  virtual int64_t takeArrivals(int64_t wanted, bool wait) {
    (void)wanted;
    (void)wait;
    return unknown;
  }
  // The system error that cut the arriving bytes short, or 0.
  virtual int arrivalError() const { return 0; }

  // The bytes [offset, offset + length) straight from the system's cache of
  // the file, without a copy, or null where the source cannot give them so
  // (anything but a regular file that still has the size it was opened
  // with). They stay valid until the next mapBlock or close. Reading them
  // raises SIGBUS where a page cannot be read or the file has shrunk past
  // it, so only PageCache::scanRun reads them.
  virtual const uint8_t* mapBlock(int64_t offset, int64_t length) {
    (void)offset;
    (void)length;
    return nullptr;
  }
  // [offset, offset + length) of a regular file mapped for one reader of
  // its own (the count and the search on every core map the chunks they
  // take; any thread may call this), or an empty stretch where the source
  // cannot map. As with mapBlock, a page that cannot be read raises SIGBUS
  // (so the bytes are read under a BusRun) and a file cut short reads as
  // zeros in its old last page (so the reader asks sizeUnchanged after).
  virtual MappedStretch mapStretch(int64_t offset, int64_t length) {
    (void)offset;
    (void)length;
    return {};
  }
  // False when the file no longer has the size it was opened with (mapped
  // bytes at its old end read as zeros instead of failing).
  virtual bool sizeUnchanged() { return true; }
  // True when read may be called from several threads at once (the line
  // count reads a large file on every core).
  virtual bool readsConcurrently() const { return false; }

  static constexpr int64_t noData = -1;
  static constexpr int64_t unknown = -2;
};

// A file on disk.
class DiskFile : public FileSource {
 public:
  ~DiskFile() override { close(); }
  int open(const std::string& name, int64_t& size) override;
  void close() override;
  int64_t read(const iovec* buffers, int count, int64_t offset) override;
  int64_t dataFrom(int64_t offset) override;
  int64_t holeFrom(int64_t offset) override;
  const uint8_t* mapBlock(int64_t offset, int64_t length) override;
  MappedStretch mapStretch(int64_t offset, int64_t length) override;
  bool sizeUnchanged() override;
  bool readsConcurrently() const override { return regular_; }

  // How much of the file one mapping covers; a scan moving past it maps
  // the next stretch.
  int64_t windowBytes = int64_t{64} << 20;

 private:
  int fd_ = -1;
  bool regular_ = false;
  int64_t size_ = 0;  // when opened
  MappedStretch window_;  // mapBlock's mapping of [windowStart_, + length)
  int64_t windowStart_ = 0, windowLength_ = 0;
};
