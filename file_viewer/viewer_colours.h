// Attributes of the browse window's rows. Each has a colour and a
// monochrome value; the monochrome one is taken on the black-and-white and
// monochrome text modes, looked at on every use.
#pragma once

#include <cstdint>

#include "file_viewer/window_kit.h"

struct AttributePair {
  uint8_t colour;
  uint8_t mono;
  uint8_t pick() const { return chooseAttribute(colour, mono); }
};

constexpr AttributePair textRowColours{0x1B, 0x07};
constexpr AttributePair searchHitColours{0x30, 0x70};
constexpr AttributePair blockColours{0x20, 0x70};
constexpr AttributePair markerColours{0x4C, 0x70};
// Row 1: the status line and the error line; "Working..." blinks in it.
constexpr AttributePair statusLineColours{0x70, 0x70};
