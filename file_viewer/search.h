// The viewer's search command: the " Find text " prompt, and a forward
// scan of the file (file_search.h) that makes the line holding the next
// occurrence the top line.
#pragma once

#include <string>
#include <string_view>

class FileBrowser;

constexpr int maxSearchLength = 30;
constexpr int searchHelpNumber = 39010;
constexpr int codeSearchNotFound = 27100;

// The " Find text " box: edits text (at most maxLength characters) in a
// one-line field and returns true when Enter accepted it, false on Esc.
// Installed as FileBrowser::promptForSearch; the prompt text is not shown,
// the box title says what is asked.
// With utf8 (the UTF-8 view) the text is UTF-8 and edited as characters.
bool promptForSearch(int helpNumber, std::string_view prompt, int maxLength,
                     std::string& text, bool utf8 = false);

// CmdFind (prompt true: ask for the text first) and CmdFindNext. Scans
// forward from the second window line for searchString, without regard to
// case; a hit makes its line the top line, numbered and drawn in the hit
// colour, with the view moved sideways to show it. Not found: the view
// stays and "Search string not found" is reported. A key pressed during the
// scan is discarded and ends the search without a word. In the UTF-8 view
// (FileBrowser::utf8View) the text is UTF-8 and matched by the units above.
void findText(FileBrowser& b, bool prompt);
