// The viewer's screen frame: the status line on row 1, the key bar on the
// last row, the help box, the error line and the fatal " Error " box, and
// the usage text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"

class FileBrowser;

constexpr std::string_view productBanner = "Lumvex 1.5  file viewer";
constexpr std::string_view productPurpose =
    "External file viewer for use with Korvane";

// The three lines of the usage text, each ending in a line feed, in code
// page 437.
std::string usageText();

// Attribute sets for writeCoded, chosen once at start (monochrome when the
// screen started in mode 7): the key bar's (labels, key names) and the help
// lines' (normal, first, second and third highlight).
HighlightSet keyBarHighlights();
HighlightSet helpHighlights();

// The 80 characters of the status line for the browser's position, with
// "UTF-8" at column 36 while the text shows the UTF-8 view. A file name
// longer than 12 characters shows its first 11 and "»". A name that holds
// UTF-8 characters is left blank here: statusNameCells gives it.
std::string statusLineText(const FileBrowser& b, std::string_view fileName);
// The name part of fileName upper-cased as the status line shows it, in
// cells: UTF-8 characters upper-cased by Unicode rules, every other byte
// by the ASCII rule and shown as its code page glyph; at most 12 columns.
std::vector<Cell> statusNameCells(std::string_view fileName, uint8_t attribute);
// The key bar with its switch bytes.
std::string keyBarText();

// Rows 1 and H: the status line (with "Working..." while the browser is
// busy) and the key bar. Only the first 80 columns are written.
void drawStatusLine(const FileBrowser& b, std::string_view fileName);
void drawKeyBar();
// Row 1 blanked in the status attribute, over the whole width.
void clearStatusRow();

// " " + message + "; press any key..." on row 1, the cursor right after
// it; waits for a key and discards it.
void showErrorLine(std::string_view message);
// The help box, centred on the screen's rows; its last line names the
// text view (utf8View) and the key that switches it. Waits for a key.
void showViewerHelp(bool utf8View);
// That last line, with its switch bytes.
std::string textViewHelpLine(bool utf8View);
// The " Error " box with message; waits for a key. The caller then ends.
void fatalErrorBox(std::string_view message);
