#include "file_viewer/navigation.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "console/boxes.h"
#include "console/line_scan.h"
#include "console/screen.h"
#include "file_viewer/line_tally.h"

namespace {

// The line start after the last line end that begins before `before`, found
// in the run of bytes [runStart, runStart + runLength) that holds it; 0 when
// there is none.
int64_t lineStartAfterLastEnd(FileBrowser& b, int64_t runStart,
                              int64_t before) {
  if (runStart < 0 || before <= runStart) return 0;
  const LineEndSet set{b.byteMask, b.lineEnds == LineEnds::any};
  b.seekCursor(runStart);
  std::size_t n = 0;
  const uint8_t* p = b.bytesAhead(n);
  if (p == nullptr) return 0;
  n = std::min<std::size_t>(n, static_cast<std::size_t>(before - runStart));
  std::ptrdiff_t q = findLineEndBack(p, n, set);
  if (q < 0) return 0;
  const uint8_t end = p[q] & b.byteMask;
  b.seekCursor(runStart + q + 1);
  if (end == 13) {
    b.fetchByte();
    if (b.curByte == 10) b.stepForward();
  }
  return b.curPos;
}

// countLines on every core, straight from the file: 1 when counted, 0 when
// a key stopped the count (as countLines leaves it), -1 when a read failed
// (the ordinary count then reads again and reports the failure).
int countLinesOnEveryCore(FileBrowser& b) {
  LineTally tally;
  tally.anyLineEnds = b.lineEnds == LineEnds::any;
  tally.byteMask = b.byteMask;
  KeyPoll poll(1);
  int64_t reached = 0;
  const TallyEnd end =
      tallyFromSource(*b.source, tally, 0, b.lastPos,
                      [&poll] { return poll.keyWaiting(); }, reached);
  if (end == TallyEnd::failed) return -1;
  // The line begins after the last line end counted, and after the LF of
  // a CR LF cut in two.
  int64_t start = tally.lineStart;
  if (tally.afterCR && start <= b.lastPos) {
    b.seekCursor(start);
    b.fetchByte();
    if (b.curByte == 10) ++start;
  }
  if (end == TallyEnd::stopped) {
    readKeyEvent();
    b.topLine = 1 + tally.ends;
    b.seekCursor(start);
    return 0;
  }
  b.topLine = 1 + tally.ends + (start < b.lastPos ? 1 : 0);
  b.totalLines = b.topLine;
  b.seekCursor(b.lastPos + 1);
  return 1;
}

}  // namespace

// Counting in text mode takes whole page buffers at a time. Every line end
// that begins before lastPos is one step of nextLine; after the last of them
// one more step follows only when the line it starts lies before lastPos.
bool countLines(FileBrowser& b) {
  if (b.totalLines != 0) return true;
  if (b.hexMode()) {
    b.totalLines = b.hexRowNumber(b.lastPos);
    return true;
  }
  b.armWorking(true);
  b.topPos = 0;
  b.topLine = 1;
  if (tallyInParallelPays(*b.source, 0, b.lastPos)) {
    if (const int counted = countLinesOnEveryCore(b); counted >= 0)
      return counted != 0;
  }
  b.resetCursor();
  const bool lf = b.lineEnds == LineEnds::any;
  LineEndCounts counts;
  bool pendingCr = false;
  int64_t lastRunWithEnd = -1;  // start of the last run holding a line end
  KeyPoll poll;
  auto steps = [&] { return counts.cr + (lf ? counts.lf - counts.crLf : 0); };
  while (b.curPos < b.lastPos) {
    std::size_t n = 0;
    const uint8_t* p = b.bytesAhead(n);
    if (p == nullptr) break;
    n = std::min<std::size_t>(n,
                              static_cast<std::size_t>(b.lastPos - b.curPos));
    const int64_t crBefore = counts.cr, lfBefore = counts.lf;
    const int64_t runStart = b.curPos;
    countLineEnds(p, n, b.byteMask, pendingCr, counts);
    if (counts.cr != crBefore || (lf && counts.lf != lfBefore))
      lastRunWithEnd = runStart;
    b.skipForward(static_cast<int64_t>(n));
    if (counts.cr == crBefore && counts.lf == lfBefore && n > 0 && p[0] == 0 &&
        std::memcmp(p, p + 1, n - 1) == 0)
      b.skipHoleAhead();
    if (b.curPos < b.lastPos && poll.keyWaiting()) {
      readKeyEvent();
      const int64_t reached = b.curPos;
      b.topLine = 1 + steps();
      b.seekCursor(lineStartAfterLastEnd(b, lastRunWithEnd, reached));
      return false;
    }
  }
  const int64_t s = lineStartAfterLastEnd(b, lastRunWithEnd, b.lastPos);
  b.topLine = 1 + steps() + (s < b.lastPos ? 1 : 0);
  b.totalLines = b.topLine;
  b.seekCursor(b.lastPos + 1);
  return true;
}

