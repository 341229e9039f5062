// What aky draws in which colour: each is an entry of the console's palette,
// looked up on every use, since the palette follows the video mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/screen.h"

struct PaletteColour {
  std::size_t entry;
  uint8_t pick() const { return colourPalette()[entry]; }
};

// Boxes: the list, the choice box, the status box and the setup screen.
constexpr PaletteColour boxColours{14};
constexpr PaletteColour frameColours{5};
// The help screens, drawn as panels.
constexpr PaletteColour panelColours{21};
constexpr PaletteColour panelFrameColours{19};

constexpr PaletteColour textColours{7};
// A label: the list's entry count and kind, the setup screen's headings.
constexpr PaletteColour labelColours{5};

// The rows of the list by what they hold, and the highlighted row.
constexpr PaletteColour highlightColours{16};
constexpr PaletteColour taggedRowColours{9};
constexpr PaletteColour subdirectoryRowColours{5};
constexpr PaletteColour innerArchiveRowColours{14};
// An archive inside the inner archive, which cannot be opened.
constexpr PaletteColour deepArchiveRowColours{5};
constexpr PaletteColour plainRowColours{7};

// The first letter of each choice, plain and highlighted.
constexpr PaletteColour hotLetterColours{15};
constexpr PaletteColour highlightedHotLetterColours{17};

// An input field, and its text before the first key replaces it.
constexpr PaletteColour fieldColours{2};
constexpr PaletteColour freshFieldColours{0};
