// The key decoder, bytes in and keys out. The input describes what a user
// typed on a terminal, as a list of keystrokes: plain characters, control
// characters, the sequences xterm, the Linux console and rxvt send for their
// keys, sequences the decoder does not know (other keys of those terminals,
// and well-formed ones made up), UTF-8 characters, stray first bytes of
// UTF-8 characters, Alt with a key, pauses and read boundaries. Each keystroke
// knows what it must deliver, so the bytes of the whole list must decode to
// exactly the keys of the list: no byte lost, no key made up of the rest of an
// unknown sequence. Fed in one piece per read or one byte at a time, the result
// must be the same. A decoder asked for text-only keys must deliver the
// same keys plus one for each typed character code page 437 lacks, and
// every key carries the character typed.
//
// Then the input's own bytes, whatever they are, go through the decoder in
// one piece, one byte at a time and in two halves: the keys must not depend
// on how the bytes were cut into reads, and there are never more keys than
// bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "console/keys.h"
#include "fuzz/fuzz_bytes.h"

namespace {

struct Known {
  const char* bytes;
  uint8_t scan;
};

constexpr uint8_t fromF11(int add) {
  return static_cast<uint8_t>(Scan::F11 + add);
}
constexpr uint8_t fromF12(int add) {
  return static_cast<uint8_t>(Scan::F12 + add);
}
constexpr uint8_t shiftF(int n) {
  return static_cast<uint8_t>(Scan::ShiftF1 + n - 1);
}
constexpr uint8_t ctrlF(int n) {
  return static_cast<uint8_t>(Scan::CtrlF1 + n - 1);
}
constexpr uint8_t altF(int n) {
  return static_cast<uint8_t>(Scan::AltF1 + n - 1);
}

// Keys as the terminals send them, with the PC key they are.
const Known knownKeys[] = {
    // xterm, normal and application cursor keys
    {"\x1b[A", Scan::Up},
    {"\x1b[B", Scan::Down},
    {"\x1b[C", Scan::Right},
    {"\x1b[D", Scan::Left},
    {"\x1b[H", Scan::Home},
    {"\x1b[F", Scan::End},
    {"\x1b[E", Scan::Centre},
    {"\x1bOA", Scan::Up},
    {"\x1bOB", Scan::Down},
    {"\x1bOC", Scan::Right},
    {"\x1bOD", Scan::Left},
    {"\x1bOH", Scan::Home},
    {"\x1bOF", Scan::End},
    {"\x1bOE", Scan::Centre},
    {"\x1b[2~", Scan::Ins},
    {"\x1b[3~", Scan::Del},
    {"\x1b[5~", Scan::PgUp},
    {"\x1b[6~", Scan::PgDn},
    {"\x1bOP", Scan::F1},
    {"\x1bOQ", Scan::F2},
    {"\x1bOR", Scan::F3},
    {"\x1bOS", Scan::F4},
    {"\x1b[15~", Scan::F5},
    {"\x1b[17~", Scan::F6},
    {"\x1b[18~", Scan::F7},
    {"\x1b[19~", Scan::F8},
    {"\x1b[20~", Scan::F9},
    {"\x1b[21~", Scan::F10},
    {"\x1b[23~", Scan::F11},
    {"\x1b[24~", Scan::F12},
    // xterm with Shift (2), Alt (3), Ctrl (5), Ctrl+Shift (6)
    {"\x1b[1;2P", shiftF(1)},
    {"\x1b[1;5Q", ctrlF(2)},
    {"\x1b[1;3R", altF(3)},
    {"\x1b[1;2S", shiftF(4)},
    {"\x1b[15;2~", shiftF(5)},
    {"\x1b[17;5~", ctrlF(6)},
    {"\x1b[20;3~", altF(9)},
    {"\x1b[21;2~", Scan::ShiftF10},
    {"\x1b[21;5~", ctrlF(10)},
    {"\x1b[23;2~", fromF11(2)},
    {"\x1b[24;5~", fromF12(4)},
    {"\x1b[24;3~", fromF12(6)},
    {"\x1bO2P", shiftF(1)},
    {"\x1bO5P", ctrlF(1)},
    {"\x1b[1;5A", Scan::CtrlUp},
    {"\x1b[1;5B", Scan::CtrlDown},
    {"\x1b[1;5C", Scan::CtrlRight},
    {"\x1b[1;5D", Scan::CtrlLeft},
    {"\x1b[1;5H", Scan::CtrlHome},
    {"\x1b[1;5F", Scan::CtrlEnd},
    {"\x1b[1;6D", Scan::CtrlLeft},
    {"\x1b[1;3A", Scan::AltUp},
    {"\x1b[1;3D", Scan::AltLeft},
    {"\x1b[1;3F", Scan::AltEnd},
    {"\x1b[1;2A", Scan::Up},
    {"\x1b[1;2H", Scan::Home},
    {"\x1b[5;5~", Scan::CtrlPgUp},
    {"\x1b[6;5~", Scan::CtrlPgDn},
    {"\x1b[2;5~", Scan::CtrlIns},
    {"\x1b[3;5~", Scan::CtrlDel},
    {"\x1b[3;3~", Scan::AltDel},
    {"\x1b[5;3~", Scan::AltPgUp},
    {"\x1b[Z", Scan::ShiftTab},
    // the Linux console
    {"\x1b[[A", Scan::F1},
    {"\x1b[[B", Scan::F2},
    {"\x1b[[C", Scan::F3},
    {"\x1b[[D", Scan::F4},
    {"\x1b[[E", Scan::F5},
    {"\x1b[1~", Scan::Home},
    {"\x1b[4~", Scan::End},
    // rxvt
    {"\x1b[11~", Scan::F1},
    {"\x1b[12~", Scan::F2},
    {"\x1b[13~", Scan::F3},
    {"\x1b[14~", Scan::F4},
    {"\x1b[7~", Scan::Home},
    {"\x1b[8~", Scan::End},
    // the Linux console's Shift+F3 to Shift+F10
    {"\x1b[25~", shiftF(3)},
    {"\x1b[26~", shiftF(4)},
    {"\x1b[28~", shiftF(5)},
    {"\x1b[29~", shiftF(6)},
    {"\x1b[31~", shiftF(7)},
    {"\x1b[32~", shiftF(8)},
    {"\x1b[33~", shiftF(9)},
    {"\x1b[34~", shiftF(10)},
    // rxvt's Shift forms (the plain key), Ctrl forms ("^", ESC O a-d) and
    // Shift forms of the editing keys ("$")
    {"\x1b[a", Scan::Up},
    {"\x1b[b", Scan::Down},
    {"\x1b[c", Scan::Right},
    {"\x1b[d", Scan::Left},
    {"\x1bOa", Scan::CtrlUp},
    {"\x1bOb", Scan::CtrlDown},
    {"\x1bOc", Scan::CtrlRight},
    {"\x1bOd", Scan::CtrlLeft},
    {"\x1b[2^", Scan::CtrlIns},
    {"\x1b[3^", Scan::CtrlDel},
    {"\x1b[5^", Scan::CtrlPgUp},
    {"\x1b[6^", Scan::CtrlPgDn},
    {"\x1b[7^", Scan::CtrlHome},
    {"\x1b[8^", Scan::CtrlEnd},
    {"\x1b[11^", ctrlF(1)},
    {"\x1b[23^", fromF11(4)},
    {"\x1b[2$", Scan::Ins},
    {"\x1b[3$", Scan::Del},
    {"\x1b[5$", Scan::PgUp},
    {"\x1b[6$", Scan::PgDn},
    {"\x1b[7$", Scan::Home},
    {"\x1b[8$", Scan::End},
    {"\x1b[23$", fromF11(2)},
    {"\x1b[24$", fromF12(2)},
};

// Keys of those terminals the decoder gives no PC key for; they must
// vanish whole.
const char* const otherKeys[] = {
    // the Linux console's keypad 5
    "\x1b[G",
    // xterm's application keypad, replies, bracketed paste, focus (a cursor
    // position report is left out: it has the form of F3 with modifiers)
    "\x1bOM",
    "\x1bOj",
    "\x1bOk",
    "\x1bOl",
    "\x1bOm",
    "\x1bOn",
    "\x1bOo",
    "\x1bOp",
    "\x1bOy",
    "\x1b[?1;2c",
    "\x1b[>0;95;0c",
    "\x1b[200~",
    "\x1b[201~",
    "\x1b[I",
    "\x1b[O",
};

struct Script {
  std::vector<std::string> reads;  // bytes as the reads deliver them
  std::vector<bool> pauseAfter;    // the read is followed by a pause
  std::vector<KeyEvent> keys;      // what they must decode to
  std::vector<KeyEvent> textKeys;  // the same with text-only keys on
  std::string current;

