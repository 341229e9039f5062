#include "console/unicode.h"

#include <utf8proc.h>

#include <unordered_map>

Utf8Char decodeUtf8(const uint8_t* bytes, std::size_t size) {
  Utf8Char result;
  if (size == 0) return result;
  uint8_t lead = bytes[0];
  if (lead < 0x80) return Utf8Char{lead, 1, false};
  // C0 and C1 only start overlong forms; F5-FF start nothing.
  if (lead < 0xC2 || lead > 0xF4) return result;
  int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t code = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (int i = 1; i < length; ++i) {
    if (static_cast<std::size_t>(i) >= size) {
      result.truncated = true;
      return result;
    }
    uint8_t byte = bytes[i];
    // The second byte's range also rules out the overlong three- and
    // four-byte forms, the surrogates and the code points past U+10FFFF.
    uint8_t low = 0x80, high = 0xBF;
    if (i == 1) {
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (byte < low || byte > high) return result;
    code = (code << 6) | (byte & 0x3F);
  }
  return Utf8Char{code, length, false};
}

void appendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    if (code >= 0xD800 && code <= 0xDFFF) return;
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code <= 0x10FFFF) {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

char32_t foldCase(char32_t code) {
  if (code < 0x80) return code >= 'A' && code <= 'Z' ? code + 0x20 : code;
  // The dotted capital I and the dotless small i have no simple folding of
  // their own (only Turkish rules pair them with i and I).
  if (code == 0x130 || code == 0x131) return code;
  // Lower case of the upper case puts every member of a simple folding
  // class on one character: ſ, S and s all on s; ς, Σ and σ all on σ;
  // the Kelvin sign on k; ǅ, Ǆ and ǆ on ǆ.
  auto c = static_cast<utf8proc_int32_t>(code);
  return static_cast<char32_t>(utf8proc_tolower(utf8proc_toupper(c)));
}

std::vector<char32_t> charactersFoldingTo(char32_t folded) {
  static const auto others = [] {
    std::unordered_map<char32_t, std::vector<char32_t>> map;
    for (char32_t c = 0x80; c <= 0x1FFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const char32_t f = foldCase(c);
      if (f != c) map[f].push_back(c);
    }
    return map;
  }();
  std::vector<char32_t> forms;
  if (folded >= 0x80 && folded <= 0x10FFFF && foldCase(folded) == folded)
    forms.push_back(folded);
  if (auto it = others.find(folded); it != others.end())
    forms.insert(forms.end(), it->second.begin(), it->second.end());
  return forms;
}

bool hasCaseFormsPastAscii(char32_t folded) {
  return folded == U'k' || folded == U's';
}

int charColumns(char32_t code) {
  if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return 1;
  return utf8proc_charwidth(static_cast<utf8proc_int32_t>(code));
}

bool looksLikeUtf8(std::string_view text) {
  auto bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t size = text.size(), at = 0;
  bool multiByte = false;
  while (at < size) {
    if (bytes[at] < 0x80) {
      at += 1;
      continue;
    }
    Utf8Char c = decodeUtf8(bytes + at, size - at);
    if (c.length == 0) return c.truncated && multiByte;
    multiByte = true;
    at += c.length;
  }
  return multiByte;
}

std::string upperCaseUtf8(std::string_view text,
                          const std::array<uint8_t, 256>& cp437Upper) {
  std::string out;
  out.reserve(text.size());
  auto bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    Utf8Char c = decodeUtf8(bytes + at, text.size() - at);
    if (c.length <= 1) {
      out += static_cast<char>(cp437Upper[bytes[at]]);
      at += 1;
      continue;
    }
    appendUtf8(out, static_cast<char32_t>(utf8proc_toupper(
                        static_cast<utf8proc_int32_t>(c.code))));
    at += c.length;
  }
  return out;
}
