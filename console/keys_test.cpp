#include "console/keys.h"

#include <gtest/gtest.h>

#include "console/memory_backend.h"
#include "console/screen.h"

namespace {

std::vector<uint8_t> codesOf(std::string_view bytes, bool flush = true) {
  KeyDecoder decoder;
  std::vector<uint8_t> codes;
  for (KeyEvent key : decoder.feed(bytes)) codes.push_back(keyCodeOf(key));
  if (flush)
    for (KeyEvent key : decoder.flush()) codes.push_back(keyCodeOf(key));
  return codes;
}

}  // namespace

TEST(KeyDecoder, EveryVariantOfTheKeysGivesThePcCode) {
  struct Case {
    const char* bytes;
    uint8_t code;
  };
  const Case cases[] = {
      {"\x1bOP", 187},     {"\x1b[11~", 187},   {"\x1b[[A", 187},
      {"\x1bOR", 189},     {"\x1b[13~", 189},   {"\x1b[[C", 189},
      {"\x1b[15~", 191},   {"\x1b[[E", 191},    {"\x1b[21~", 196},
      {"\x1b[21;2~", 221}, {"\x1b[Z", 143},     {"\x1b[5;5~", 132},
      {"\x1b[6;5~", 246},  {"\x1b[1;5H", 247},  {"\x1b[1;5F", 245},
      {"\x1b[1;5D", 0xF3}, {"\x1b[1;5C", 0xF4}, {"\x1b[A", 200},
      {"\x1bOA", 200},     {"\x1b[B", 208},     {"\x1b[C", 205},
      {"\x1b[D", 203},     {"\x1b[1~", 199},    {"\x1b[7~", 199},
      {"\x1b[H", 199},     {"\x1bOH", 199},     {"\x1b[4~", 207},
      {"\x1b[8~", 207},    {"\x1b[F", 207},     {"\x1bOF", 207},
      {"\x1b[5~", 201},    {"\x1b[6~", 209},    {"\x1b[2~", 210},
      {"\x1b[3~", 211},    {"\x1bx", 173},      {"\x1bX", 173},
      {"\x1bz", 0xAC},     {"\x1b[1;2P", 0xD4}, {"\x1b[1;3R", 0xEA},
      {"\x1bO5P", 0xDE},   {"\x03", 3},         {"\x7f", 8},
      {"\r", 13},          {"\t", 9},           {"a", 'a'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codesOf(c.bytes), std::vector<uint8_t>{c.code})
        << "bytes " << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(KeyDecoder, ModifiedKeysOfTheCommonTerminalFamilies) {
  struct Case {
    const char* family;
    const char* bytes;
    uint8_t code;
  };
  const Case cases[] = {
      // rxvt and urxvt: Ctrl with the arrows as ESC O a-d, Ctrl, Shift and
      // both with the other cursor keys by the last byte.
      {"rxvt", "\x1bOd", 0xF3},      // Ctrl-Left
      {"rxvt", "\x1bOc", 0xF4},      // Ctrl-Right
      {"rxvt", "\x1bOa", 0x8D},      // Ctrl-Up
      {"rxvt", "\x1bOb", 0x91},      // Ctrl-Down
      {"rxvt", "\x1b[5^", 0x84},     // Ctrl-PgUp
      {"rxvt", "\x1b[6^", 0xF6},     // Ctrl-PgDn
      {"rxvt", "\x1b[7^", 0xF7},     // Ctrl-Home
      {"rxvt", "\x1b[8^", 0xF5},     // Ctrl-End
      {"rxvt", "\x1b[5@", 0x84},     // Ctrl-Shift-PgUp
      {"rxvt", "\x1b[a", 200},       // Shift-Up
      {"rxvt", "\x1b[d", 203},       // Shift-Left
      {"rxvt", "\x1b[2$", 210},      // Shift-Ins
      {"rxvt", "\x1b[7$", 199},      // Shift-Home
      {"rxvt", "\x1b[11^", 0xDE},    // Ctrl-F1
      {"rxvt", "\x1b[21^", 0xE7},    // Ctrl-F10
      {"rxvt", "\x1b\x1b[D", 0x9B},  // Alt-Left
      {"rxvt", "\x1b\x1bOP", 0xE8},  // Alt-F1
      // The Linux console and rxvt: Shift-F3 to Shift-F10 as F13 to F20.
      {"linux", "\x1b[25~", 0xD6},  // Shift-F3
      {"linux", "\x1b[34~", 221},   // Shift-F10
      {"linux", "\x1b[[B", 188},    // F2
      // xterm, VTE, konsole, kitty's legacy mode, tmux: modifiers as a
      // parameter, also on F1-F4 and in the older SS3 form.
      {"xterm", "\x1b[1;5D", 0xF3},
      {"xterm", "\x1b[1;5H", 0xF7},
      {"xterm", "\x1b[1;3D", 0x9B},  // Alt-Left
      {"kitty", "\x1b[1;5P", 0xDE},  // Ctrl-F1
      {"kitty", "\x1b[5;5~", 0x84},
      {"konsole", "\x1bO5D", 0xF3},
      {"konsole", "\x1bO5H", 0xF7},
      // screen and tmux: Home and End as on a VT220.
      {"screen", "\x1b[1~", 199},
      {"screen", "\x1b[4~", 207},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codesOf(c.bytes), std::vector<uint8_t>{c.code})
        << c.family << " bytes "
        << testing::PrintToString(std::string(c.bytes));
  }
  // rxvt's "$" ends its sequence: the key after it is a key of its own.
  EXPECT_EQ(codesOf("\x1b[2$a"), (std::vector<uint8_t>{210, 'a'}));
  EXPECT_EQ(codesOf("\x1b[5^\x1b[6^"), (std::vector<uint8_t>{0x84, 0xF6}));
  // An unknown sequence after ESC is still swallowed whole.
  EXPECT_EQ(codesOf("\x1b\x1b[99zq"), std::vector<uint8_t>{'q'});
}

TEST(KeyDecoder, QuitKeysAreEscF10AndAltX) {
  EXPECT_TRUE(isQuitKey({Key::Esc, 0}));
  EXPECT_TRUE(isQuitKey({0, Scan::F10}));
  EXPECT_TRUE(isQuitKey({0, Scan::AltX}));
  EXPECT_FALSE(isQuitKey({'x', 0}));
  EXPECT_FALSE(isQuitKey({0, Scan::F1}));
  EXPECT_FALSE(isQuitKey({Key::CtrlC, 0}));
}

TEST(KeyDecoder, LoneEscapeWaitsThenCountsAsEsc) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.feed("\x1b").empty());
  EXPECT_TRUE(decoder.pending());
  auto keys = decoder.flush();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keyCodeOf(keys[0]), 27);
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(codesOf("\x1b\x1b"), (std::vector<uint8_t>{27, 27}));
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsJoined) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.feed("\x1b[").empty());
  EXPECT_TRUE(decoder.feed("5;").empty());
  auto keys = decoder.feed("5~x");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keyCodeOf(keys[0]), 132);
  EXPECT_EQ(keyCodeOf(keys[1]), 'x');
}

TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  EXPECT_EQ(codesOf("\x1b[99~a"), std::vector<uint8_t>{'a'});
  EXPECT_EQ(codesOf("\x1b[200;1;2qb"), std::vector<uint8_t>{'b'});
  EXPECT_EQ(codesOf("\x1b[?1;2cz"), std::vector<uint8_t>{'z'});
  // An unfinished sequence at the end is dropped, not delivered as keys.
  EXPECT_EQ(codesOf("\x1b[12"), std::vector<uint8_t>{});
}

TEST(KeyDecoder, Utf8CharactersBecomeCodePage437) {
  EXPECT_EQ(codesOf("\xC3\xA9"), std::vector<uint8_t>{0x82});      // é
  EXPECT_EQ(codesOf("\xC3\x89"), std::vector<uint8_t>{0x90});      // É
  EXPECT_EQ(codesOf("\xE4\xB8\x80q"), std::vector<uint8_t>{'q'});  // no glyph
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.feed("\xC3").empty());
  auto keys = decoder.feed("\xA9");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].ch, 0x82);
}

// A typed character keeps its code page 437 byte in ch as always and also
// carries itself in text; one that code page 437 lacks is a key only for a
// decoder asked for text-only keys. Invalid and overlong forms and C1
// controls carry no character.
TEST(KeyDecoder, TypedCharactersCarryTheirUnicodeCharacter) {
  struct Case {
    const char* bytes;
    bool textOnly;
    std::vector<KeyEvent> keys;
  } cases[] = {
      {"a", false, {{'a', 0, U'a'}}},
      {"\r\t", false, {{13, 0, 0}, {9, 0, 0}}},
      {"\x7f", false, {{8, 0, 0}}},
      {"\x1bx", false, {{0, Scan::AltX, 0}}},
      {"\xC3\xA9", false, {{0x82, 0, U'\u00E9'}}},  // é
      {"\xC3\xA9", true, {{0x82, 0, U'\u00E9'}}},   // é
      {"\xD0\x96", false, {}},                      // Ж
      {"\xD0\x96", true, {{0, 0, U'\u0416'}}},      // Ж
      {"\xE2\x98\xBA", false, {}},                  // ☺: byte 1
      {"\xE2\x98\xBA", true, {{0, 0, U'\u263A'}}},  // ☺
      {"\xF0\x9F\x98\x80z", true, {{0, 0, U'\U0001F600'}, {'z', 0, U'z'}}},
      {"\xE6\xBC\xA2", true, {{0, 0, U'\u6F22'}}},  // 漢
      {"\xC2\x85", true, {}},                       // C1 control
      {"\xED\xA0\x80", true, {}},                   // surrogate
      {"\xE0\x83\xA9", true, {{0x82, 0, 0}}},       // overlong é
      {"\xE4\xB8q", true, {{'q', 0, U'q'}}},        // cut off
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    decoder.setTextOnlyKeys(c.textOnly);
    std::vector<KeyEvent> keys = decoder.feed(c.bytes);
    for (KeyEvent key : decoder.flush()) keys.push_back(key);
    EXPECT_EQ(keys, c.keys) << testing::PrintToString(std::string(c.bytes))
                            << " textOnly " << c.textOnly;
    // Byte by byte, the same keys.
    KeyDecoder split;
    split.setTextOnlyKeys(c.textOnly);
    std::vector<KeyEvent> one;
    for (const char* b = c.bytes; *b != 0; ++b)
      for (KeyEvent key : split.feed(std::string_view(b, 1)))
        one.push_back(key);
    for (KeyEvent key : split.flush()) one.push_back(key);
    EXPECT_EQ(one, c.keys) << testing::PrintToString(std::string(c.bytes));
  }
}

