#include "console/keys.h"

#include "console/cp437.h"
#include "console/unicode.h"

namespace {

constexpr uint8_t kEsc = Key::Esc;

enum class Mod { none, shift, alt, ctrl };

// xterm's modifier parameter: 1 + (shift 1, alt 2, ctrl 4).
Mod modifierOf(int m) {
  if (m < 2) return Mod::none;
  int bits = m - 1;
  if (bits & 4) return Mod::ctrl;
  if (bits & 2) return Mod::alt;
  if (bits & 1) return Mod::shift;
  return Mod::none;
}

// The PC scan code of a cursor-block key with a modifier.
uint8_t navigationScan(uint8_t scan, Mod mod) {
  if (mod == Mod::ctrl) {
    switch (scan) {
      case Scan::Left:
        return Scan::CtrlLeft;
      case Scan::Right:
        return Scan::CtrlRight;
      case Scan::End:
        return Scan::CtrlEnd;
      case Scan::PgDn:
        return Scan::CtrlPgDn;
      case Scan::Home:
        return Scan::CtrlHome;
      case Scan::PgUp:
        return Scan::CtrlPgUp;
      case Scan::Up:
        return Scan::CtrlUp;
      case Scan::Down:
        return Scan::CtrlDown;
      case Scan::Ins:
        return Scan::CtrlIns;
      case Scan::Del:
        return Scan::CtrlDel;
    }
  } else if (mod == Mod::alt) {
    switch (scan) {
      case Scan::Home:
        return Scan::AltHome;
      case Scan::Up:
        return Scan::AltUp;
      case Scan::PgUp:
        return Scan::AltPgUp;
      case Scan::Left:
        return Scan::AltLeft;
      case Scan::Right:
        return Scan::AltRight;
      case Scan::End:
        return Scan::AltEnd;
      case Scan::Down:
        return Scan::AltDown;
      case Scan::PgDn:
        return Scan::AltPgDn;
      case Scan::Ins:
        return Scan::AltIns;
      case Scan::Del:
        return Scan::AltDel;
    }
  }
  return scan;
}

// Function key n (1-12) with a modifier.
uint8_t functionScan(int n, Mod mod) {
  if (n >= 11) {
    uint8_t base = static_cast<uint8_t>(n == 11 ? Scan::F11 : Scan::F12);
    switch (mod) {
      case Mod::shift:
        return static_cast<uint8_t>(base + 2);
      case Mod::ctrl:
        return static_cast<uint8_t>(base + 4);
      case Mod::alt:
        return static_cast<uint8_t>(base + 6);
      case Mod::none:
        return base;
    }
  }
  uint8_t offset = static_cast<uint8_t>(n - 1);
  switch (mod) {
    case Mod::shift:
      return static_cast<uint8_t>(Scan::ShiftF1 + offset);
    case Mod::ctrl:
      return static_cast<uint8_t>(Scan::CtrlF1 + offset);
    case Mod::alt:
      return static_cast<uint8_t>(Scan::AltF1 + offset);
    case Mod::none:
      break;
  }
  return static_cast<uint8_t>(Scan::F1 + offset);
}

KeyEvent scanKey(uint8_t scan) { return KeyEvent{0, scan}; }

// The same key with Alt held: cursor-block keys and function keys have Alt
// forms of their own; anything else stays as it is.
uint8_t withAlt(uint8_t scan) {
  if (scan >= Scan::F1 && scan <= Scan::F10)
    return static_cast<uint8_t>(Scan::AltF1 + (scan - Scan::F1));
  if (scan == Scan::F11 || scan == Scan::F12)
    return static_cast<uint8_t>(scan + 6);
  return navigationScan(scan, Mod::alt);
}

// A key named by a final letter (CSI or SS3 form); 0 when unknown.
uint8_t letterKeyScan(char final, Mod mod) {
  switch (final) {
    case 'A':
      return navigationScan(Scan::Up, mod);
    case 'B':
      return navigationScan(Scan::Down, mod);
    case 'C':
      return navigationScan(Scan::Right, mod);
    case 'D':
      return navigationScan(Scan::Left, mod);
    case 'H':
      return navigationScan(Scan::Home, mod);
    case 'F':
      return navigationScan(Scan::End, mod);
    case 'E':
      return Scan::Centre;
    case 'P':
      return functionScan(1, mod);
    case 'Q':
      return functionScan(2, mod);
    case 'R':
      return functionScan(3, mod);
    case 'S':
      return functionScan(4, mod);
    case 'Z':
      return Scan::ShiftTab;
  }
  return 0;
}

// A key named by a number before "~"; 0 when unknown.
uint8_t tildeKeyScan(int number, Mod mod) {
  switch (number) {
    case 1:
    case 7:
      return navigationScan(Scan::Home, mod);
    case 2:
      return navigationScan(Scan::Ins, mod);
    case 3:
      return navigationScan(Scan::Del, mod);
    case 4:
    case 8:
      return navigationScan(Scan::End, mod);
    case 5:
      return navigationScan(Scan::PgUp, mod);
    case 6:
      return navigationScan(Scan::PgDn, mod);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return functionScan(number - 10, mod);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return functionScan(number - 11, mod);
    case 23:
      return functionScan(11, mod);
    case 24:
      return functionScan(12, mod);
    // The Linux console and rxvt send Shift-F3 to Shift-F10 as F13 to F20
    // (Shift-F1 and Shift-F2 are the same as F11 and F12 there).
    case 25:
    case 26:
      return functionScan(number - 22, Mod::shift);
    case 28:
    case 29:
      return functionScan(number - 23, Mod::shift);
    case 31:
    case 32:
    case 33:
    case 34:
      return functionScan(number - 24, Mod::shift);
  }
  return 0;
}

// Parses "n;m" parameters; missing numbers are 0.
void parseParameters(std::string_view text, int& first, int& second) {
  first = second = 0;
  int* target = &first;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (*target < 10000) *target = *target * 10 + (c - '0');
    } else if (c == ';') {
      if (target == &second) break;
      target = &second;
    }
  }
}

