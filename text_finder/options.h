// The finder's command line: which directory and file mask to search, the
// text, and the /S and /A switches.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

struct FinderOptions {
  std::string searchDir;  // never empty once parsed
  std::string fileMask = "*.*";
  // A file named by a first argument with "/" (and no wildcard): only it
  // is searched. Empty for a walk.
  std::string singleFile;
  // The text as shown: upper-cased, a character of a UTF-8 text as a
  // character, every other byte by upcaseChar.
  std::string searchText;
  // The text as typed, which the search folds by its own rules. Empty when
  // a caller sets only searchText, which is then searched.
  std::string typedText;
  bool includeSubdirs = false;    // /S
  bool skipExcludedTypes = true;  // cleared by /A
};

// Extensions that are not searched unless /A is given. An empty entry ends
// the list.
extern const std::array<const char*, 8> excludedTypes;

enum class ParseOutcome { ok, usage, unableToInterpret, noText };

struct ParseResult {
  ParseOutcome outcome = ParseOutcome::ok;
  FinderOptions options;
};

// args are the words after the program name. currentDir stands in for an
// empty search directory.
ParseResult parseFinderCommandLine(const std::vector<std::string>& args,
                                   const std::string& currentDir);

void parseSwitches(std::string_view text, FinderOptions& options);

// The characters after the last "." of the path's last component; empty
// when it has none.
std::string fileExtension(std::string_view path);
bool isExcludedType(std::string_view extension);

// The path made absolute against currentDir ("." and ".." stay as they are).
std::string completePath(std::string_view path, const std::string& currentDir);

// The message for a failed parse, and the usage text, line by line, in
// code page 437.
std::string_view parseMessage(ParseOutcome outcome);
std::vector<std::string> finderUsageLines();

constexpr std::string_view finderName = "Trovex";
constexpr std::string_view finderVersion = "1.0";
