// The 256 glyphs of code page 437, control-code pictures included.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

char32_t cp437ToUnicode(uint8_t byte);
// Appends the UTF-8 form of one code page 437 byte.
void appendCp437AsUtf8(std::string& out, uint8_t byte);
// The whole text from code page 437 to UTF-8.
std::string cp437ToUtf8(std::string_view text);
// The byte whose glyph is code, or -1. A blank is 0x20, never 0x00.
int unicodeToCp437(char32_t code);

// Two upper-case rules for code page 437, side by side because each program
// keeps its own on purpose; they differ at 0x82 (é), 0xA6 (ª) and 0xA7 (º).
//
// The country information's, as DOS gives it: a-z to A-Z, the accented
// letters 0x80-0xA5 to their capitals or, where DOS does so, to plain ones
// (é to E); every other byte unchanged. The file viewer folds with it.
extern const std::array<uint8_t, 256> countryUpperCase;
// Every letter to its own capital where the code page has one (é to É),
// else to the plain capital (à to A, ª to A, º to O); every other byte
// unchanged. The text finder folds with it.
extern const std::array<uint8_t, 256> capitalUpperCase;
