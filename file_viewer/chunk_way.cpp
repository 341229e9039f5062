/*
 * Counts the thread's page faults over each mapped chunk, and after a chunk with too many, reads a
 * run of chunks before mapping again, doubling that run up to a cap each time.
 */
#include "file_viewer/chunk_way.h"

#include <sys/resource.h>

#include <algorithm>

namespace {

int64_t threadFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

}  // namespace

void ChunkWay::start() {
  if (mapNext()) faultsBefore_ = threadFaults();
}

void ChunkWay::took(bool mapped, int64_t bytes) {
  tookWithFaults(mapped, bytes, mapped ? threadFaults() - faultsBefore_ : 0);
}

void ChunkWay::tookWithFaults(bool mapped, int64_t bytes, int64_t faults) {
  if (!mapped) {
    if (readsLeft_ > 0) --readsLeft_;
    return;
  }
  // A 4 MiB chunk pays at 42 faults (42 × 96 KiB = 4032 KiB) and not at 43 (4128 KiB).
  if (faults * minBytesPerFault > bytes) {
    readsLeft_ = reads_;
    reads_ = std::min(2 * reads_, mostReads);
  } else {
    reads_ = firstReads;
  }
}