// rxvt marks a modified key by the sequence's last byte instead of a
// parameter: "^" Ctrl, "$" Shift, "@" Ctrl and Shift.
Mod finalModifier(char final) {
  switch (final) {
    case '^':
    case '@':
      return Mod::ctrl;
    case '$':
      return Mod::shift;
  }
  return Mod::none;
}

// The key of a complete CSI or SS3 sequence that the table does not hold;
// 0 when unknown.
uint8_t decodeSequence(std::string_view sequence) {
  const std::size_t length = sequence.size();
  if (sequence[1] == '[' && length == 4 && sequence[2] == '[') {
    char f = sequence[3];
    return f >= 'A' && f <= 'E' ? functionScan(f - 'A' + 1, Mod::none) : 0;
  }
  char final = sequence.back();
  // rxvt: ESC O a-d are Ctrl with Up, Down, Right, Left; ESC [ a-d the
  // same keys with Shift, which the PC keyboard does not tell apart.
  if (final >= 'a' && final <= 'd' && length == 3)
    return letterKeyScan(static_cast<char>(final - 'a' + 'A'),
                         sequence[1] == 'O' ? Mod::ctrl : Mod::none);
  int first, second;
  parseParameters(sequence.substr(2, length - 3), first, second);
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    Mod mod = final == '~' ? modifierOf(second) : finalModifier(final);
    return tildeKeyScan(first, mod);
  }
  return letterKeyScan(final, modifierOf(second ? second : first));
}

// Length of the escape sequence at the start of text (which begins with
// ESC and has at least one more byte), or 0 when it is not yet complete.
std::size_t sequenceLength(std::string_view text) {
  unsigned char second = static_cast<unsigned char>(text[1]);
  if (second == '[') {
    if (text.size() < 3) return 0;
    if (text[2] == '[') return text.size() >= 4 ? 4 : 0;  // Linux console F1-F5
    for (std::size_t i = 2; i < text.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c >= 0x40 && c <= 0x7E) return i + 1;
      // rxvt's Shift forms end in "$" right after the key's number.
      if (c == '$' && text[i - 1] >= '0' && text[i - 1] <= '9') return i + 1;
      if (c < 0x20 || c > 0x7E) return i;  // broken: end it before this byte
    }
    return 0;
  }
  if (second == 'O') {
    for (std::size_t i = 2; i < text.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (!(c >= '0' && c <= '9') && c != ';') return i + 1;
    }
    return 0;
  }
  return 2;
}

}  // namespace

KeyDecoder::KeyDecoder() {}

void KeyDecoder::addSequence(std::string sequence, KeyEvent key) {
  if (sequence.size() >= 2 && static_cast<uint8_t>(sequence[0]) == kEsc)
    sequences_[std::move(sequence)] = key;
}

