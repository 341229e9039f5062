// The hit report: a header line per file with hits, the numbered hit lines
// in chunks, the pause after every screenful, the cancel key and the
// closing summary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/keys.h"
#include "console/line_console.h"

// The rows of a screenful on a terminal of 24 rows or more, and where the
// console gives no height (a recording).
constexpr int rowsPerScreen = 23;
constexpr std::string_view pausePrompt =
    "^C to quit, Esc to stop pausing, else next screen...";

struct Report {
  LineConsole& console;  // the terminal or a pipe; a recording in tests
  std::string searchText;
  uint64_t filesWithHits = 0;
  uint64_t totalHits = 0;
  uint64_t hitsInFile = 0;
  uint64_t screenLineCount = 0;
  bool pausing = true;
  bool cancelled = false;  // Ctrl+C seen; every caller unwinds to the summary
};

// The rows written between two prompts: 23, or on a shorter terminal as
// many as its height leaves beside the prompt, so that nothing scrolls away
// unseen.
uint64_t pageRows(LineConsole& console);
// Counts one report row and pauses when a screenful is done. False when
// the user cancelled.
bool pauseCheck(Report& report);
// Counts the rows beyond the first that the line just ended took on the
// terminal (a long path wraps); nothing where there are no rows.
void countWrappedRows(Report& report);
// Reads a waiting key, if any; false when it was Ctrl+C.
bool checkCancelKey(Report& report);
// Writes line (after its number) in chunks of 255. False when an output
// error ended it or the user cancelled.
bool printHitLine(Report& report, std::string_view line);
// Starts the count of a new file's hits.
void startFile(Report& report);
// One hit line of path; writes the file's header before its first hit.
// False when the user cancelled.
bool reportHit(Report& report, std::string_view path, uint64_t lineNumber,
               std::string_view line);
void writeSummary(Report& report, bool cancelled);
