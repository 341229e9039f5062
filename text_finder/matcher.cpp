#include "text_finder/matcher.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "console/cp437.h"
#include "console/unicode.h"
#include "text_finder/candidate_scan.h"

namespace {

// Case folding by the text finder's rule: every letter to its own capital
// (console/cp437.h).
const std::array<uint8_t, 256>& fold = capitalUpperCase;

// How often a byte turns up in ordinary text and source code, roughly; only
// the order matters. Used to pick the rarest places of the text to test
// first.
int byteFrequency(uint8_t c) {
  static const char common[] = " etaoinsrhldcumfpgwybvkxjqz";
  if (c == ' ') return 1000;
  if (c >= 'a' && c <= 'z') {
    const char* at = std::strchr(common, c);
    return 900 - static_cast<int>(at - common) * 30;
  }
  if (c >= 'A' && c <= 'Z')
    return byteFrequency(static_cast<uint8_t>(c + 0x20)) / 4;
  if (c >= '0' && c <= '9') return 150;
  switch (c) {
    case '\n':
    case '\t':
    case '.':
    case ',':
    case '(':
    case ')':
    case '_':
    case ';':
    case '*':
    case '/':
    case '=':
    case '-':
      return 200;
    case '"':
    case '\'':
    case '#':
    case '<':
    case '>':
    case '{':
    case '}':
    case ':':
    case '[':
    case ']':
    case '+':
      return 100;
  }
  if (c < 0x20 || c == 0x7F) return 1;
  if (c >= 0x80) return 10;
  return 30;
}

int classFrequency(uint8_t folded) {
  int sum = 0;
  for (int c = 0; c < 256; ++c)
    if (fold[c] == folded) sum += byteFrequency(static_cast<uint8_t>(c));
  return sum;
}

// False when the class needs more compares than a set holds.
bool compareSetOf(const std::array<bool, 256>& inClass,
                  Matcher::CompareSet& set) {
  set = {};
  for (int c = 0; c < 256; ++c) {
    if (!inClass[c]) continue;
    bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
    if (lower && inClass[c - 0x20]) continue;  // covered with its capital
    if (set.count == 8) return false;
    if (upper && inClass[c + 0x20]) {
      set.orMask[set.count] = 0x20;
      set.value[set.count++] = static_cast<uint8_t>(c + 0x20);
    } else {
      set.orMask[set.count] = 0;
      set.value[set.count++] = static_cast<uint8_t>(c);
    }
  }
  return true;
}

// One unit of a text or a line at the start of bytes: its length and its
// folded value.
struct Unit {
  std::size_t length;
  uint32_t key;
  char32_t code;  // the character, for a character
};

// A character folding into ASCII (the Kelvin sign to k, the long s to s)
// is the same unit as that ASCII letter.
Unit unitAt(const uint8_t* bytes, std::size_t size) {
  if (bytes[0] >= 0xC2) {
    Utf8Char c = decodeUtf8(bytes, size);
    if (c.length > 1) {
      const char32_t folded = foldCase(c.code);
      return {static_cast<std::size_t>(c.length),
              folded < 0x80 ? fold[folded]
                            : characterUnit | static_cast<uint32_t>(folded),
              c.code};
    }
  }
  return {1, fold[bytes[0]], 0};
}

// The simple case folding of a unit when it is an ASCII letter's, the
// letter standing for itself or a character folding to it; 0 otherwise.
char32_t asciiFolding(const Unit& unit, uint8_t byte) {
  const char32_t folded = unit.length == 1 ? (byte < 0x80 ? foldCase(byte) : 0)
                                           : foldCase(unit.code);
  return folded < 0x80 ? folded : 0;
}

// True for an ASCII byte that characters past ASCII fold to as well.
bool hasPartnersPastAscii(uint8_t byte) {
  return byte < 0x80 && hasCaseFormsPastAscii(foldCase(byte));
}

// Every multi-byte character with the same simple case folding as code
// (itself included).
std::vector<char32_t> caseForms(char32_t code) {
  std::vector<char32_t> forms = charactersFoldingTo(foldCase(code));
  if (forms.empty()) forms.push_back(code);
  return forms;
}

// Frequency of a byte for choosing where a text with characters is tested
// first: lead bytes turn up once per character of a script.
int utf8ByteFrequency(uint8_t c) { return c >= 0xC0 ? 40 : byteFrequency(c); }

// The byte forms of one unit of a text with characters: the bytes that fold
// to it, and the UTF-8 forms of the characters that do.
struct UnitForms {
  std::vector<std::string> forms;
  std::size_t shortest = SIZE_MAX, longest = 0;
  bool fixedLength() const { return shortest == longest; }
};

// For a text with characters: the fixed offsets of one run of its units,
// those whose byte forms all have one length, and the lead byte of the unit
// after them. Where the run begins, an occurrence holds between preMin and
// preMax bytes of the units before it.
struct ClassRun {
  std::vector<std::array<bool, 256>> classes;
  std::size_t preMin = 0, preMax = 0;
};

ClassRun classRunFrom(const std::vector<UnitForms>& units, std::size_t first) {
  ClassRun run;
  for (std::size_t u = 0; u < first; ++u) {
    run.preMin += units[u].shortest;
    run.preMax += units[u].longest;
  }
  for (std::size_t u = first; u < units.size(); ++u) {
    // Forms of different lengths fix only the lead byte's place.
    const std::size_t bytes =
        units[u].fixedLength() ? units[u].shortest : 1;
    for (std::size_t k = 0; k < bytes; ++k) {
      std::array<bool, 256> inClass{};
      for (const std::string& form : units[u].forms)
        inClass[static_cast<uint8_t>(form[k])] = true;
      run.classes.push_back(inClass);
    }
    if (!units[u].fixedLength()) break;
  }
  return run;
}

int classScore(const std::array<bool, 256>& inClass) {
  int sum = 0;
  for (int c = 0; c < 256; ++c)
    if (inClass[c]) sum += utf8ByteFrequency(static_cast<uint8_t>(c));
  return sum;
}

// The two rarest offsets of a run of classes (the second prefers another
// class) and what they score together.
struct OffsetChoice {
  std::size_t first = 0, second = 0;
  int score = 0;
};

OffsetChoice rarestOffsets(const std::vector<std::array<bool, 256>>& classes) {
  std::size_t best = 0, second = 0;
  int bestScore = 1 << 30, secondScore = 1 << 30;
  for (std::size_t k = 0; k < classes.size(); ++k)
    if (int sc = classScore(classes[k]); sc < bestScore)
      best = k, bestScore = sc;
  second = best;
  for (std::size_t k = 0; k < classes.size(); ++k) {
    if (k == best) continue;
    int sc = classScore(classes[k]);
    if (classes[k] == classes[best]) sc += 5000;
    if (sc < secondScore) second = k, secondScore = sc;
  }
  if (second == best) secondScore = 5000;  // one offset tests once
  return {std::min(best, second), std::max(best, second),
          bestScore + secondScore};
}

void addCharacterClasses(Matcher& matcher) {
  auto bytes = reinterpret_cast<const uint8_t*>(matcher.typed.data());
  std::size_t size = matcher.typed.size();
  std::vector<UnitForms> units;
  for (std::size_t at = 0; at < size;) {
    Unit unit = unitAt(bytes + at, size - at);
    const char32_t ascii = asciiFolding(unit, bytes[at]);
    matcher.units.push_back(unit.key);
    at += unit.length;
    UnitForms& forms = units.emplace_back();
    if (unit.length == 1 || ascii != 0) {
      for (int c = 0; c < 256; ++c)
        if (fold[c] == unit.key)
          forms.forms.emplace_back(1, static_cast<char>(c));
    }
    const std::vector<char32_t> characters =
        ascii != 0 ? charactersFoldingTo(ascii)
        : unit.length > 1 ? caseForms(unit.code)
                          : std::vector<char32_t>{};
    for (char32_t c : characters) {
      forms.forms.emplace_back();
      appendUtf8(forms.forms.back(), c);
    }
    for (const std::string& form : forms.forms) {
      forms.shortest = std::min(forms.shortest, form.size());
      forms.longest = std::max(forms.longest, form.size());
    }
    matcher.minLength += forms.shortest;
  }
  // The scan tests the run of fixed offsets with the rarest classes: after
  // a unit whose forms differ in length (s and its long s, k and the Kelvin
  // sign) the offsets of what follows are fixed again, counted from there.
  // Runs begin at the text's start and after each such unit.
  ClassRun best;
  OffsetChoice bestChoice;
  bool chosen = false;
  for (std::size_t first = 0; first < units.size(); ++first) {
    if (first > 0 && units[first - 1].fixedLength()) continue;
    ClassRun run = classRunFrom(units, first);
    if (run.classes.empty()) continue;
    const OffsetChoice choice = rarestOffsets(run.classes);
    const std::size_t slack = run.preMax - run.preMin;
    if (!chosen || choice.score < bestChoice.score ||
        (choice.score == bestChoice.score &&
         slack < best.preMax - best.preMin)) {
      best = std::move(run);
      bestChoice = choice;
      chosen = true;
    }
  }
  matcher.fixedClasses = std::move(best.classes);
  matcher.fixedFrom = best.preMin;
  matcher.candidateSlack = best.preMax - best.preMin;
  matcher.rareOffset1 = best.preMin + bestChoice.first;
  matcher.rareOffset2 = best.preMin + bestChoice.second;
  matcher.inClass1 = matcher.fixedClasses[bestChoice.first];
  matcher.inClass2 = matcher.fixedClasses[bestChoice.second];
}

// Whether the units of the line from at on begin with the text's units.
bool unitsAt(const Matcher& matcher, const uint8_t* line, std::size_t n,
             std::size_t at) {
  for (uint32_t want : matcher.units) {
    if (at >= n) return false;
    Unit unit = unitAt(line + at, n - at);
    if (unit.key != want) return false;
    at += unit.length;
  }
  return true;
}

}  // namespace

