#include "console/memory_backend.h"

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
