// The 256 glyphs of code page 437, control-code pictures included.
#pragma once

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