uint8_t upcaseChar(uint8_t ch) { return fold[ch]; }

std::string upcaseText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(fold[static_cast<uint8_t>(c)]);
  return out;
}

void buildSkipTable(std::string_view text, SkipTable& table) {
  std::size_t m = text.size();
  uint16_t whole = static_cast<uint16_t>(std::min<std::size_t>(m, 0xFFFF));
  table.fill(whole);
  for (std::size_t i = 0; i + 1 < m; ++i)
    table[static_cast<uint8_t>(text[i])] =
        static_cast<uint16_t>(std::min<std::size_t>(m - 1 - i, 0xFFFF));
}

bool insideCharacter(const uint8_t* line, std::size_t n, std::size_t at) {
  if (line[at] < 0x80) return false;
  // The lead byte is the nearest byte that is no continuation byte, at
  // most three places back.
  std::size_t lead = at;
  while (lead > 0 && at - lead < 3 && (line[lead] & 0xC0) == 0x80) --lead;
  if (line[lead] < 0xC2) return false;
  Utf8Char c = decodeUtf8(line + lead, n - lead);
  return c.length > 1 && lead + static_cast<std::size_t>(c.length) > at;
}

uint16_t findInLine(const uint8_t* buffer, std::size_t n,
                    const SkipTable& table, std::string_view text) {
  std::size_t m = text.size();
  if (m == 0) return noMatch;
  const uint8_t* t = reinterpret_cast<const uint8_t*>(text.data());
  uint8_t last = t[m - 1];
  std::size_t p = m - 1;
  while (p < n) {
    uint8_t ch = fold[buffer[p]];
    if (ch != last) {
      p += table[ch];
      continue;
    }
    std::size_t k = 1;
    while (k < m && fold[buffer[p - k]] == t[m - 1 - k]) ++k;
    if (k == m) {
      std::size_t start = p - m + 1, q = start;
      while (q <= p && !insideCharacter(buffer, n, q)) ++q;
      if (q > p) return static_cast<uint16_t>(start);
    }
    p += table[last];
  }
  return noMatch;
}

