#include "file_viewer/blocks.h"

#include <algorithm>
#include <cerrno>

#include "file_viewer/navigation.h"
#include "file_viewer/file_browser.h"
#include "console/screen.h"

void setBlockMark(FileBrowser& b, bool begin) {
  if (begin) {
    b.blockBegin = {b.topPos, b.topLine};
  } else {
    b.resetCursor();
    b.nextLine();
    b.blockEnd = {b.curPos, b.topLine + 1};
  }
  b.blockShown = true;
  b.drawContents();
}

void toggleBlock(FileBrowser& b) {
  b.blockShown = !b.blockShown;
  b.drawContents();
}

void gotoBlockMark(FileBrowser& b, bool begin) {
  const PositionMark& mark = begin ? b.blockBegin : b.blockEnd;
  if (mark.line != 0) gotoMark(b, mark.offset, mark.line);
}

void setMarker(FileBrowser& b, int n) {
  if (n < 0 || n > 9) return;
  PositionMark& marker = b.markers[n];
  if (marker.offset == b.topPos)
    marker.offset = -1;
  else if (b.topPos < b.lastPos)
    marker = {b.topPos, b.topLine};
  b.drawContents();
}

void gotoMarker(FileBrowser& b, int n) {
  if (n < 0 || n > 9 || b.markers[n].offset < 0) return;
  gotoMark(b, b.markers[n].offset, b.markers[n].line);
}

DevicePrinterPort::~DevicePrinterPort() = default;

void writeBlock(FileBrowser& b, bool toPrinter) {
  DevicePrinterPort port;
  writeBlock(b, toPrinter, port);
}

void writeBlock(FileBrowser& b, bool toPrinter, PrinterPort& port) {
  if (!b.blockShown || b.blockEnd.offset <= b.blockBegin.offset) return;

  // In the key bar's label colour, which is the same on every screen.
  writeAt(" Printing..." + std::string(68, ' '), screenRows(), 1, 0x70);
  updateScreen();

  // Whatever happens below, a page read failure included, the port is
  // closed again (the command's process reaped) on the way out.
  struct Closer {
    PrinterPort& port;
    bool open = false;
    ~Closer() {
      if (open) port.close();
    }
  } closer{port};

  int lastResult = port.open(b.printerNumber);
  if (lastResult != 0) {
    b.reportError(lastResult + codeInformBase, "Unable to open file");
    return;
  }
  closer.open = true;
  if (port.isConsole()) {
    b.reportError(codeWriteToScreen, "Cannot write file to screen");
    return;
  }

  uint8_t buffer[printChunk];
  for (int64_t p = b.blockBegin.offset; p < b.blockEnd.offset;) {
    const int64_t n = std::min<int64_t>(b.blockEnd.offset - p,
                                        static_cast<int64_t>(printChunk));
    const std::size_t got = b.copyRange(p, p + n, buffer, printChunk);
    lastResult = port.write(buffer, got);
    if (lastResult != 0) {
      b.reportError(lastResult + codeInformBase, "Error writing to file");
      break;
    }
    // A block that reaches past the end of a file that has shrunk ends
    // where the file does.
    if (got < static_cast<std::size_t>(n)) break;
    p += n;
    // Esc stops a long print; a key typed ahead waits for the command loop.
    if (p < b.blockEnd.offset && keyWaiting()) {
      const KeyEvent key = readKeyEvent();
      if (key.ch != Key::Esc || key.scan != 0) {
        unreadKey(key);
      } else {
        // What went out stays there; no form feed follows a cut block.
        closer.open = false;
        port.close();
        b.reportError(codePrintStopped, "Printing stopped");
        return;
      }
    }
  }

  static const uint8_t formFeed = 12;
  if (port.formFeedInStream()) {
    if (lastResult == 0) port.write(&formFeed, 1);
    closer.open = false;
    const int closed = port.close();
    if (closed != 0 && lastResult == 0 && !toPrinter)
      b.reportError(closed + codeInformBase, "Error closing file");
    return;
  }
  closer.open = false;
  const int closed = port.close();
  if (closed != 0 && lastResult == 0 && !toPrinter) {
    b.reportError(closed + codeInformBase, "Error closing file");
    return;
  }
  // The form feed goes out on its own, after the block; if that fails too
  // there is nothing more to tell.
  if (port.open(b.printerNumber) == 0) {
    port.write(&formFeed, 1);
    port.close();
  }
}