void gotoMark(FileBrowser& b, int64_t pos, int64_t line) {
  b.topPos = pos;
  b.topLine = line;
  b.resetCursor();
  if (b.isOnScreen()) b.drawContents();
}

void gotoTop(FileBrowser& b) {
  if (b.topPos > 0) gotoMark(b, 0, 1);
}

void gotoEnd(FileBrowser& b) {
  if (b.topPos >= b.lastPos) return;
  if (!countLines(b)) {
    warningTone();
    b.topPos = b.curPos;
    b.drawContents();
    return;
  }
  b.topPos = b.hexMode() ? b.hexRowStart(b.lastPos) : b.lastPos;
  b.topLine = b.totalLines;
  b.resetCursor();
  pageUp(b);
}

void pageUp(FileBrowser& b) {
  if (b.topPos <= 0) return;
  b.resetCursor();
  for (int i = 0; i < b.height() - 1; ++i) {
    if (b.curPos > 0) {
      b.prevLine();
      --b.topLine;
    }
  }
  b.topPos = b.curPos;
  b.drawContents();
}

void pageDown(FileBrowser& b) {
  if (b.topPos >= b.lastPos) return;
  b.resetCursor();
  for (int i = 0; i < b.height() - 1; ++i) {
    if (b.curPos < b.lastPos) {
      b.nextLine();
      ++b.topLine;
    } else if (b.totalLines == 0) {
      // A hex step can land one past the end, on a row that is not one;
      // the row count is known without reading.
      b.totalLines = b.hexMode() ? b.hexRowNumber(b.lastPos) : b.topLine;
    }
  }
  if (b.hexMode() && b.curPos > b.lastPos) {
    b.topLine = b.hexRowNumber(b.lastPos);
    b.topPos = b.hexRowStart(b.lastPos);
  } else {
    b.topPos = b.curPos;
  }
  b.drawContents();
}

void lineDown(FileBrowser& b) {
  // The number of hex rows is known without reading; with it the view
  // stops at the last row instead of numbering rows past the end.
  if (b.hexMode()) {
    countLines(b);
    if (b.topLine == b.totalLines) return;
  }
  if (b.topPos >= b.lastPos) {
    if (b.totalLines == 0) b.totalLines = b.topLine;
    return;
  }
  b.resetCursor();
  b.nextLine();
  ++b.topLine;
  b.topPos = b.curPos;
  b.cursorToBottom();
  b.nextLine();
  b.bottomPos = b.curPos;
  b.viewWidth = b.width();
  b.scrollUp();
  b.drawLine(b.y2);
}

void lineUp(FileBrowser& b) {
  if (b.topPos <= 0) return;
  const int64_t oldBottom = b.bottomPos;
  b.resetCursor();
  b.prevLine();
  --b.topLine;
  b.topPos = b.curPos;
  b.viewWidth = b.width();
  b.scrollDown();
  b.drawLine(b.y1);
  if (oldBottom >= b.lastPos) {
    b.resetCursor();
    for (int i = 0; i < b.height() - 1; ++i) b.nextLine();
  } else {
    b.cursorToBottom();
    b.prevLine();
  }
  b.bottomPos = b.curPos;
}

void scrollLeft(FileBrowser& b, int n) {
  if (b.colOffset <= 0) return;
  b.colOffset = std::max(0, b.colOffset - n);
  b.drawContents();
}

void scrollRight(FileBrowser& b, int n) {
  if (b.colOffset >= b.maxColOffset) return;
  b.colOffset = static_cast<int>(
      std::min<int64_t>(b.maxColOffset, static_cast<int64_t>(b.colOffset) + n));
  b.drawContents();
}

