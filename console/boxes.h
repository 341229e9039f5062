// Pop-up boxes that save and restore the cells beneath them, and the two
// short sounds.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "console/backend.h"

// The cells under an open box; empty when the box could not be opened.
using BoxSave = std::optional<std::vector<Cell>>;

bool openBox(BoxSave& save, int left, int top, int right, int bottom,
             std::string_view title, uint8_t bodyAttribute,
             uint8_t frameAttribute, bool framed, bool shadowed);
void closeBox(BoxSave& save, int left, int top, int right, int bottom,
              bool shadowed);
void fillArea(int left, int top, int right, int bottom, uint8_t attribute);
void shadeCell(int row, int column);
void warningTone();
void errorBeep();
