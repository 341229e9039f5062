// The in-memory console for tests of whole screens: keeps every distinct
// screen the program showed while it waited for a key.
#pragma once

#include <functional>
#include <vector>

#include "console/memory_backend.h"

class RecordingBackend : public MemoryBackend {
 public:
  using MemoryBackend::MemoryBackend;
  KeyEvent readKey() override {
    if (screens.empty() || screens.back() != shown) screens.push_back(shown);
    if (beforeKey) beforeKey(keysRead);
    ++keysRead;
    return MemoryBackend::readKey();
  }
  // Off: a scripted key arrives only when the program waits for one, as if
  // typed at that moment, so it cannot interrupt a search or a count.
  bool keyWaiting() override {
    return typeAhead && MemoryBackend::keyWaiting();
  }
  bool typeAhead = false;
  std::vector<std::vector<Cell>> screens;
  // Called before each key is handed out, with the number of keys so far.
  std::function<void(int)> beforeKey;
  int keysRead = 0;
};
