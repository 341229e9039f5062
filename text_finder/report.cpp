#include "text_finder/report.h"

#include <algorithm>

#include "console/strings.h"

bool checkCancelKey(Report& report) {
  if (report.cancelled) return false;
  if (report.console.keyWaiting() && report.console.readKeyCode() == Key::CtrlC)
    report.cancelled = true;
  return !report.cancelled;
}

void countWrappedRows(Report& report) {
  int rows = report.console.rowsOfLastLine();
  if (rows > 1) report.screenLineCount += static_cast<uint64_t>(rows - 1);
}

uint64_t pageRows(LineConsole& console) {
  // The prompt takes one row, more where it wraps on a narrow terminal.
  uint64_t promptRows = 1;
  if (int width = console.screenWidth(); width > 0)
    promptRows = (pausePrompt.size() + static_cast<std::size_t>(width) - 1) /
                 static_cast<std::size_t>(width);
  // A terminal taller than 24 rows keeps the classic screenful of 23 rows
  // and the prompt; a shorter one pauses before rows scroll away unseen.
  const int height = console.screenHeight();
  const uint64_t rows = height > 0 && height <= rowsPerScreen + 1
                            ? static_cast<uint64_t>(height)
                            : rowsPerScreen + 1;
  return rows > promptRows ? rows - promptRows : 1;
}

bool pauseCheck(Report& report) {
  if (!report.pausing) return checkCancelKey(report);
  // Asked each time, so that a resize counts from the next row on.
  if (++report.screenLineCount < pageRows(report.console))
    return !report.cancelled;
  report.console.writeText(pausePrompt);
  uint8_t key = report.console.readKeyCode();
  report.console.clearPromptRow();
  report.screenLineCount = 0;
  if (key == Key::Esc) report.pausing = false;
  if (key == Key::CtrlC) report.cancelled = true;
  return !report.cancelled;
}

bool printHitLine(Report& report, std::string_view line) {
  std::size_t done = 0;
  while (done < line.size()) {
    std::string_view chunk = line.substr(done, 255);
    report.console.writeText("  ");
    report.console.writeRaw(chunk);
    report.console.endLine();
    // A row longer than the screen wraps onto further rows: on a terminal
    // as many as it really took, elsewhere as an 80-column screen that
    // wraps at its last column would take them.
    if (report.console.rowsOfLastLine() > 0) {
      countWrappedRows(report);
    } else {
      for (std::size_t width : {72u, 152u, 232u})
        if (chunk.size() > width) ++report.screenLineCount;
    }
    if (!pauseCheck(report)) return false;
    if (report.console.takeOutputError()) return false;
    done += chunk.size();
  }
  return true;
}

void startFile(Report& report) { report.hitsInFile = 0; }

bool reportHit(Report& report, std::string_view path, uint64_t lineNumber,
               std::string_view line) {
  if (report.cancelled) return false;
  if (++report.hitsInFile == 1) {
    ++report.filesWithHits;
    report.console.writeRaw(withBackslash(pathPart(1, path)));
    report.console.highIntensity(true);
    report.console.writeRaw(pathPart(2, path));
    report.console.endLine();
    report.console.highIntensity(false);
    countWrappedRows(report);
    if (!pauseCheck(report)) return false;
  }
  ++report.totalHits;
  report.console.writeText(
      padLeft(numberText(static_cast<int64_t>(lineNumber)), 5));
  printHitLine(report, line);
  return !report.cancelled;
}

void writeSummary(Report& report, bool cancelled) {
  report.console.writeText("Found \"");
  report.console.writeRaw(report.searchText);
  int64_t hits = static_cast<int64_t>(report.totalHits);
  int64_t files = static_cast<int64_t>(report.filesWithHits);
  report.console.writeText("\" " + numberText(hits) + " time" +
                           pluralSuffix(hits) + " in " + numberText(files) +
                           " file" + pluralSuffix(files));
  if (cancelled) report.console.writeText(" (user cancelled)");
  report.console.endLine();
}
