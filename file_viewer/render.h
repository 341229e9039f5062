// Turning the bytes under the browser's cursor into window rows: text rows
// with tab stops and sideways scrolling, hex rows in a narrow or a wide
// layout, one attribute per row chosen by where the row starts, and marker
// digits. FileBrowser::drawContents and FileBrowser::drawLine are defined in
// render.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_viewer/file_browser.h"

// Row length of the hex layouts.
constexpr int narrowHexWidth = 40;
constexpr int wideHexWidth = 75;

// Hex digits of the offset column: 5 in the narrow layout; 6 in the wide
// one, or as many as the file's last offset needs, so that no offset is
// ever shown cut. Each digit beyond 6 moves the rest of the row one column
// right (a file of 16 TiB still fits in 80 columns).
int hexOffsetDigits(const FileBrowser& browser);
// The length of a hex row in the layout the browser uses now.
int hexRowLength(const FileBrowser& browser);

// The attribute of a row starting at offset rowStart: search hit, block or
// ordinary text.
uint8_t rowAttribute(const FileBrowser& browser, int64_t rowStart);
// The highest marker number whose offset is pos, or -1.
int markerAt(const FileBrowser& browser, int64_t pos);

// Build the viewWidth characters of the row that starts at the cursor and
// leave the cursor where the row ends (text: on the CR or the first byte not
// placed; hex: after the row's bytes).
std::string buildTextRow(FileBrowser& browser);
std::string buildHexRow(FileBrowser& browser);
// The text row of the UTF-8 view as cells in the attribute given: each
// valid UTF-8 sequence one character (wide ones two cells, zero-width ones
// joined to the character before), every other byte its code page glyph.
// Columns are counted as viewColumns counts them; the cursor is left as
// buildTextRow leaves it.
std::vector<Cell> buildUtf8TextRow(FileBrowser& browser, uint8_t attribute);
