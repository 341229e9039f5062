// The report's console in the program: standard output, either a terminal
// (high intensity, pause prompt, keys from the keyboard) or a pipe or file
// (plain bytes, nothing waits for a key).
#pragma once

#include <string>

#include "report.h"

class StreamConsole : public FinderConsole {
 public:
  // terminal: the output is a terminal. keyboard: keys can be read
  // (keyboard.h started).
  StreamConsole(int fd, bool terminal, bool keyboard);
  ~StreamConsole() override;

  void writeText(std::string_view text) override;
  void writeRaw(std::string_view bytes) override;
  void endLine() override;
  void highIntensity(bool on) override;
  void clearPromptRow() override;
  bool keyWaiting() override;
  uint8_t readKeyCode() override;
  bool takeOutputError() override;

  void flush();

 private:
  int fd_;
  bool terminal_;
  bool keyboard_;
  bool outputError_ = false;
  long long lastPoll_ = 0;
  std::string buffer_;
};