// Readers of key codes never see a text-only key, even one the backend
// delivered; a reader that asked for them does.
TEST(TextKeys, OnlyAReaderThatAskedGetsTextOnlyKeys) {
  MemoryBackend backend;
  initConsole(backend);
  const KeyEvent zhe{0, 0, U'\u0416'}, q{'q', 0, U'q'};
  backend.keys = {zhe, q, zhe, q};
  EXPECT_EQ(readKeyEvent(), q);
  setTextKeys(true);
  EXPECT_EQ(readKeyEvent(), zhe);
  EXPECT_EQ(readKeyEvent(), q);
  setTextKeys(false);
  EXPECT_TRUE(backend.keys.empty());
  shutdownConsole();
}

// A lead byte that no continuation follows (a terminal in another code
// page) is dropped alone; the keys typed after it arrive, also when they
// came in the same read and a pause flushes what is left.
TEST(KeyDecoder, BrokenUtf8LeadNeverTakesTheNextKeyWithIt) {
  for (const char* bytes : {"\xE0"
                            "a",
                            "\xF0"
                            "a",
                            "\xC3"
                            "a",
                            "\xE4\xB8"
                            "a",
                            "\xF0\x9F\x98"
                            "a"})
    EXPECT_EQ(codesOf(bytes), std::vector<uint8_t>{'a'}) << bytes;
  EXPECT_EQ(codesOf("\xE0\x1b[A"), (std::vector<uint8_t>{0xC8}));
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.feed("\xF0").empty());  // may still become a character
  auto keys = decoder.feed("q");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].ch, 'q');
}

