/*
 * Turns the finder's command-line words into FinderOptions and supplies the helpers that later
 * decide which files are searched. parseFinderCommandLine first settles whether the first word
 * names a place to search. It then takes the text, quoted or not, from the words after that, and
 * hands whatever follows the text to parseSwitches. fileExtension and isExcludedType together
 * filter files by type, and completePath anchors relative paths to the current directory.
 */
#include "text_finder/options.h"

#include <sys/stat.h>

#include "console/cp437.h"
#include "console/unicode.h"
#include "text_finder/matcher.h"
#include "console/strings.h"

// isExcludedType compares these against an upper-cased extension, so entries must be written in
// upper case.
const std::array<const char*, 8> excludedTypes = {"COM", "EXE", "OBJ", "DLL",
                                                  "ZIP", "LZH", "ARC", "ARJ"};

namespace {

bool hasAny(std::string_view s, std::string_view chars) {
  return s.find_first_of(chars) != std::string_view::npos;
}

// stat follows symbolic links, so a link to a regular file counts as a file; a failed stat gives
// false.
bool existsAndIsNoDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

ParseResult parseFinderCommandLine(const std::vector<std::string>& args,
                                   const std::string& currentDir) {
  ParseResult result;
  FinderOptions& options = result.options;
  if (args.empty() || args[0] == "?" || args[0] == "/?") {
    result.outcome = ParseOutcome::usage;
    return result;
  }
  // Paths keep their case: names are case-sensitive here.
  const std::string& spec = args[0];
  std::size_t textAt = 0;
  // A "/" or wildcard makes the first word a path even when nothing exists there; a plain word
  // must name an existing directory, otherwise it is the text and textAt stays 0.
  if (hasAny(spec, "/*?")) {
    // A bare mask such as "*.txt" leaves searchDir empty, which currentDir fills below.
    if (hasAny(spec, "*?")) {
      options.searchDir = pathPart(1, spec);
      options.fileMask = pathPart(2, spec);
    } else if (existsAndIsNoDirectory(spec)) {
      options.singleFile = spec;
      options.searchDir = pathPart(1, spec);
    } else {
      options.searchDir = spec;
    }
    textAt = 1;
  } else if (directoryExists(spec)) {
    options.searchDir = spec;
    textAt = 1;
  }
  if (options.searchDir.empty()) options.searchDir = currentDir;

  // Each word gets one leading blank, so quoted words come back joined by single blanks; after
  // skips the first word, which is the text when nothing is quoted.
  std::string all, after;
  for (std::size_t i = textAt; i < args.size(); ++i) {
    all += " " + args[i];
    if (i > textAt) after += " " + args[i];
  }
  std::string switchText;
  // The first quote anywhere opens the text, even inside a word: for x"y z" the text is y z, and
  // what follows the closing quote is switches.
  std::size_t quote = all.find('"');
  if (quote != std::string::npos) {
    std::string rest = all.substr(quote + 1);
    std::size_t closing = rest.find('"');
    if (closing == std::string::npos) {
      result.outcome = ParseOutcome::unableToInterpret;
      return result;
    }
    options.typedText = rest.substr(0, closing);
    switchText = rest.substr(closing + 1);
  } else {
    if (textAt < args.size()) options.typedText = args[textAt];
    switchText = after;
  }
  options.searchText = upperCaseUtf8(options.typedText, capitalUpperCase);
  if (options.searchText.empty()) {
    result.outcome = ParseOutcome::noText;
    return result;
  }
  parseSwitches(upperCase(switchText), options);
  return result;
}

void parseSwitches(std::string_view text, FinderOptions& options) {
  std::string rest = trim(text);
  // Only the character right after each "/" counts, so "/SA" sets just /S while "/S/A" sets both;
  // text not starting with "/" ends the switches, as in "def /S".
  while (!rest.empty() && rest[0] == '/') {
    char letter = rest.size() > 1 ? upperCase(rest.substr(1, 1))[0] : '\0';
    if (letter == 'A') options.skipExcludedTypes = false;
    if (letter == 'S') options.includeSubdirs = true;
    std::size_t next = rest.find('/', 2);
    if (next == std::string::npos) break;
    rest = trim(rest.substr(next));
  }
}

std::string fileExtension(std::string_view path) {
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  // A "/" after the last dot puts the dot in a directory name, so /a.d/noext has no extension.
  if (path.find('/', dot) != std::string_view::npos) return {};
  return std::string(path.substr(dot + 1));
}

bool isExcludedType(std::string_view extension) {
  if (extension.empty()) return false;
  std::string upper = upperCase(extension);
  // Only whole extensions match, so "ZIPX" and "EX" are not excluded.
  for (const char* type : excludedTypes) {
    if (type == nullptr || *type == '\0') break;
    if (upper == type) return true;
  }
  return false;
}

std::string completePath(std::string_view path, const std::string& currentDir) {
  // Only a leading "/" makes a path absolute.
  if (!path.empty() && path[0] == '/') return std::string(path);
  return withBackslash(currentDir) + std::string(path);
}

std::string_view parseMessage(ParseOutcome outcome) {
  switch (outcome) {
    case ParseOutcome::unableToInterpret:
      return "Unable to interpret syntax";
    case ParseOutcome::noText:
      return "No text string specified";
    default:
      return {};
  }
}

std::vector<std::string> finderUsageLines() {
  // 0xDA and 0xB3 are the corner and the bar of the usage frame.
  return {
      " PURPOSE \xDA External text finder for use with Korvane",
      "  SYNTAX \xDA TVX [PATHSPEC] TEXT [/S|A]",
      "EXAMPLES \xDA TVX /*.TXT \"this text\" /S",
      "         \xB3 TVX thisword /A",
      "PATHSPEC \xDA The file specification to be searched",
      "    TEXT \xDA If \"surrounded by quotes\", spaces may be included",
      "   /Subs \xDA Subdirectories also searched",
      "    /All \xDA All file types searched (COM, EXE, DLL and ZIP-types not "
      "excluded)",
      "    NOTE \xDA The search is case-insensitive",
  };
}