std::vector<KeyEvent> KeyDecoder::feed(std::string_view bytes) {
  pending_.append(bytes);
  std::vector<KeyEvent> keys;
  std::size_t at = 0;
  std::string_view rest;
  while (at < pending_.size()) {
    rest = std::string_view(pending_).substr(at);
    unsigned char c = static_cast<unsigned char>(rest[0]);
    if (c == kEsc) {
      if (rest.size() < 2) break;  // ESC alone so far: wait for more or flush
      unsigned char next = static_cast<unsigned char>(rest[1]);
      if (next == '[' || next == 'O') {
        std::size_t length = sequenceLength(rest);
        if (length == 0) break;
        std::string_view sequence = rest.substr(0, length);
        at += length;
        if (auto known = sequences_.find(sequence); known != sequences_.end()) {
          keys.push_back(known->second);
          continue;
        }
        if (uint8_t scan = decodeSequence(sequence); scan != 0)
          keys.push_back(scanKey(scan));
        continue;  // unknown sequences are swallowed whole
      }
      // ESC ESC may still become Alt and a key sequence: wait for the byte
      // after it, as a lone ESC waits, so that how the bytes were cut into
      // reads never changes the keys.
      if (next == kEsc && rest.size() < 3) break;
      if (next == kEsc && rest.size() >= 3 &&
          (rest[2] == '[' || rest[2] == 'O')) {
        // ESC before a whole key sequence is that key with Alt (rxvt and
        // the terminals whose Alt sends ESC first), never Esc and a key.
        std::size_t length = sequenceLength(rest.substr(1));
        if (length == 0) break;
        std::string_view sequence = rest.substr(1, length);
        at += 1 + length;
        uint8_t scan = 0;
        if (auto known = sequences_.find(sequence); known != sequences_.end())
          scan = known->second.scan;
        else
          scan = decodeSequence(sequence);
        if (scan != 0) keys.push_back(scanKey(withAlt(scan)));
        continue;
      }
      if (next == kEsc) {
        keys.push_back(KeyEvent{kEsc, 0});
        at += 1;
        continue;
      }
      // ESC and a key at once: that key with Alt.
      at += 2;
      if (next >= 'a' && next <= 'z')
        keys.push_back(scanKey(Scan::altLetter[next - 'a']));
      else if (next >= 'A' && next <= 'Z')
        keys.push_back(scanKey(Scan::altLetter[next - 'A']));
      else if (next >= '1' && next <= '9')
        keys.push_back(scanKey(static_cast<uint8_t>(Scan::Alt1 + next - '1')));
      else if (next == '0')
        keys.push_back(scanKey(Scan::Alt0));
      else {
        keys.push_back(KeyEvent{kEsc, 0});
        at -= 1;  // the second byte is a key of its own
      }
      continue;
    }
    if (c >= 0x80) {
      // A UTF-8 character: its code page 437 byte when there is one.
      std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (length == 1) {
        at += 1;  // a stray continuation byte
        continue;
      }
      // A byte that cannot continue the character (a lead byte from a
      // terminal in another code page) is dropped alone, so the key typed
      // after it is never lost with it.
      bool continues = true;
      for (std::size_t i = 1; i < std::min(length, rest.size()); ++i)
        if ((static_cast<unsigned char>(rest[i]) & 0xC0) != 0x80)
          continues = false;
      if (!continues) {
        at += 1;
        continue;
      }
      if (rest.size() < length) break;
      char32_t code = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
      bool valid = true;
      for (std::size_t i = 1; i < length; ++i) {
        unsigned char b = static_cast<unsigned char>(rest[i]);
        if ((b & 0xC0) != 0x80) valid = false;
        code = (code << 6) | (b & 0x3F);
      }
      if (!valid) {
        at += 1;
        continue;
      }
      // The code page 437 byte is taken as leniently as ever; the typed
      // character only from a strictly valid sequence, and never a C1
      // control.
      const Utf8Char strict =
          decodeUtf8(reinterpret_cast<const uint8_t*>(rest.data()), length);
      KeyEvent key;
      if (strict.length == static_cast<int>(length) && strict.code >= 0xA0)
        key.text = strict.code;
      at += length;
      int byte = unicodeToCp437(code);
      if (byte >= 0x80) key.ch = static_cast<uint8_t>(byte);
      if (key.ch != 0 || (textOnlyKeys_ && key.text != 0)) keys.push_back(key);
      continue;
    }
    at += 1;
    if (c == 0) continue;  // Ctrl-@ has no PC key code
    if (c == 0x7F) c = 8;  // the Backspace key sends DEL on most terminals
    keys.push_back(KeyEvent{c, 0, c >= 0x20 ? char32_t{c} : char32_t{0}});
  }
  pending_.erase(0, at);
  return keys;
}

std::vector<KeyEvent> KeyDecoder::flush() {
  std::vector<KeyEvent> keys;
  std::string_view rest = pending_;
  while (rest.size() >= 2 && rest[0] == '\x1b' && rest[1] == '\x1b') {
    keys.push_back(KeyEvent{kEsc, 0});
    rest.remove_prefix(1);
  }
  if (rest == "\x1b") keys.push_back(KeyEvent{kEsc, 0});
  // ESC O is the start of a sequence or Alt+O; no more bytes means Alt+O.
  if (rest == "\x1bO") keys.push_back(scanKey(Scan::altLetter['o' - 'a']));
  pending_.clear();
  return keys;
}
