/*
 * Runs the viewer program. runViewer builds the key table in three layers, reads the charset
 * choice and the locale, sizes the FileBrowser's page budget from free memory, installs its
 * callbacks and picks its source. That source is either a spool of the given input descriptor or
 * the named file. browse opens the source, chooses the text view, draws and hands over to
 * processCommands. processCommands reads each command and passes it through dispatchCommand to the
 * navigation, marker, block and search handlers. Errors wait on the browser as a pending code; a
 * loop that ends on one sets CmdAbort, and browse takes it before and after closing the file.
 */
#include "file_viewer/viewer.h"

#include <cstdint>
#include <deque>
#include <limits>
#include <utility>

#include "file_viewer/blocks.h"
#include "console/boxes.h"
#include "file_viewer/navigation.h"
#include "console/screen.h"
#include "file_viewer/search.h"
#include "file_viewer/status.h"
#include "file_viewer/stdin_spool.h"
#include "console/strings.h"
#include "file_viewer/text_view.h"

namespace {

// Keeps the low five bits, so ctrl('Q') is 0x51 & 0x1F = 0x11.
constexpr char ctrl(char letter) { return static_cast<char>(letter & 0x1F); }

// An extended key as a two-byte sequence: NUL, then the scan code.
std::string scanKey(uint8_t scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

// A prefix pair, e.g. twoKeys('Q', ctrl('S')) is 0x11 0x13.
std::string twoKeys(char prefix, char second) {
  return std::string{ctrl(prefix), second};
}

}  // namespace

void addFixedKeys(CommandProcessor& c) {
  struct Binding {
    std::string keys;
    int code;
  };
  const Binding bindings[] = {
      {"\x1b", CmdQuit},
      {scanKey(0), CmdQuit},  // Ctrl-Break
      {scanKey(Scan::Home), CmdHome},
      {twoKeys('Q', ctrl('S')), CmdHome},
      {scanKey(Scan::End), CmdEnd},
      {twoKeys('Q', ctrl('D')), CmdEnd},
      {scanKey(Scan::Left), CmdHalfLeft},
      {std::string(1, ctrl('S')), CmdHalfLeft},
      {scanKey(Scan::Right), CmdHalfRight},
      {std::string(1, ctrl('D')), CmdHalfRight},
      {scanKey(Scan::Up), CmdLineUp},
      {std::string(1, ctrl('E')), CmdLineUp},
      {scanKey(Scan::Down), CmdLineDown},
      {std::string(1, ctrl('X')), CmdLineDown},
      {scanKey(Scan::CtrlLeft), CmdScreenLeft},
      {std::string(1, ctrl('A')), CmdScreenLeft},
      {scanKey(Scan::CtrlRight), CmdScreenRight},
      {std::string(1, ctrl('F')), CmdScreenRight},
      {scanKey(Scan::PgUp), CmdPageUp},
      {std::string(1, ctrl('R')), CmdPageUp},
      {scanKey(Scan::PgDn), CmdPageDown},
      {std::string(1, ctrl('C')), CmdPageDown},
      {scanKey(Scan::CtrlPgUp), CmdTopOfFile},
      {twoKeys('Q', ctrl('R')), CmdTopOfFile},
      {scanKey(Scan::CtrlPgDn), CmdBottomOfFile},
      {twoKeys('Q', ctrl('C')), CmdBottomOfFile},
      {scanKey(Scan::F1), CmdHelp},
      {twoKeys('K', ctrl('B')), CmdBlockBegin},
      {twoKeys('K', ctrl('K')), CmdBlockEnd},
      {twoKeys('B', ctrl('K')), CmdUnusedBlock},
      {twoKeys('K', ctrl('H')), CmdToggleBlock},
      {twoKeys('K', ctrl('W')), CmdWriteBlock},
      {twoKeys('Q', ctrl('B')), CmdGotoBlockBegin},
      {twoKeys('Q', ctrl('K')), CmdGotoBlockEnd},
      {std::string(1, ctrl('Z')), CmdFind},
      {twoKeys('Q', ctrl('F')), CmdFind},
      {std::string(1, ctrl('L')), CmdFindNext},
      {std::string(1, ctrl('H')), CmdToggleHex},
      {twoKeys('Q', ctrl('H')), CmdToggleStrip},
      {twoKeys('K', ctrl('P')), CmdPrintBlock},
      {scanKey(Scan::CtrlHome), CmdLeftmostColumn},
      {scanKey(Scan::CtrlEnd), CmdRightmostColumn},
  };
  for (const Binding& b : bindings) c.addCommand(b.keys, b.code);
  // Only markers 0 to 3 get keys, though dispatchCommand takes 0 to 9.
  for (int n = 0; n < 4; ++n) {
    c.addCommand(twoKeys('K', static_cast<char>('0' + n)), CmdSetMarker0 + n);
    c.addCommand(twoKeys('Q', static_cast<char>('0' + n)), CmdGotoMarker0 + n);
  }
}

void addProgramKeys(CommandProcessor& c) {
  const int functionKeys[10] = {CmdHelp,       CmdToggleStrip, CmdToggleTabs,
                                CmdFind,       CmdPrintBlock,  CmdToggleHex,
                                CmdBlockBegin, CmdBlockEnd,    CmdToggleBlock,
                                CmdQuit};
  // Relies on the scan codes of F1 to F10 being consecutive: F1 gets help and F10 gets quit.
  for (int n = 0; n < 10; ++n)
    c.addScanCommand(static_cast<uint8_t>(Scan::F1 + n), functionKeys[n]);
  c.addScanCommand(Scan::AltX, CmdQuit);
  c.addScanCommand(Scan::AltZ, CmdFindNext);
  c.addScanCommand(Scan::ShiftTab, CmdFindNext);
  c.addScanCommand(Scan::altLetter['U' - 'A'], CmdToggleUtf8);
}

// Each letter is bound only where no command has it yet, so this must run after the other two
// layers for their bindings to win.
void addLessKeys(CommandProcessor& c) {
  const std::pair<char, int> keys[] = {
      {'q', CmdQuit},        {' ', CmdPageDown}, {'b', CmdPageUp},
      {'/', CmdFind},        {'n', CmdFindNext}, {'g', CmdTopOfFile},
      {'G', CmdBottomOfFile}};
  for (const auto& [key, code] : keys) {
    const std::string sequence(1, key);
    if (c.codeOf(sequence) == CmdNone) c.addCommand(sequence, code);
  }
}

// Returns false only for quit. Navigation gets the first try, then the marker ranges, then the
// switch; anything left beeps.
bool dispatchCommand(Viewer& viewer, int command) {
  FileBrowser& b = *viewer.browser;
  if (command == CmdQuit) return false;
  // The end of the file and a search again want the whole input; a key
  // stops the wait for it and is taken, and the command runs on what has
  // arrived. (A new search waits once its text is given.)
  if ((command == CmdEnd || command == CmdBottomOfFile ||
       command == CmdFindNext) &&
      !b.takeAllArrivals())
    readKeyEvent();
  if (runNavigationCommand(b, command)) return true;
  if (command >= CmdSetMarker0 && command <= CmdSetMarker0 + 9) {
    setMarker(b, command - CmdSetMarker0);
    return true;
  }
  if (command >= CmdGotoMarker0 && command <= CmdGotoMarker0 + 9) {
    gotoMarker(b, command - CmdGotoMarker0);
    return true;
  }
  switch (command) {
    case CmdHelp:
      showViewerHelp(b.utf8View);
      break;
    case CmdBlockBegin:
      setBlockMark(b, true);
      break;
    case CmdBlockEnd:
      setBlockMark(b, false);
      break;
    case CmdToggleBlock:
      toggleBlock(b);
      break;
    case CmdGotoBlockBegin:
      gotoBlockMark(b, true);
      break;
    case CmdGotoBlockEnd:
      gotoBlockMark(b, false);
      break;
    case CmdPrintBlock:
      writeBlock(b, true);
      break;
    case CmdWriteBlock:
      writeBlock(b, false);
      break;
    case CmdFind:
      findText(b, true);
      break;
    case CmdFindNext:
      findText(b, false);
      break;
    default:
      errorBeep();
      break;
  }
  return true;
}

void processCommands(Viewer& viewer) {
  FileBrowser& b = *viewer.browser;
  RecoveryPoint recovery(b);
  // Commands typed before an input's first byte: they run once it is
  // there. Quit and help need no bytes and act at once.
  std::deque<int> held;
  // A negative lastPos means no byte of the input has arrived yet.
  bool awaitingBytes = b.lastPos < 0;
  try {
    b.workingState = workingIdle;
    // If the first draw fails, the loop is skipped and no final status line is drawn.
    if (!b.draw()) return;
    hideCursor();
    placeCursor(1, 1);
    for (;;) {
      b.workingState = workingIdle;
      if (b.isOnScreen()) drawStatusLine(b, viewer.viewedFileName);
      b.followArrivals();
      if (awaitingBytes && b.lastPos >= 0) {
        awaitingBytes = false;
        // The text view is chosen from the first bytes, now that there are
        // some.
        const bool utf8 = b.utf8View;
        chooseTextView(b, viewer.charset, viewer.localeUtf8);
        // Redraws only when the choice made from the first bytes changed the view.
        if (b.utf8View != utf8) b.drawContents();
      }
      // The input finished without a byte, so the file is empty and the loop ends as an abort.
      if (awaitingBytes && !b.stillArriving()) {
        b.reportError(codeFileEmpty, "File is empty");
        b.lastCommand = CmdAbort;
        break;
      }
      int command;
      // Held commands replay in typed order before any new key is read. lastCommand is set by hand
      // here, since readCommand is not called for them.
      if (!held.empty() && !awaitingBytes) {
        command = b.lastCommand = held.front();
        held.pop_front();
      } else {
        command = b.readCommand();
      }
      // Quit and help run even before bytes arrive; every other command waits in held.
      if (awaitingBytes && command != CmdQuit && command != CmdHelp) {
        held.push_back(command);
        continue;
      }
      if (!dispatchCommand(viewer, command)) break;
      // An error left pending by a command ends the loop, with CmdAbort telling browse to take it.
      if (b.peekError() != 0) {
        b.lastCommand = CmdAbort;
        break;
      }
    }
  } catch (const PageReadFailure&) {
    b.lastCommand = CmdAbort;
  }
  b.workingState = workingIdle;
  if (b.isOnScreen()) drawStatusLine(b, viewer.viewedFileName);
}

bool browse(Viewer& viewer) {
  FileBrowser& b = *viewer.browser;
  b.openFile(viewer.viewedFileName);
  // An open error skips the session entirely.
  int error = b.takeError();
  if (error == 0) {
    chooseTextView(b, viewer.charset, viewer.localeUtf8);
    b.draw();
    clearStatusRow();
    processCommands(viewer);
    // The error is taken here only after an abort; otherwise any error raised by closing the file
    // is taken next.
    if (b.lastCommand == CmdAbort) error = b.takeError();
    b.closeFile();
    if (error == 0) error = b.takeError();
  }
  clearStatusRow();
  return error == 0;
}

int runViewer(const std::vector<std::string>& args, int inputFd) {
  Viewer viewer;
  addFixedKeys(viewer.commands);
  addProgramKeys(viewer.commands);
  addLessKeys(viewer.commands);
  // An unknown KV_CHARSET has been refused before the console started.
  charsetChoiceFromEnvironment(viewer.charset);
  viewer.localeUtf8 = localeIsUtf8();

  const int w = screenColumns(), h = screenRows();
  // Memory kept back for screen work, e.g. 6 * 80 * 24 = 11520 bytes on 80 by 25. The budget is
  // the rest of the largest free block, or 0 if that is smaller, capped at the int64_t maximum.
  const std::size_t reserve = static_cast<std::size_t>(6) * w * (h - 1);
  const std::size_t free = largestFreeBlock();
  const std::size_t budget = free > reserve ? free - reserve : 0;
  viewer.browser = std::make_unique<FileBrowser>(
      1, 2, w, h - 1, viewer.commands,
      static_cast<int64_t>(std::min<std::size_t>(
          budget,
          static_cast<std::size_t>(std::numeric_limits<int64_t>::max()))));
  FileBrowser& b = *viewer.browser;
  // Returns 0 even after this failure, as it does on every path.
  if (b.initStatus != 0) {
    fatalErrorBox("Not enough memory to run LVX");
    return 0;
  }

  b.drawStatusLine = [&viewer] {
    if (viewer.browser->isOnScreen())
      drawStatusLine(*viewer.browser, viewer.viewedFileName);
  };
  // After the prompt is accepted, the search waits for the whole input like find-next does; a
  // waiting key cuts the wait short and is taken.
  b.promptForSearch = [&b](int help, std::string_view prompt, int maxLength,
                           std::string& text, bool utf8) {
    if (!promptForSearch(help, prompt, maxLength, text, utf8)) return false;
    if (!b.takeAllArrivals()) readKeyEvent();
    return true;
  };
  b.errorHook = [](int, std::string_view message) { showErrorLine(message); };

  // Lets a source stop waiting for input as soon as a key is pending.
  const auto keyStops = [] { return keyWaiting(); };
  // A valid descriptor means the input is spooled and shown under stdinName; otherwise the first
  // argument names the file.
  if (inputFd >= 0) {
    viewer.viewedFileName = stdinName;
    b.source = std::make_unique<SpoolFile>(inputFd, keyStops);
  } else {
    viewer.viewedFileName = args.empty() ? std::string() : args.front();
    if (!fileExists(viewer.viewedFileName)) {
      fatalErrorBox("File not found");
      return 0;
    }
    b.source = sourceForFile(viewer.viewedFileName, keyStops);
  }

  // After a failed session the whole screen is filled with attribute 0x07.
  if (!browse(viewer)) fillArea(1, 1, screenColumns(), screenRows(), 0x07);
  if (b.isOnScreen()) b.erase();
  return 0;
}