  void type(std::string_view bytes) { current.append(bytes); }
  void cut(bool pause) {
    reads.push_back(current);
    pauseAfter.push_back(pause);
    current.clear();
  }
  void key(uint8_t ch, char32_t text = 0) {
    keys.push_back(KeyEvent{ch, 0, text});
    textKeys.push_back(KeyEvent{ch, 0, text});
  }
  void scan(uint8_t s) {
    keys.push_back(KeyEvent{0, s});
    textKeys.push_back(KeyEvent{0, s});
  }
  void textOnly(char32_t text) { textKeys.push_back(KeyEvent{0, 0, text}); }
};

// A well-formed CSI sequence with a final byte no key has ("@" and "^"
// end rxvt's Ctrl forms of the editing keys).
std::string madeUpSequence(FuzzBytes& in) {
  static const std::string parameters = "0123456789;?>=<:";
  // No "$": after a number it ends rxvt's Shift keys.
  static const std::string intermediates = " !\"#%&'()*+,-./";
  static const std::string finals =
      "IJKLMNTUVWXY\\]_`efghijklmnopqrstuvwxyz{|}";
  std::string s = "\x1b[";
  const uint8_t shape = in.byte();
  for (int i = shape % 6; i > 0; --i)
    s += parameters[in.byte() % parameters.size()];
  if (shape & 0x40) s += intermediates[in.byte() % intermediates.size()];
  s += finals[in.byte() % finals.size()];
  return s;
}

Script scriptOf(FuzzBytes& in) {
  Script s;
  while (!in.empty()) {
    const uint8_t kind = in.byte();
    const uint8_t arg = in.byte();
    switch (kind % 11) {
      case 0:
      case 1: {  // a printable character
        const uint8_t c = static_cast<uint8_t>(0x20 + arg % 95);
        s.type(std::string(1, static_cast<char>(c)));
        s.key(c, c);
        break;
      }
      case 2: {  // a control character; Esc alone is told by the pause after
        const uint8_t c = static_cast<uint8_t>(arg % 33);
        if (c == 32) {
          s.type("\x7f");
          s.key(Key::Backspace);
        } else {
          s.type(std::string(1, static_cast<char>(c)));
          if (c != 0) s.key(c);
          if (c == Key::Esc) s.cut(true);
        }
        break;
      }
      case 3: {
        const Known& k = knownKeys[arg % std::size(knownKeys)];
        s.type(k.bytes);
        s.scan(k.scan);
        break;
      }
      case 4:
        s.type(otherKeys[arg % std::size(otherKeys)]);
        break;
      case 5:
        s.type(madeUpSequence(in));
        break;
      case 6: {  // a UTF-8 character: a code page 437 glyph, or one without
        if (arg >= 0x80) {
          const uint8_t byte = arg;
          std::string utf8;
          appendCp437AsUtf8(utf8, byte);
          s.type(utf8);
          s.key(byte, cp437ToUnicode(byte));
        } else if (arg < 0x60) {
          // One without a glyph, or one whose glyph is a control byte (☺).
          static const struct {
            const char* bytes;
            char32_t code;
          } foreign[] = {
              {"\xE4\xB8\x80", U'\u4E00'}, {"\xC5\x93", U'\u0153'},
              {"\xE2\x82\xAC", U'\u20AC'}, {"\xF0\x9F\x98\x80", U'\U0001F600'},
              {"\xD0\x96", U'\u0416'},     {"\xE2\x98\xBA", U'\u263A'}};
          const auto& f = foreign[arg < 0x40 ? arg % 4 : 4 + arg % 2];
          s.type(f.bytes);
          s.textOnly(f.code);
        } else if (arg % 3 == 0) {
          // Forms that are no character: a C1 control and a surrogate give
          // nothing, an overlong é its code page 437 byte only.
          s.type("\xC2\x85");
        } else if (arg % 3 == 1) {
          s.type("\xED\xA0\x80");
        } else {
          s.type("\xE0\x83\xA9");
          s.key(0x82);
        }
        break;
      }
      case 7: {  // Alt with a letter or digit; ESC O is told by the pause
        static const std::string keys =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        const char c = keys[arg % keys.size()];
        s.type(std::string{'\x1b', c});
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter)
          s.scan(Scan::altLetter[(c | 0x20) - 'a']);
        else
          s.scan(c == '0' ? Scan::Alt0
                          : static_cast<uint8_t>(Scan::Alt1 + (c - '1')));
        if (c == 'O') s.cut(true);
        break;
      }
      case 8:
        s.cut(true);
        break;
      case 9:
        s.cut(false);
        break;
      case 10:  // a byte that starts a UTF-8 character none follows up:
                // from a terminal in another code page, it stands for nothing
        s.type(std::string(1, static_cast<char>(0xC0 | arg)));
        break;
    }
  }
  s.cut(true);
  return s;
}

