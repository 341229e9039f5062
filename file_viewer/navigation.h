// Moving the view of a FileBrowser: lines, windows, start and end of the
// file, sideways, and the hex, strip and tab switches. Line numbers are
// counted as the view moves, never stored per line.
#pragma once

#include <cstdint>

#include "file_viewer/file_browser.h"

// Sideways steps of the half-screen and full-screen commands.
constexpr int halfScreenStep = 40;
constexpr int fullScreenStep = 80;

// Counts the lines of the file into totalLines (hex mode: its rows). A key
// pressed meanwhile is read and discarded and stops the count: the result
// is then false, curPos is the line start the count reached and topLine its
// number. Counting starts from the top of the file.
bool countLines(FileBrowser& b);
void gotoEnd(FileBrowser& b);
void gotoTop(FileBrowser& b);
// Makes pos (a line start numbered line) the top line and redraws.
void gotoMark(FileBrowser& b, int64_t pos, int64_t line);
void pageUp(FileBrowser& b);
void pageDown(FileBrowser& b);
void lineUp(FileBrowser& b);
void lineDown(FileBrowser& b);
void scrollLeft(FileBrowser& b, int n);
void scrollRight(FileBrowser& b, int n);
void rightmostColumn(FileBrowser& b);
void toggleHex(FileBrowser& b);
void toggleStrip(FileBrowser& b);
void toggleTabs(FileBrowser& b);
// Switches the text view between code page 437 and UTF-8 (utf8View).
void toggleUtf8View(FileBrowser& b);
// Makes the line that holds offset p the top line, counting its number from
// the current top line. A failed page read only abandons this step.
void resyncTo(FileBrowser& b, int64_t p);

// Carries out one of the movement and view commands (CmdHome, CmdEnd,
// CmdLineUp, ..., CmdToggleHex, CmdToggleTabs, CmdToggleStrip, CmdToggleUtf8,
// CmdLeftmostColumn, CmdRightmostColumn). Returns false for any other code.
bool runNavigationCommand(FileBrowser& b, int command);
