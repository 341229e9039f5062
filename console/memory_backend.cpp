/*
 * Keeps the last frame, cursor and show count a console hands over, and serves the scripted keys
 * in order, so tests can read back what a program drew.
 */
#include "console/memory_backend.h"

#include "console/screen.h"

void MemoryBackend::show(const Cell* grid, int rows, int columns, int cursorRow,
                         int cursorColumn, bool visible) {
  shown.assign(grid, grid + rows * columns);
  this->cursorRow = cursorRow;
  this->cursorColumn = cursorColumn;
  cursorVisible = visible;
  ++showCount;
}

KeyEvent MemoryBackend::readKey() {
  if (keys.empty()) throw KeyScriptExhausted();
  KeyEvent key = keys.front();
  keys.pop_front();
  return key;
}

std::string MemoryBackend::shownRow(int row) const {
  std::string out;
  // Rows count from 1; a row beyond the kept frame gives a shorter or empty string.
  const std::size_t start = static_cast<std::size_t>(row - 1) * columns_;
  for (std::size_t i = start; i < start + columns_ && i < shown.size(); ++i)
    out += cellText(shown[i]);
  return out;
}
