#include "archive_viewer/aky_state.h"

// Placeholder until the list screen exists: the level loop ends at once.
void showEntryList(AkyState& state) { state.quitRequested = true; }
