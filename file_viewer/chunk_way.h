// Which way a thread of the work on every core takes its next chunk:
// mapped or read. A mapping saves the copy a read makes but costs a page
// fault for each piece of the file the system's cache holds (up to the few
// pages the kernel maps around a fault). Where the cache holds the file in
// large pieces a fault maps up to 2 MiB and mapping costs about two thirds
// of reading; where it holds it page by page a fault maps 64 KiB and
// mapping costs a tenth more than reading. The same file may be held both
// ways in different stretches (as read-ahead and small writes left them),
// and nothing tells which from outside: so a thread maps while its mapped
// chunks take few faults, and after one that took many it reads the next
// few chunks before it tries a mapping again, twice as many after each
// further one that took many (a file held page by page throughout is then
// mapped in a few chunks only, and a stretch held in large pieces after
// one held page by page is mapped again soon).
#pragma once

#include <cstdint>

class ChunkWay {
 public:
  // Whether to map the next chunk.
  bool mapNext() const { return readsLeft_ == 0; }
  // Notes this thread's faults so far, before a chunk.
  void start();
  // After the chunk of `bytes`, taken mapped or read.
  void took(bool mapped, int64_t bytes);
  // The same with the faults the chunk took given (tests).
  void tookWithFaults(bool mapped, int64_t bytes, int64_t faults);

  // Mapping pays while a fault brings in at least this much (measured on
  // 1 GiB: at 64 KiB a fault mapping loses, at 128 KiB it wins).
  static constexpr int64_t minBytesPerFault = int64_t{96} << 10;
  // Chunks read after a mapped one that did not pay, at first and at most.
  static constexpr int firstReads = 2, mostReads = 64;

 private:
  int readsLeft_ = 0;
  int reads_ = firstReads;  // after the next mapped chunk that does not pay
  int64_t faultsBefore_ = 0;
};
