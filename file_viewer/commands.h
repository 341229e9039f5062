// The viewer's command codes: what the key table maps key sequences to and
// what the command loop dispatches on.
#pragma once

// A key or key sequence that the table does not hold reads as CmdNone; the
// command loop has no handler for it.
constexpr int CmdNone = 0;
// Enter in the one-line editor.
constexpr int CmdAccept = 1;

constexpr int CmdQuit = 4;
constexpr int CmdAbort = 5;
constexpr int CmdHome = 8;
constexpr int CmdEnd = 9;
constexpr int CmdHalfLeft = 10;
constexpr int CmdHalfRight = 11;
constexpr int CmdLineUp = 12;
constexpr int CmdLineDown = 13;
constexpr int CmdScreenLeft = 16;
constexpr int CmdScreenRight = 17;
constexpr int CmdPageUp = 18;
constexpr int CmdPageDown = 19;
constexpr int CmdTopOfFile = 22;
constexpr int CmdBottomOfFile = 23;
constexpr int CmdHelp = 31;
constexpr int CmdSetMarker0 = 60;   // .. 69
constexpr int CmdGotoMarker0 = 70;  // .. 79
constexpr int CmdBlockBegin = 81;
constexpr int CmdBlockEnd = 82;
constexpr int CmdUnusedBlock = 83;  // Ctrl-B Ctrl-K: bound, but does nothing
constexpr int CmdToggleBlock = 84;
constexpr int CmdWriteBlock = 86;
constexpr int CmdGotoBlockBegin = 98;
constexpr int CmdGotoBlockEnd = 99;
constexpr int CmdFind = 103;
constexpr int CmdFindNext = 105;
constexpr int CmdToggleHex = 106;
constexpr int CmdToggleTabs = 107;
// Alt-U: the text view between code page 437 and UTF-8.
constexpr int CmdToggleUtf8 = 108;
constexpr int CmdToggleStrip = 111;
constexpr int CmdPrintBlock = 118;
constexpr int CmdLeftmostColumn = 200;
constexpr int CmdRightmostColumn = 201;