std::vector<KeyEvent> decode(const Script& s, bool byteByByte, bool textOnly) {
  KeyDecoder decoder;
  decoder.setTextOnlyKeys(textOnly);
  std::vector<KeyEvent> keys;
  auto take = [&](std::vector<KeyEvent> got) {
    keys.insert(keys.end(), got.begin(), got.end());
  };
  for (std::size_t i = 0; i < s.reads.size(); ++i) {
    if (byteByByte) {
      for (char c : s.reads[i]) take(decoder.feed(std::string_view(&c, 1)));
    } else {
      take(decoder.feed(s.reads[i]));
    }
    if (s.pauseAfter[i]) take(decoder.flush());
  }
  return keys;
}

std::vector<KeyEvent> decodeRaw(std::string_view bytes, std::size_t cut,
                                bool textOnly) {
  KeyDecoder decoder;
  decoder.setTextOnlyKeys(textOnly);
  std::vector<KeyEvent> keys;
  auto take = [&](std::vector<KeyEvent> got) {
    keys.insert(keys.end(), got.begin(), got.end());
  };
  if (cut == 0) {
    for (char c : bytes) take(decoder.feed(std::string_view(&c, 1)));
  } else {
    take(decoder.feed(bytes.substr(0, cut)));
    take(decoder.feed(bytes.substr(cut)));
  }
  take(decoder.flush());
  FUZZ_CHECK(!decoder.pending());
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzBytes in(data, size);
  const Script script = scriptOf(in);
  FUZZ_CHECK(decode(script, false, false) == script.keys);
  FUZZ_CHECK(decode(script, true, false) == script.keys);
  FUZZ_CHECK(decode(script, false, true) == script.textKeys);
  FUZZ_CHECK(decode(script, true, true) == script.textKeys);

  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  for (bool textOnly : {false, true}) {
    const std::vector<KeyEvent> whole = decodeRaw(raw, size, textOnly);
    FUZZ_CHECK(whole.size() <= size);
    FUZZ_CHECK(decodeRaw(raw, 0, textOnly) == whole);
    FUZZ_CHECK(decodeRaw(raw, size / 2, textOnly) == whole);
  }
  return 0;
}
