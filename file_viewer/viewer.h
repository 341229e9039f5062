// The viewer program: its key table, the command loop that hands each
// command to navigation, search or blocks, and the run from start to end.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "file_viewer/file_browser.h"
#include "file_viewer/text_view.h"
#include "file_viewer/window_kit.h"

// The run-wide state of one viewer run.
struct Viewer {
  std::string viewedFileName;
  CommandProcessor commands;
  std::unique_ptr<FileBrowser> browser;
  // KV_CHARSET, and whether the user's locale is UTF-8: together they pick
  // the text view each file opens in.
  CharsetChoice charset = CharsetChoice::automatic;
  bool localeUtf8 = false;
};

// The fixed key table (WordStar keys and the keys with a scan code), then
// the 13 bindings the program adds on top: F1 to F10, Alt-X, Alt-Z and
// Shift-Tab, and Alt-U for the text view.
void addFixedKeys(CommandProcessor& commands);
void addProgramKeys(CommandProcessor& commands);
// The keys a user of less tries first, each only where the table has no
// binding for it: q quits, Space and b page, / finds, n finds again, g and
// G go to the start and the end.
void addLessKeys(CommandProcessor& commands);

// Runs one command. Returns false for CmdQuit; codes without a command
// sound errorBeep.
bool dispatchCommand(Viewer& viewer, int command);

// Draws the window and runs commands until CmdQuit, a recorded error
// (lastCommand becomes CmdAbort) or a failed page read (likewise).
void processCommands(Viewer& viewer);

// Opens the named file and browses it; true when no error ended it.
bool browse(Viewer& viewer);

// The whole run on an initialised console, from the arguments after the
// program name. With inputFd (taken over) the viewer shows what arrives
// there, named "(stdin)", instead of the file the arguments name.
// Returns the exit code.
int runViewer(const std::vector<std::string>& args, int inputFd = -1);
