// The hit report: a header line per file with hits, the numbered hit lines
// in chunks, the pause after every screenful, the cancel key and the
// closing summary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "keys.h"

// Where the report goes and where its keys come from: the terminal or a
// pipe in the program, a recording in tests.
class FinderConsole {
 public:
  virtual ~FinderConsole() = default;
  // The program's own texts, in code page 437.
  virtual void writeText(std::string_view text) = 0;
  // Bytes taken from outside: file lines, paths, the search text.
  virtual void writeRaw(std::string_view bytes) = 0;
  virtual void endLine() = 0;
  virtual void highIntensity(bool on) = 0;
  // Back to column 1 over a row of blanks, so the next output replaces the
  // pause prompt.
  virtual void clearPromptRow() = 0;
  virtual bool keyWaiting() = 0;
  virtual uint8_t readKeyCode() = 0;
  // True (once) when writing failed since the last call.
  virtual bool takeOutputError() = 0;
};

constexpr int rowsPerScreen = 23;
constexpr std::string_view pausePrompt =
    "^C to quit, Esc to stop pausing, else next screen...";

struct Report {
  FinderConsole& console;
  std::string searchText;
  uint64_t filesWithHits = 0;
  uint64_t totalHits = 0;
  uint64_t hitsInFile = 0;
  uint64_t screenLineCount = 0;
  bool pausing = true;
  bool cancelled = false;  // Ctrl+C seen; every caller unwinds to the summary
};

// Counts one report row and pauses when a screenful is done. False when
// the user cancelled.
bool pauseCheck(Report& report);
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
