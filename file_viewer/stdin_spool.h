// Standard input, or a file that reports no size although it holds bytes
// (those of /proc and /sys, a FIFO, a device), copied into a private
// temporary file as it arrives, so that the page cache reads it like any
// file on disk and never holds it whole in memory. The file is unlinked
// from the start: nothing is left behind however the viewer ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "file_viewer/file_source.h"

// The name the status line shows for standard input.
inline constexpr const char* stdinName = "(stdin)";

class SpoolFile : public FileSource {
 public:
  // Reads from inputFd, which the source takes over. stopWaiting is asked
  // while it waits for input (the viewer passes "a key is waiting").
  SpoolFile(int inputFd, std::function<bool()> stopWaiting);
  ~SpoolFile() override;
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // The name is not used: the bytes come from the input. Makes the spool
  // file and waits for the first bytes; size 0 when the input ends without
  // any. EINTR when the wait was stopped before anything arrived.
  int open(const std::string& name, int64_t& size) override;
  void close() override;
  int64_t read(const iovec* buffers, int count, int64_t offset) override;
  int64_t dataFrom(int64_t offset) override;
  int64_t holeFrom(int64_t offset) override;

  bool arriving() const override { return input_ >= 0; }
  int64_t takeArrivals(int64_t wanted, bool wait) override;

  // The system error that ended the input early (a failed read of the
  // input or a full disk), 0 when it ended normally or goes on.
  int arrivalError() const override { return error_; }
  int64_t size() const { return size_; }

 private:
  void endInput(int error);

  int input_;
  int spool_ = -1;
  int64_t size_ = 0;
  int error_ = 0;
  std::function<bool()> stopWaiting_;
};

// Opens a new, already unlinked file for reading and writing in TMPDIR
// (else /tmp), readable by its owner only. Returns the descriptor, or -1
// with errno set.
int openSpoolFile();

// Where the viewer reads the named file from: a SpoolFile for what has no
// size the system gives (a regular file of size 0, which may still hold
// bytes, as in /proc; a FIFO; a character device other than a terminal),
// a DiskFile otherwise.
std::unique_ptr<FileSource> sourceForFile(const std::string& name,
                                          std::function<bool()> stopWaiting);
