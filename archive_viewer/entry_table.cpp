#include "archive_viewer/entry_table.h"

#include "console/strings.h"

std::string nameOfLine(std::string_view line) {
  std::string name = trim(line.substr(0, 12));
  const size_t blank = name.find(' ');
  if (blank == std::string::npos) return name;
  std::string result = name.substr(0, blank) + ".";
  for (size_t i = blank + 1; i < name.size(); ++i)
    if (name[i] != ' ') result += name[i];
  return result;
}

bool isSubdirectoryLine(std::string_view line) {
  return line.find('/') != std::string_view::npos ||
         line.find("<sub>") != std::string_view::npos;
}

std::string memberNameOf(const ArchiveEntry& entry) {
  return entry.storedName.empty() ? nameOfLine(entry.line) : entry.storedName;
}

bool anyTagged(const EntryTable& table) {
  for (int i = 0; i < table.entryCount; ++i)
    if (table.entries[static_cast<std::size_t>(i)].tagged) return true;
  return false;
}
