// Which text view a file opens in: code page 437 or UTF-8, as KV_CHARSET
// asks (cp437, utf8, or auto, the default, which looks at the locale and
// at the file's first page).
#pragma once

#include <string_view>

class FileBrowser;

enum class CharsetChoice { cp437, utf8, automatic };

// Reads a KV_CHARSET value (unset or empty is auto; case does not matter,
// and "utf-8" is utf8). False for any other value, choice untouched.
bool parseCharsetChoice(const char* value, CharsetChoice& choice);
// The same for the environment's KV_CHARSET.
bool charsetChoiceFromEnvironment(CharsetChoice& choice);

// Whether the user's locale (LC_ALL, LC_CTYPE, LANG) uses UTF-8, whatever
// locale the process has switched to since.
bool localeIsUtf8();

// The view for a file: auto picks UTF-8 when the locale is UTF-8 and the
// first page is valid UTF-8 with a multi-byte sequence in it.
bool choosesUtf8View(CharsetChoice choice, bool localeUtf8,
                     std::string_view firstPage);

// Sets the browser's view for the file it has just opened, from its first
// page.
void chooseTextView(FileBrowser& browser, CharsetChoice choice,
                    bool localeUtf8);
