// The viewer's screen frame: the status line on row 1, the key bar on the
// last row, the help box, the error line and the fatal " Error " box, and
// the usage text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// The 80 characters of the status line for the browser's position. A file
// name longer than 12 characters shows its first 11 and "»".
std::string statusLineText(const FileBrowser& b, std::string_view fileName);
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
// The help box, centred on the screen's rows; waits for a key.
void showViewerHelp();
// The " Error " box with message; waits for a key. The caller then ends.
void fatalErrorBox(std::string_view message);
