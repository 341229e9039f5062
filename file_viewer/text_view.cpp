#include "file_viewer/text_view.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/strings.h"
#include "console/unicode.h"
#include "file_viewer/file_browser.h"

bool parseCharsetChoice(const char* value, CharsetChoice& choice) {
  const std::string v = value == nullptr ? std::string() : upperCase(value);
  if (v.empty() || v == "AUTO") {
    choice = CharsetChoice::automatic;
  } else if (v == "CP437") {
    choice = CharsetChoice::cp437;
  } else if (v == "UTF8" || v == "UTF-8") {
    choice = CharsetChoice::utf8;
  } else {
    return false;
  }
  return true;
}

bool charsetChoiceFromEnvironment(CharsetChoice& choice) {
  return parseCharsetChoice(std::getenv("KV_CHARSET"), choice);
}

bool localeIsUtf8() {
  // The terminal layer may have put the process into C.UTF-8 to draw the
  // glyphs; what counts here is the locale the user set.
  locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return false;
  const bool utf8 = std::strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0;
  freelocale(user);
  return utf8;
}

bool choosesUtf8View(CharsetChoice choice, bool localeUtf8,
                     std::string_view firstPage) {
  switch (choice) {
    case CharsetChoice::cp437:
      return false;
    case CharsetChoice::utf8:
      return true;
    case CharsetChoice::automatic:
      break;
  }
  return localeUtf8 && looksLikeUtf8(firstPage);
}

void chooseTextView(FileBrowser& b, CharsetChoice choice, bool localeUtf8) {
  std::string page;
  if (choice == CharsetChoice::automatic && localeUtf8) {
    // The bytes as stored: stripping bit 7 is a view of its own.
    // Reading the page may arm "Working..."; opening is not a command.
    const uint8_t mask = b.byteMask, working = b.workingState;
    b.byteMask = 0xFF;
    page.resize(
        static_cast<std::size_t>(std::min<int64_t>(pageSize, b.lastPos + 1)));
    page.resize(b.copyRange(0, static_cast<int64_t>(page.size()),
                            reinterpret_cast<uint8_t*>(page.data()),
                            page.size()));
    b.byteMask = mask;
    b.workingState = working;
    b.resetCursor();
  }
  b.utf8View = choosesUtf8View(choice, localeUtf8, page);
}