void rightmostColumn(FileBrowser& b) {
  if (b.topPos >= b.lastPos) return;
  b.resetCursor();
  int64_t widest = 0;
  for (int i = 0; i < b.height(); ++i) {
    if (b.curPos < b.lastPos) {
      int64_t w = b.lineWidth();
      b.nextLine();
      widest = std::max(widest, w);
    }
  }
  int64_t d = widest - b.colOffset - b.viewWidth;
  if (d > 0)
    scrollRight(b, static_cast<int>(std::min<int64_t>(d, b.maxColOffset)));
}

void resyncTo(FileBrowser& b, int64_t p) {
  {
    RecoveryPoint point(b);
    try {
      b.resetCursor();
      p = std::clamp<int64_t>(p, 0, b.lastPos);
      if (b.hexMode()) {
        b.topPos = b.hexRowStart(p);
        b.topLine = b.hexRowNumber(b.topPos);
      } else {
        b.armWorking(true);
        int64_t n = b.topLine;
        // Starting from the end, the cursor stands on lastPos, which need
        // not begin a line: back to the start of the line that holds it
        // first, so that the walks below move from line start to line start.
        if (b.curPos == b.lastPos && b.curPos > 0) {
          b.prevLine();
          --n;
        }
        while (b.curPos < p) {
          b.nextLine();
          ++n;
        }
        while (b.curPos > p) {
          b.prevLine();
          --n;
        }
        b.topPos = b.curPos;
        b.topLine = n;
      }
      b.resetCursor();
    } catch (const PageReadFailure&) {
    }
  }
  b.workingState = workingIdle;
  if (b.drawStatusLine) b.drawStatusLine();
}

void toggleHex(FileBrowser& b) {
  b.options ^= optHex;
  std::swap(b.totalLines, b.otherTotalLines);
  b.resetMarks();
  const int64_t p = b.topPos;
  if (b.totalLines != 0 && b.lastPos / 2 < p) {
    b.topPos = b.lastPos;
    b.topLine = b.totalLines;
  } else {
    b.topPos = 0;
    b.topLine = 1;
  }
  resyncTo(b, p);
  b.drawContents();
}

void toggleStrip(FileBrowser& b) {
  b.options ^= optStripHigh;
  b.updateByteMask();
  b.drawContents();
}

void toggleTabs(FileBrowser& b) {
  b.options ^= optExpandTabs;
  b.drawContents();
}

void toggleUtf8View(FileBrowser& b) {
  // Lines end at the same bytes in both views: positions and line numbers
  // stay as they are, only the columns change.
  b.utf8View = !b.utf8View;
  b.drawContents();
}

bool runNavigationCommand(FileBrowser& b, int command) {
  switch (command) {
    case CmdLineUp:
      lineUp(b);
      break;
    case CmdLineDown:
      lineDown(b);
      break;
    case CmdPageUp:
      pageUp(b);
      break;
    case CmdPageDown:
      pageDown(b);
      break;
    case CmdHome:
    case CmdTopOfFile:
      gotoTop(b);
      break;
    case CmdEnd:
    case CmdBottomOfFile:
      gotoEnd(b);
      break;
    case CmdHalfLeft:
      scrollLeft(b, halfScreenStep);
      break;
    case CmdHalfRight:
      scrollRight(b, halfScreenStep);
      break;
    case CmdScreenLeft:
      scrollLeft(b, fullScreenStep);
      break;
    case CmdScreenRight:
      scrollRight(b, fullScreenStep);
      break;
    case CmdLeftmostColumn:
      // A search can leave the view further right than the sideways keys
      // reach; column 1 is still one key away.
      scrollLeft(b, b.colOffset);
      break;
    case CmdRightmostColumn:
      rightmostColumn(b);
      break;
    case CmdToggleHex:
      toggleHex(b);
      break;
    case CmdToggleStrip:
      toggleStrip(b);
      break;
    case CmdToggleTabs:
      toggleTabs(b);
      break;
    case CmdToggleUtf8:
      toggleUtf8View(b);
      break;
    default:
      return false;
  }
  return true;
}
