// The in-memory console for tests: a grid of a chosen size, keys from a
// script, every shown frame and every tone kept for inspection.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "console/backend.h"
#include "console/keys.h"

// Thrown by readKey when the script has no more keys, so that a test whose
// program waits for more input fails instead of hanging.
struct KeyScriptExhausted : std::runtime_error {
  KeyScriptExhausted() : std::runtime_error("key script exhausted") {}
};

class MemoryBackend : public ConsoleBackend {
 public:
  MemoryBackend(int rows = 25, int columns = 80,
                ColourSupport colours = ColourSupport::colour)
      : rows_(rows), columns_(columns), colours_(colours) {}

  int rows() const override { return rows_; }
  int columns() const override { return columns_; }
  ColourSupport colourSupport() const override { return colours_; }
  void show(const Cell* grid, int rows, int columns, int cursorRow,
            int cursorColumn, bool cursorVisible) override;
  bool keyWaiting() override { return !keys.empty(); }
  KeyEvent readKey() override;
  void tone(int frequency, int milliseconds) override {
    tones.emplace_back(frequency, milliseconds);
  }
  void suspend() override { ++suspendCount; }
  void resume() override { ++resumeCount; }

  // Script helpers: an ordinary key, an extended key by scan code, a text.
  void pushChar(uint8_t ch) { keys.push_back({ch, 0}); }
  void pushScan(uint8_t scan) { keys.push_back({0, scan}); }
  void pushText(std::string_view text) {
    for (unsigned char c : text) pushChar(c);
  }
  // The terminal takes a new size: the key that says so comes next.
  void resizeTo(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    keys.push_back(resizeKey);
  }

  // What row r (from 1) of the last frame shows, as UTF-8: glyphs and
  // characters, each wide character once.
  std::string shownRow(int row) const;

  std::deque<KeyEvent> keys;
  std::vector<std::pair<int, int>> tones;
  std::vector<Cell> shown;  // the last frame handed to show()
  int showCount = 0;
  int cursorRow = 0, cursorColumn = 0;
  bool cursorVisible = false;
  int suspendCount = 0, resumeCount = 0;

 private:
  int rows_, columns_;
  ColourSupport colours_;
};