Matcher makeMatcher(std::string_view text) {
  Matcher matcher;
  matcher.typed = std::string(text);
  auto bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (std::size_t at = 0; at < text.size() && !matcher.characters; ++at)
    matcher.characters = unitAt(bytes + at, text.size() - at).length > 1 ||
                         hasPartnersPastAscii(bytes[at]);
  if (matcher.characters) {
    matcher.text = matcher.typed;
    addCharacterClasses(matcher);
    matcher.vectorCompares = compareSetOf(matcher.inClass1, matcher.compare1) &&
                             compareSetOf(matcher.inClass2, matcher.compare2);
    return matcher;
  }
  matcher.text = upcaseText(text);
  for (char c : matcher.text) matcher.units.push_back(static_cast<uint8_t>(c));
  matcher.minLength = matcher.text.size();
  buildSkipTable(matcher.text, matcher.skipTable);
  std::size_t m = matcher.text.size();
  if (m == 0) return matcher;
  // The rarest place first; the second place prefers a different byte.
  std::size_t best = 0;
  int bestScore = 1 << 30;
  for (std::size_t i = 0; i < m; ++i) {
    int score = classFrequency(static_cast<uint8_t>(matcher.text[i]));
    if (score < bestScore) best = i, bestScore = score;
  }
  std::size_t second = best;
  int secondScore = 1 << 30;
  for (std::size_t i = 0; i < m; ++i) {
    if (i == best) continue;
    int score = classFrequency(static_cast<uint8_t>(matcher.text[i]));
    if (matcher.text[i] == matcher.text[best]) score += 5000;
    if (score < secondScore) second = i, secondScore = score;
  }
  matcher.rareOffset1 = std::min(best, second);
  matcher.rareOffset2 = std::max(best, second);
  for (int c = 0; c < 256; ++c) {
    uint8_t f = fold[c];
    matcher.inClass1[c] =
        f == static_cast<uint8_t>(matcher.text[matcher.rareOffset1]);
    matcher.inClass2[c] =
        f == static_cast<uint8_t>(matcher.text[matcher.rareOffset2]);
  }
  matcher.vectorCompares = compareSetOf(matcher.inClass1, matcher.compare1) &&
                           compareSetOf(matcher.inClass2, matcher.compare2);
  return matcher;
}

