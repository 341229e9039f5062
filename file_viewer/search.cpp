/*
 * Shows the " Find text " box and runs the forward search that moves the view to the next
 * occurrence. promptForSearch opens a box centred on the screen, edits the text in it and closes
 * it again. findText asks through the browser's installed prompt hook, scans from the second
 * window line, and on a hit sets matchPos, topPos, the sideways offset and topLine before
 * redrawing.
 */
#include "file_viewer/search.h"

#include <algorithm>

#include "console/boxes.h"
#include "console/screen.h"
#include "file_viewer/file_browser.h"
#include "file_viewer/file_search.h"
#include "file_viewer/render.h"
#include "file_viewer/window_kit.h"

bool promptForSearch(int, std::string_view, int maxLength, std::string& text,
                     bool utf8) {
  const int h = screenRows();
  const bool mono = screenState().videoMode == 7;
  const uint8_t body = mono ? 0x70 : 0x7F;
  const uint8_t frame = mono ? 0x70 : 0x78;
  const int top = h / 2 - 1, bottom = h / 2 + 1;
  const int left = 21, right = left + maxLength + 6;
  BoxSave save;
  // If the box cannot be opened, only a warning tone sounds and the field is still edited.
  if (!openBox(save, left, top, right, bottom, " Find text ", body, frame, true,
               true))
    warningTone();
  const int command =
      editLine(text, h / 2, left + 3, maxLength, maxLength, body, utf8);
  closeBox(save, left, top, right, bottom, true);
  hideCursor();
  // Every command other than CmdQuit counts as accepting the text.
  return command != CmdQuit;
}

void findText(FileBrowser& b, bool prompt) {
  if (prompt) {
    if (!b.promptForSearch) return;
    if (!b.promptForSearch(searchHelpNumber, "Search for: ", maxSearchLength,
                           b.searchString, b.utf8View))
      return;
  }
  // An empty search string returns before matchPos is cleared or anything is scanned.
  if (b.searchString.empty()) return;

  b.armWorking(true);
  b.matchPos = -1;
  // The scan begins on the second window line: a hit on the top line
  // itself would leave the view where it is.
  b.resetCursor();
  b.nextLine();
  FileHit hit;
  const ScanEnd end = scanForText(b, b.curPos, b.topLine + 1, hit);
  // A key ended the scan: it is read and dropped, and the view stays unchanged.
  if (end == ScanEnd::stopped) {
    readKeyEvent();
    return;
  }
  if (end == ScanEnd::notFound) {
    b.drawContents();
    b.reportError(codeSearchNotFound, "Search string not found");
    return;
  }

  const int64_t lineStart = hit.lineStart;
  const int64_t hitFirst = hit.first, hitLast = hit.last;
  const int64_t length = hitLast - hitFirst + 1;
  const bool utf8 = b.utf8View;
  b.matchPos = lineStart;
  b.topPos = lineStart;

  // A row wider than the view scrolls to show its right end; otherwise an offset that would push
  // the row past the view is reset to zero.
  if (b.hexMode()) {
    const int w = hexRowLength(b);
    if (b.viewWidth < w)
      b.colOffset = w - b.viewWidth;
    else if (b.colOffset + w > b.viewWidth)
      b.colOffset = 0;
  } else {
    // e is the display column just past the hit; in the byte view the start is e minus the byte
    // length.
    const int64_t e = b.displayColumn(hitLast - lineStart + 1);
    // The column where the hit begins; in the UTF-8 view its bytes and its
    // columns differ.
    const int64_t start =
        utf8 ? b.displayColumn(hitFirst - lineStart) : e - length;
    // Scroll left so the hit starts in the first column, or right so its end lands in the last
    // one: a hit ending in column 120 of an 80-column view gives offset 40.
    if (start < b.colOffset)
      b.colOffset = static_cast<int>(std::max<int64_t>(start, 0));
    else if (b.viewWidth + b.colOffset < e)
      b.colOffset = static_cast<int>(e - b.viewWidth);
  }
  b.topLine = hit.line;
  b.drawContents();
}

