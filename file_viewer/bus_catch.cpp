#include "file_viewer/bus_catch.h"

#include <signal.h>

namespace {

// The run being read on this thread, and where to go when it faults.
thread_local sigjmp_buf* busJump = nullptr;
thread_local const uint8_t* busFrom = nullptr;
thread_local std::size_t busLength = 0;
struct sigaction busBefore {};

void onBus(int signal, siginfo_t* info, void*) {
  const auto* at = static_cast<const uint8_t*>(info->si_addr);
  if (busJump && info->si_code > 0 && at >= busFrom &&
      at < busFrom + busLength)
    siglongjmp(*busJump, 1);
  // Not a page of the run: the handler before takes it, when the faulting
  // instruction runs again (or at once for a signal sent by someone).
  sigaction(SIGBUS, &busBefore, nullptr);
  if (info->si_code <= 0) raise(signal);
}

}  // namespace

BusHandler::BusHandler() {
  struct sigaction action {};
  action.sa_sigaction = onBus;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &busBefore);
}

BusHandler::~BusHandler() { sigaction(SIGBUS, &busBefore, nullptr); }

BusRun::BusRun(sigjmp_buf* jump) { busJump = jump; }

BusRun::BusRun(const uint8_t* from, std::size_t length, sigjmp_buf* jump) {
  cover(from, length);
  busJump = jump;
}

BusRun::~BusRun() {
  busJump = nullptr;
  busFrom = nullptr;
  busLength = 0;
}

void BusRun::cover(const uint8_t* from, std::size_t length) {
  busFrom = from;
  busLength = length;
}
