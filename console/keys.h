// The PC's key codes, and the decoding of the bytes a terminal sends into
// PC keys. Pure: no terminal needed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"

// Scan codes of the PC keyboard, as a key without a character delivers them
// (KeyEvent::scan). The one table of them: every program names keys from
// here.
namespace Scan {
constexpr uint8_t ShiftTab = 0x0F, AltZ = 0x2C, AltX = 0x2D;
constexpr uint8_t F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F,
                  F6 = 0x40, F7 = 0x41, F8 = 0x42, F9 = 0x43, F10 = 0x44;
constexpr uint8_t Home = 0x47, Up = 0x48, PgUp = 0x49, Left = 0x4B,
                  Centre = 0x4C, Right = 0x4D, End = 0x4F, Down = 0x50,
                  PgDn = 0x51, Ins = 0x52, Del = 0x53;
// The first of ten in a row (F1 to F10 with Shift, Ctrl or Alt); F11 and
// F12 are followed by their Shift, Ctrl and Alt forms two apart.
constexpr uint8_t ShiftF1 = 0x54, ShiftF10 = 0x5D, CtrlF1 = 0x5E, AltF1 = 0x68,
                  F11 = 0x85, F12 = 0x86;
constexpr uint8_t CtrlLeft = 0x73, CtrlRight = 0x74, CtrlEnd = 0x75,
                  CtrlPgDn = 0x76, CtrlHome = 0x77, CtrlPgUp = 0x84,
                  CtrlUp = 0x8D, CtrlDown = 0x91, CtrlIns = 0x92,
                  CtrlDel = 0x93;
constexpr uint8_t AltHome = 0x97, AltUp = 0x98, AltPgUp = 0x99, AltLeft = 0x9B,
                  AltRight = 0x9D, AltEnd = 0x9F, AltDown = 0xA0,
                  AltPgDn = 0xA1, AltIns = 0xA2, AltDel = 0xA3;
// Alt with a digit: 1 to 9, then 0.
constexpr uint8_t Alt1 = 0x78, Alt0 = 0x81;
// Alt with a letter: the scan code of that letter's key, 'A' to 'Z'.
constexpr uint8_t altLetter[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,
                                   0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31,
                                   0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16,
                                   0x2F, 0x11, 0x2D, 0x15, 0x2C};
}  // namespace Scan

// Key code of one key: its character, or its scan code with bit 0x80 set.
using KeyCode = uint8_t;

// Key codes of the keys the programs name.
namespace Key {
constexpr KeyCode fromScan(uint8_t scan) {
  return static_cast<KeyCode>(scan | 0x80);
}
constexpr KeyCode CtrlC = 3, Backspace = 8, Tab = 9, Enter = 13, Esc = 27;
constexpr KeyCode F1 = fromScan(Scan::F1), F2 = fromScan(Scan::F2),
                  F3 = fromScan(Scan::F3), F4 = fromScan(Scan::F4),
                  F5 = fromScan(Scan::F5), F6 = fromScan(Scan::F6),
                  F7 = fromScan(Scan::F7), F8 = fromScan(Scan::F8),
                  F9 = fromScan(Scan::F9), F10 = fromScan(Scan::F10);
constexpr KeyCode Home = fromScan(Scan::Home), Up = fromScan(Scan::Up),
                  PgUp = fromScan(Scan::PgUp), Left = fromScan(Scan::Left),
                  Right = fromScan(Scan::Right), End = fromScan(Scan::End),
                  Down = fromScan(Scan::Down), PgDn = fromScan(Scan::PgDn),
                  Ins = fromScan(Scan::Ins), Del = fromScan(Scan::Del);
constexpr KeyCode AltX = fromScan(Scan::AltX),
                  ShiftF10 = fromScan(Scan::ShiftF10),
                  CtrlEnd = fromScan(Scan::CtrlEnd),
                  ShiftTab = fromScan(Scan::ShiftTab),
                  CtrlPgUp = fromScan(Scan::CtrlPgUp),
                  CtrlPgDn = fromScan(Scan::CtrlPgDn),
                  CtrlHome = fromScan(Scan::CtrlHome);
}  // namespace Key

// The keys that end the full-screen programs (Esc, F10, Alt-X): while the
// terminal is too small to show the screen, only these are delivered.
inline bool isQuitKey(KeyEvent key) {
  return (key.ch == Key::Esc && key.scan == 0) ||
         (key.ch == 0 && (key.scan == Scan::F10 || key.scan == Scan::AltX));
}

// The key a backend delivers, while a program asks for it (setResizeKeys),
// when the terminal has taken a new size the grid can follow.
constexpr KeyEvent resizeKey{0, 0xFF, 0};
inline bool isResizeKey(KeyEvent key) { return key == resizeKey; }

// A key that carries only a typed character without a code page 437 byte.
inline bool isTextOnlyKey(KeyEvent key) {
  return key.ch == 0 && key.scan == 0 && key.text != 0;
}

class KeyDecoder {
 public:
  // Knows the sequences of xterm-compatible terminals and the Linux console
  // in all their usual variants.
  KeyDecoder();

  // Adds or replaces one sequence (for example one read from terminfo).
  void addSequence(std::string sequence, KeyEvent key);

  // Feeds bytes as they arrive; returns the keys now complete. A sequence
  // cut off at the end of bytes is kept until more bytes or flush().
  std::vector<KeyEvent> feed(std::string_view bytes);

  // Off (the default), a typed character without a code page 437 byte
  // gives no key, as the PC keyboard could not type it; on, it gives a
  // text-only key, for a reader that edits text.
  void setTextOnlyKeys(bool on) { textOnlyKeys_ = on; }

  // True while an incomplete sequence waits for more bytes.
  bool pending() const { return !pending_.empty(); }

  // No more bytes came in time: ESC alone is Esc; any other unfinished
  // sequence is swallowed.
  std::vector<KeyEvent> flush();

 private:
  std::map<std::string, KeyEvent, std::less<>> sequences_;
  std::string pending_;
  bool textOnlyKeys_ = false;
};

// Key code of one key: the character, or the scan code with bit 0x80 set.
inline KeyCode keyCodeOf(KeyEvent key) {
  return key.ch != 0 ? key.ch : Key::fromScan(key.scan);
}
