// A report console for tests: keeps what was written, with <B> and </B>
// around high intensity, <CLR> for the cleared prompt row and \n for line
// ends, and hands out keys from a script.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>

#include "text_finder/report.h"

struct RecordingConsole : LineConsole {
  std::string out;
  std::deque<uint8_t> keys;  // keys the user has typed ahead
  int keysRead = 0;

  void writeText(std::string_view text) override { out += text; }
  void writeRaw(std::string_view bytes) override { out += bytes; }
  void endLine() override { out += '\n'; }
  void highIntensity(bool on) override { out += on ? "<B>" : "</B>"; }
  void clearPromptRow() override { out += "<CLR>"; }
  bool keyWaiting() override { return !keys.empty(); }
  uint8_t readKeyCode() override {
    if (keys.empty())
      throw std::runtime_error("the report waits for a key nobody types");
    ++keysRead;
    uint8_t key = keys.front();
    keys.pop_front();
    return key;
  }
  bool takeOutputError() override { return false; }
};
