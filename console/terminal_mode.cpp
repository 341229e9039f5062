/*
 * Prepares the terminal for both consoles. makeRawMode edits a termios that the caller applies,
 * and addTerminfoKeys registers the key strings of the loaded terminal description with a decoder.
 * restoreOnFatalSignals keeps one restore function in a file-level pointer, which onFatalSignal
 * calls before raising the signal again with its default action, so the program still ends as that
 * signal would have ended it.
 */
#include "console/terminal_mode.h"
#include "console/keys.h"

#include <curses.h>
#include <signal.h>
#include <term.h>

void makeRawMode(termios& mode) {
  mode.c_iflag &=
      ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
}

void addTerminfoKeys(KeyDecoder& decoder) {
  static const struct {
    const char* cap;
    uint8_t scan;
  } kCaps[] = {
      {"kf1", Scan::F1},       {"kf2", Scan::F2},     {"kf3", Scan::F3},
      {"kf4", Scan::F4},       {"kf5", Scan::F5},     {"kf6", Scan::F6},
      {"kf7", Scan::F7},       {"kf8", Scan::F8},     {"kf9", Scan::F9},
      {"kf10", Scan::F10},     {"khome", Scan::Home}, {"kcuu1", Scan::Up},
      {"kpp", Scan::PgUp},     {"kcub1", Scan::Left}, {"kcuf1", Scan::Right},
      {"kend", Scan::End},     {"kcud1", Scan::Down}, {"knp", Scan::PgDn},
      {"kich1", Scan::Ins},    {"kdch1", Scan::Del},  {"kcbt", Scan::ShiftTab},
      {"kf20", Scan::ShiftF10}};
  for (const auto& entry : kCaps) {
    const char* cap = tigetstr(const_cast<char*>(entry.cap));
    // tigetstr gives null for a capability the description lacks and (char*)-1 for a name that is
    // not a string capability, so neither result is passed to the decoder.
    if (cap != nullptr && cap != reinterpret_cast<char*>(-1))
      decoder.addSequence(cap, KeyEvent{0, entry.scan});
  }
}

namespace {

void (*restoreBeforeDying)() = nullptr;

void onFatalSignal(int sig) {
  if (restoreBeforeDying != nullptr) restoreBeforeDying();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

bool signalIgnored(int sig) {
  struct sigaction old;
  return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

void restoreOnFatalSignals(void (*restore)(),
                           std::initializer_list<int> signals,
                           bool keepIgnored) {
  restoreBeforeDying = restore;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = onFatalSignal;
  // SA_RESETHAND puts the default action back on entry, so the same signal arriving while restore
  // runs ends the program at once.
  action.sa_flags = SA_RESETHAND;
  for (int sig : signals)
    if (!keepIgnored || !signalIgnored(sig)) sigaction(sig, &action, nullptr);
}
