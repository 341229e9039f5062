#include "archivers/name_match.h"

std::string lastComponent(std::string_view storedName) {
  std::size_t sep = storedName.find_last_of("/\\");
  return std::string(
      sep == std::string_view::npos ? storedName : storedName.substr(sep + 1));
}

namespace {
char foldCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte that "%" and the two characters at text[i + 1] stand for in a
// listed name, or -1 when they are no escape: only a control byte and "%"
// itself are ever escaped, always with upper-case digits.
int escapedByte(std::string_view text, std::size_t i) {
  if (i + 2 >= text.size() || text[i] != '%') return -1;
  int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
  if (hi < 0 || lo < 0) return -1;
  int byte = hi * 16 + lo;
  return isControl(static_cast<unsigned char>(byte)) || byte == '%' ? byte : -1;
}
}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  return true;
}

std::string listedName(std::string_view storedName) {
  std::string r;
  r.reserve(storedName.size());
  appendListedName(r, storedName);
  return r;
}

void appendListedName(std::string& r, std::string_view storedName) {
  static const char digits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < storedName.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(storedName[i]);
    // A "%" stays as it is unless what follows would read as an escape.
    if (isControl(c) || (c == '%' && escapedByte(storedName, i) >= 0)) {
      r += '%';
      r += digits[c >> 4];
      r += digits[c & 15];
    } else {
      r += static_cast<char>(c);
    }
  }
}

std::string storedNameOf(std::string_view listed) {
  std::string r;
  r.reserve(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    int byte = escapedByte(listed, i);
    if (byte < 0) {
      r += listed[i];
    } else {
      r += static_cast<char>(byte);
      i += 2;
    }
  }
  return r;
}

std::vector<std::size_t> matchMembers(const std::vector<Member>& members,
                                      std::string_view query) {
  std::vector<std::size_t> found;
  if (query.empty()) return found;
  // The listings escape control bytes, and the name given back is decoded;
  // a name given as it is stored still matches as well.
  const std::string decoded = storedNameOf(query);
  // Names are case-sensitive here and the viewer passes the exact stored
  // name, so an exact match wins and only it is acted on: an archive may
  // hold "case.txt" and "Case.TXT" side by side. The match without regard
  // to case is for callers that pass DOS-style names. The listed form goes
  // first, so that a stored name that merely looks like an escape never
  // takes the place of the one the escape stands for.
  for (int pass = 0; pass < 8; ++pass) {
    const bool whole = pass < 4, exact = pass % 4 < 2;
    const std::string_view wanted = pass % 2 == 0 ? decoded : query;
    if (pass % 2 == 1 && wanted == decoded) continue;
    for (std::size_t i = 0; i < members.size(); ++i) {
      const std::string& stored = members[i].name;
      std::string last;
      if (!whole) last = lastComponent(stored);
      std::string_view name = whole ? std::string_view(stored) : last;
      if (exact ? name == wanted : equalsIgnoringCase(name, wanted))
        found.push_back(i);
    }
    if (!found.empty()) return found;
  }
  return found;
}

std::optional<std::size_t> memberToReplace(const std::vector<Member>& members,
                                           std::string_view fileName) {
  const std::string decoded = storedNameOf(fileName);
  for (std::size_t i = 0; i < members.size(); ++i)
    if (members[i].name == decoded) return i;
  for (std::size_t i = 0; i < members.size(); ++i)
    if (members[i].name == fileName) return i;
  std::optional<std::size_t> only;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].isDirectory ||
        !equalsIgnoringCase(lastComponent(members[i].name), fileName))
      continue;
    if (only) return std::nullopt;
    only = i;
  }
  return only;
}

std::optional<std::size_t> memberUpdatedBy(const std::vector<Member>& members,
                                           std::string_view filePath) {
  std::optional<std::size_t> best;
  std::size_t bestLength = 0;
  // The listed forms first: at equal length they win, as in matchMembers.
  for (bool listed : {true, false})
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].isDirectory) continue;
      const std::string name =
          listed ? listedName(members[i].name) : members[i].name;
      const std::size_t n = name.size();
      if (n == 0 || n > filePath.size() || n <= bestLength) continue;
      if (n < filePath.size() && filePath[filePath.size() - n - 1] != '/')
        continue;
      if (filePath.substr(filePath.size() - n) != name) continue;
      best = i;
      bestLength = n;
    }
  if (best) return best;
  const std::size_t slash = filePath.find_last_of('/');
  return memberToReplace(members, slash == std::string_view::npos
                                      ? filePath
                                      : filePath.substr(slash + 1));
}

std::optional<std::string> safeOutputName(std::string_view storedName) {
  std::string last = lastComponent(listedName(storedName));
  if (last.empty() || last == "." || last == ".." ||
      last.find('\0') != std::string::npos)
    return std::nullopt;
  return last;
}

namespace {

// A folder part as the viewer gives it: components without "." or "..",
// and no empty one but the root's.
bool isPlainFolder(std::string_view dir) {
  if (dir.empty()) return false;
  std::size_t start = dir[0] == '/' ? 1 : 0;
  if (start == dir.size()) return true;  // the root
  for (;;) {
    std::size_t slash = dir.find('/', start);
    std::string_view part = dir.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool isMemberName(const std::vector<Member>& members, std::string_view part) {
  for (const Member& m : members)
    if (equalsIgnoringCase(m.name, part) ||
        equalsIgnoringCase(listedName(m.name), part))
      return true;
  return false;
}

}  // namespace

std::pair<std::string, std::string> splitFolderAndMember(
    const std::vector<Member>& members, std::string_view target,
    const std::function<bool(const std::string&)>& isFolder) {
  // Each "/" from the last one back, then no folder at all.
  for (std::size_t end = target.size(); end > 0;) {
    std::size_t slash = target.find_last_of('/', end - 1);
    std::string_view member = slash == std::string_view::npos
                                  ? target
                                  : target.substr(slash + 1);
    if (!member.empty() && isMemberName(members, member)) {
      std::string dir =
          slash == std::string_view::npos ? "."
          : slash == 0                    ? "/"
                                          : std::string(target.substr(0, slash));
      if ((dir == "." || isPlainFolder(dir)) && isFolder(dir))
        return {dir, std::string(member)};
    }
    if (slash == std::string_view::npos) break;
    end = slash;
  }
  std::size_t slash = target.find_last_of('/');
  if (slash == std::string_view::npos) return {".", std::string(target)};
  return {slash == 0 ? "/" : std::string(target.substr(0, slash)),
          std::string(target.substr(slash + 1))};
}
