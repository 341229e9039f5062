// The settings file: where it lives, reading and writing it.
#pragma once

#include <string>
#include <string_view>

#include "archive_viewer/aky_state.h"

// The settings file beside the program when that directory is writable,
// else in the user's configuration directory.
std::string settingsPathFor(std::string_view homeDir,
                            std::string_view programName);

void applyDefaultSettings(AkyState& state);
bool loadSettings(AkyState& state);
// Loads the settings into state.settings, or the defaults when they cannot
// be read; sets and returns state.settingsValid.
bool reloadSettings(AkyState& state);
bool saveSettings(const AkyState& state);
