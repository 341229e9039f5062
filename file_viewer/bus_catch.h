// Reading a mapped file safely: a page that cannot be read (an I/O error,
// a file cut short under the reader) raises SIGBUS, which these catch and
// turn into a jump back to the reader.
#pragma once

#include <setjmp.h>

#include <cstddef>
#include <cstdint>

// Installs the SIGBUS handler for the object's lifetime and puts the one
// before back afterwards. A fault inside the run a thread has declared
// with a BusRun jumps to that thread's jump buffer; any other goes to the
// handler that was there before. With several readers, one BusHandler on
// the thread that starts them covers them all, so that no thread puts the
// old handler back while another still reads.
class BusHandler {
 public:
  BusHandler();
  ~BusHandler();
  BusHandler(const BusHandler&) = delete;
  BusHandler& operator=(const BusHandler&) = delete;
};

// The mapped run this thread reads, and where a fault inside it jumps;
// cleared with the object. Needs a BusHandler alive.
class BusRun {
 public:
  explicit BusRun(sigjmp_buf* jump);
  BusRun(const uint8_t* from, std::size_t length, sigjmp_buf* jump);
  ~BusRun();
  BusRun(const BusRun&) = delete;
  BusRun& operator=(const BusRun&) = delete;
  // The run read from now on.
  void cover(const uint8_t* from, std::size_t length);
};

// One thread's one run: handler and run together.
class BusCatch {
 public:
  BusCatch(const uint8_t* from, std::size_t length, sigjmp_buf* jump)
      : run_(from, length, jump) {}

 private:
  BusHandler handler_;
  BusRun run_;
};
