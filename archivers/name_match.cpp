#include "name_match.h"

std::string lastComponent(std::string_view storedName) {
  std::size_t sep = storedName.find_last_of("/\\");
  return std::string(
      sep == std::string_view::npos ? storedName : storedName.substr(sep + 1));
}

namespace {
char foldCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Listings show control characters in names as "?", and the viewer passes
// back what it was shown.
bool sameName(std::string_view stored, std::string_view query) {
  if (stored.size() != query.size()) return false;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    char s = stored[i];
    if (static_cast<unsigned char>(s) < 0x20 || s == 0x7F) s = '?';
    if (foldCase(s) != foldCase(query[i])) return false;
  }
  return true;
}
}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  return true;
}

std::vector<std::size_t> matchMembers(const std::vector<Member>& members,
                                      std::string_view query) {
  std::vector<std::size_t> found;
  if (query.empty()) return found;
  // Names are case-sensitive here and the viewer passes the exact stored
  // name, so an exact match wins and only it is acted on: an archive may
  // hold "case.txt" and "Case.TXT" side by side. The match without regard
  // to case is for callers that pass DOS-style names.
  for (int pass = 0; pass < 4; ++pass) {
    const bool whole = pass < 2, exact = pass % 2 == 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      const std::string& stored = members[i].name;
      std::string last;
      if (!whole) last = lastComponent(stored);
      std::string_view name = whole ? std::string_view(stored) : last;
      if (exact ? name == query : sameName(name, query)) found.push_back(i);
    }
    if (!found.empty()) return found;
  }
  return found;
}

std::optional<std::size_t> memberToReplace(const std::vector<Member>& members,
                                           std::string_view fileName) {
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

std::optional<std::string> safeOutputName(std::string_view storedName) {
  std::string last = lastComponent(storedName);
  if (last.empty() || last == "." || last == ".." ||
      last.find('\0') != std::string::npos)
    return std::nullopt;
  return last;
}

std::pair<std::string, std::string> splitFolderAndMember(
    const std::vector<Member>& members, std::string_view target) {
  std::size_t best = std::string_view::npos;  // length of the member part
  for (const Member& m : members) {
    std::size_t n = m.name.size();
    if (n == 0 || n > target.size()) continue;
    if (best != std::string_view::npos && n <= best) continue;
    if (n < target.size() && target[target.size() - n - 1] != '/') continue;
    if (sameName(m.name, target.substr(target.size() - n))) best = n;
  }
  if (best == std::string_view::npos) {
    std::size_t slash = target.find_last_of('/');
    best = slash == std::string_view::npos ? target.size()
                                           : target.size() - slash - 1;
  }
  std::string_view dir = target.substr(0, target.size() - best);
  std::string member(target.substr(target.size() - best));
  if (dir.empty()) return {".", member};
  dir.remove_suffix(1);  // the "/" before the member
  return {dir.empty() ? "/" : std::string(dir), member};
}
