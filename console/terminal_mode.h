// What both kinds of terminal console share: the raw keyboard mode, the
// wait that tells a lone Esc from an escape sequence, the key sequences of
// the terminal's description, and putting the terminal back when a signal
// ends the program.
#pragma once

#include <termios.h>

#include <initializer_list>

class KeyDecoder;

// How long the rest of an escape sequence may take to arrive before a lone
// ESC counts as the Esc key.
constexpr int escapeWaitMs = 25;

// Turns mode into raw keyboard mode: keys one by one, unechoed, no line
// editing, no signals from Ctrl-C or Ctrl-Z, no flow control, every byte as
// it comes. Output processing is left as it is.
void makeRawMode(termios& mode);

// Adds the key sequences the terminal's description (terminfo, set up by
// the caller) knows, in case they differ from the usual ones.
void addTerminfoKeys(KeyDecoder& decoder);

// Installs, for each of signals, a handler that calls restore (which must
// be async-signal-safe) and then ends the program by the same signal. With
// keepIgnored, a signal the process started with ignored (nohup, a
// background job) stays ignored. One restore function per process.
void restoreOnFatalSignals(void (*restore)(),
                           std::initializer_list<int> signals,
                           bool keepIgnored);
// Whether the process started with the signal ignored.
bool signalIgnored(int sig);
