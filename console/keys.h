// Turns the bytes a terminal sends into PC keys. Pure: no terminal needed.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "backend.h"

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

  // True while an incomplete sequence waits for more bytes.
  bool pending() const { return !pending_.empty(); }

  // No more bytes came in time: ESC alone is Esc; any other unfinished
  // sequence is swallowed.
  std::vector<KeyEvent> flush();

 private:
  std::map<std::string, KeyEvent, std::less<>> sequences_;
  std::string pending_;
};

// Key code of one key: the character, or the scan code with bit 0x80 set.
inline uint8_t keyCodeOf(KeyEvent key) {
  return key.ch != 0 ? key.ch : static_cast<uint8_t>(key.scan | 0x80);
}
