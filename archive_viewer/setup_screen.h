// The setup screen and its one-line field editor.
#pragma once

#include <string>
#include <string_view>

#include "archive_viewer/aky_state.h"

struct FieldEdit {
  std::string text;
  KeyCode key = 0;  // the key that ended the field
  bool cancelled = false;
};

// Edits text in a field of width cells at row and column until a key ends
// the field.
FieldEdit editField(AkyState& state, int row, int column, int width,
                    std::string_view text);

void setupScreen(AkyState& state);
void showSetupHelp();

// Runs the setup screen and reads the settings again; false when they still
// cannot be read.
bool setupAndReload(AkyState& state);