bool lineHasText(const Matcher& matcher, const uint8_t* line, std::size_t n) {
  if (!matcher.characters)
    return findInLine(line, n, matcher.skipTable, matcher.text) != noMatch;
  // Every place the scan offers is tried unit by unit, where it begins a
  // unit of the line.
  for (std::size_t at = 0; at < n;) {
    std::size_t candidate = findFolded(matcher, line, at, n);
    if (candidate >= n) return false;
    // A candidate inside a character of the line, past its lead byte,
    // begins no occurrence.
    if (!insideCharacter(line, n, candidate) ||
        (line[candidate] & 0xC0) != 0x80) {
      if (unitsAt(matcher, line, n, candidate)) return true;
    }
    at = candidate + 1;
  }
  return false;
}

bool fixedClassesMatch(const Matcher& matcher, const uint8_t* data) {
  const std::size_t count = matcher.fixedClasses.size();
  const uint8_t* fixed = data + matcher.fixedFrom;
  for (std::size_t k = 0; k < count; ++k)
    if (!matcher.fixedClasses[k][fixed[k]]) return false;
  return true;
}

bool foldedEquals(const uint8_t* data, std::string_view text) {
  for (std::size_t k = 0; k < text.size(); ++k)
    if (fold[data[k]] != static_cast<uint8_t>(text[k])) return false;
  return true;
}

std::size_t findFolded(const Matcher& matcher, const uint8_t* data,
                       std::size_t from, std::size_t n) {
  std::size_t m = matcher.minLength;
  if (m == 0 || n < m || from > n - m) return n;
  const std::size_t found = scanCandidates(matcher, data, from, n);
  // The scan places an occurrence as if the units before the fixed run took
  // their fewest bytes; it may begin up to the slack earlier.
  if (found >= n || matcher.candidateSlack == 0) return found;
  return found - from > matcher.candidateSlack
             ? found - matcher.candidateSlack
             : from;
}
