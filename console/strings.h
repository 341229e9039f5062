// String, number and path functions shared by the programs. Strings are
// byte strings of code page 437; paths use "/" as their separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

std::string repeatChar(char ch, int n);
std::string spaces(int n);
std::string upperCase(std::string_view s);  // a-z only
char lowerChar(char c);                     // A-Z only
std::string lowerCase(std::string_view s);
std::string padRight(std::string_view s, int n);
std::string padLeft(std::string_view s, int n);
std::string trim(std::string_view s);  // blanks (0x20) only
// Exactly w characters for w >= 2: a longer s keeps its end behind "..".
std::string fitWidth(std::string_view s, int w);
// Decimal or "$" hexadecimal, optional sign; 0 for anything malformed.
int32_t toNumber(std::string_view s);
std::string numberText(int64_t n);
// which == 1: the directory part (up to and including the last "/");
// otherwise the last component.
std::string pathPart(int which, std::string_view path);
// s with "/" appended unless it already ends in one; "" gives "/".
std::string withBackslash(std::string_view s);
// True for a name that exists and is not a directory: a regular file, but
// also a named pipe or a device (as DOS tests a file, by what it is not).
bool fileExists(const std::string& name);
bool directoryExists(const std::string& path);
std::string pluralSuffix(int64_t n);
// Offset of the first occurrence of pattern in buffer, or npos.
constexpr std::size_t notFound = static_cast<std::size_t>(-1);
std::size_t searchBytes(std::string_view buffer, std::string_view pattern);
