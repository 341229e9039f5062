// Pop-up boxes that save and restore the cells beneath them, and the two
// short sounds.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "console/backend.h"

// The cells under an open box; empty when the box could not be opened.
using BoxSave = std::optional<std::vector<Cell>>;

// How a box title's bytes read: each byte its code page glyph, or (for a
// title that names something by its UTF-8 name) valid UTF-8 sequences as
// characters by their columns, as writeUtf8 shows them.
enum class TitleText { codePage, utf8 };

// The title's columns as openBox lays it out.
int titleColumns(std::string_view title, TitleText coding);

bool openBox(BoxSave& save, int left, int top, int right, int bottom,
             std::string_view title, uint8_t bodyAttribute,
             uint8_t frameAttribute, bool framed, bool shadowed,
             TitleText titleText = TitleText::codePage);
void closeBox(BoxSave& save, int left, int top, int right, int bottom,
              bool shadowed);
void fillArea(int left, int top, int right, int bottom, uint8_t attribute);
void shadeCell(int row, int column);
void warningTone();
void errorBeep();