// However the bytes are cut into reads, the keys are the same: ESC ESC
// waits for the next byte (it may start Alt and a key sequence).
TEST(KeyDecoder, KeysDoNotDependOnHowTheBytesWereRead) {
  for (std::string_view bytes :
       {std::string_view("a\x1bx\x1b"
                         "1\x1b\x1b\x1b["),
        std::string_view("\x1b\x1b"), std::string_view("\x1b\x1b\x1b[A"),
        std::string_view("\x1b\x1bO")}) {
    KeyDecoder oneByOne;
    std::vector<uint8_t> split;
    for (char c : bytes)
      for (KeyEvent key : oneByOne.feed(std::string_view(&c, 1)))
        split.push_back(keyCodeOf(key));
    for (KeyEvent key : oneByOne.flush()) split.push_back(keyCodeOf(key));
    EXPECT_EQ(split, codesOf(bytes)) << bytes.size();
  }
  EXPECT_EQ(codesOf("\x1b\x1b"), (std::vector<uint8_t>{27, 27}));
}

TEST(KeyDecoder, AddedSequenceTakesPrecedence) {
  KeyDecoder decoder;
  decoder.addSequence("\x1b[30~", KeyEvent{0, 0x44});
  auto keys = decoder.feed("\x1b[30~");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keyCodeOf(keys[0]), 196);
}

TEST(KeyDecoder, KeyCodeOfExtendedKeysSetsTheHighBit) {
  EXPECT_EQ(keyCodeOf(KeyEvent{0, 0x3D}), 189);
  EXPECT_EQ(keyCodeOf(KeyEvent{0, 0x84}), 132);
  EXPECT_EQ(keyCodeOf(KeyEvent{'q', 0x10}), 'q');
}

// The one table of key codes, pinned to the PC keyboard's values.
TEST(KeyTable, ScanCodesAreThePcKeyboards) {
  const struct {
    uint8_t scan, pc;
  } cases[] = {{Scan::F1, 0x3B},
               {Scan::F2, 0x3C},
               {Scan::F3, 0x3D},
               {Scan::F4, 0x3E},
               {Scan::F5, 0x3F},
               {Scan::F6, 0x40},
               {Scan::F7, 0x41},
               {Scan::F8, 0x42},
               {Scan::F9, 0x43},
               {Scan::F10, 0x44},
               {Scan::ShiftF10, 0x5D},
               {Scan::Home, 0x47},
               {Scan::Up, 0x48},
               {Scan::PgUp, 0x49},
               {Scan::Left, 0x4B},
               {Scan::Right, 0x4D},
               {Scan::End, 0x4F},
               {Scan::Down, 0x50},
               {Scan::PgDn, 0x51},
               {Scan::Ins, 0x52},
               {Scan::Del, 0x53},
               {Scan::ShiftTab, 0x0F},
               {Scan::CtrlLeft, 0x73},
               {Scan::CtrlRight, 0x74},
               {Scan::CtrlEnd, 0x75},
               {Scan::CtrlPgDn, 0x76},
               {Scan::CtrlHome, 0x77},
               {Scan::CtrlPgUp, 0x84},
               {Scan::AltX, 0x2D},
               {Scan::AltZ, 0x2C},
               {Scan::altLetter['X' - 'A'], 0x2D},
               {Scan::altLetter['Z' - 'A'], 0x2C}};
  for (const auto& c : cases) EXPECT_EQ(c.scan, c.pc);
}

TEST(KeyTable, KeyCodesAreScanCodesWithBit7) {
  EXPECT_EQ(Key::F1, 0xBB);
  EXPECT_EQ(Key::F10, 0xC4);
  EXPECT_EQ(Key::ShiftF10, 0xDD);
  EXPECT_EQ(Key::AltX, 0xAD);
  EXPECT_EQ(Key::Home, 0xC7);
  EXPECT_EQ(Key::Del, 0xD3);
  EXPECT_EQ(Key::ShiftTab, 0x8F);
  EXPECT_EQ(Key::CtrlPgUp, 0x84);
  EXPECT_EQ(Key::CtrlPgDn, 0xF6);
  EXPECT_EQ(Key::CtrlHome, 0xF7);
  EXPECT_EQ(Key::CtrlEnd, 0xF5);
  EXPECT_EQ(Key::CtrlC, 3);
  EXPECT_EQ(Key::Esc, 27);
  EXPECT_EQ(keyCodeOf(KeyEvent{0, Scan::F2}), Key::F2);
  EXPECT_EQ(keyCodeOf(KeyEvent{'a', 0x1E}), 'a');
}
