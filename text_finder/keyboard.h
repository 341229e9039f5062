// The keyboard of the finder: the controlling terminal read raw (no echo, no
// line editing, Ctrl+C as the key code 3), put back in its normal mode on
// every way out, signals included. Process-wide, like the terminal itself.
#pragma once

#include <cstdint>

// Catches SIGINT (a cancel request, seen through interruptRequested; a
// second one ends the program) and restores the terminal before the
// signals that end the program.
void installFinderSignalHandlers();
bool interruptRequested();

// Opens the terminal (standard input when it is one, else /dev/tty) in raw
// mode. False when there is none.
bool startKeyboard();
// Puts the terminal back as it was; safe to call more than once.
void restoreKeyboard();

// True when a key can be read at once; waits up to timeoutMs for one.
bool keyboardKeyWaiting(int timeoutMs);
// Waits for one key and returns its key code. Escape sequences of cursor
// and function keys become one key; a closed terminal or SIGINT gives
// Ctrl+C.
uint8_t keyboardReadKeyCode();
