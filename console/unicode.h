// UTF-8 text beside code page 437: strict decoding, character widths and
// case folding for the programs' UTF-8 modes. The character tables come
// from utf8proc; this is the only place that knows it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the bytes at the start of a buffer hold.
struct Utf8Char {
  // The character, when length > 0.
  char32_t code = 0;
  // Bytes of the valid sequence (1-4); 0 when the first byte does not start
  // a valid sequence (a lone continuation byte, an overlong form, a
  // surrogate, a code point past U+10FFFF, a lead byte followed by a byte
  // that cannot continue it).
  int length = 0;
  // True when length is 0 only because the buffer ends inside what is so
  // far a valid sequence: more bytes could still make it one.
  bool truncated = false;
};

// Decodes one character. ASCII bytes are sequences of length 1.
Utf8Char decodeUtf8(const uint8_t* bytes, std::size_t size);
inline Utf8Char decodeUtf8(std::string_view text) {
  return decodeUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Appends the UTF-8 form of a character (nothing for a surrogate or a code
// point past U+10FFFF).
void appendUtf8(std::string& out, char32_t code);

// Unicode simple case folding: one character to one character, so that
// two characters are the same without regard to case exactly when their
// folds are equal ("É" and "é"; "ß" stays itself and never matches "ss").
char32_t foldCase(char32_t code);

// Every character past ASCII whose simple case folding is `folded` (a
// value foldCase gave), `folded` itself among them when it lies past
// ASCII: the byte forms a case-blind search must be ready to meet. From a
// table built on the first call; characters with case lie in the first two
// planes only, so the table covers those.
std::vector<char32_t> charactersFoldingTo(char32_t folded);

// True when characters past ASCII fold to the ASCII character (a value
// foldCase gave): only k (the Kelvin sign) and s (the long s). The same as
// charactersFoldingTo(folded) being non-empty, without building its table.
bool hasCaseFormsPastAscii(char32_t folded);

// The columns a character takes on the terminal: 2 for East Asian wide
// characters and emoji, 0 for combining and other zero-width characters,
// 1 for every other printable one. Control characters count 1 (they are
// shown as a glyph of their own).
int charColumns(char32_t code);

// True when the text is valid UTF-8 holding at least one multi-byte
// sequence; a sequence cut off by the end of the text is allowed (the text
// may be the first page of a longer file).
bool looksLikeUtf8(std::string_view text);

// The text with every valid UTF-8 character upper-cased by Unicode rules
// ("ünïcödé" to "ÜNÏCÖDÉ", one character to one character) and every other
// byte through the code page 437 table given, so that a name that is not
// UTF-8 reads as it always has.
std::string upperCaseUtf8(std::string_view text,
                          const std::array<uint8_t, 256>& cp437Upper);
