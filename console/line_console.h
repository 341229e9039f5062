// The line-oriented console: a report written as scrolling text to
// standard output, which is a terminal (high intensity, a pause prompt,
// keys from the keyboard read raw) or a pipe or file (plain bytes, nothing
// waits for a key). The full-screen console is screen.h; both read keys
// with the same decoder and raw mode (terminal_mode.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What a line-oriented report writes to and reads its keys from: the
// stream below in a program, a recording in tests.
class LineConsole {
 public:
  virtual ~LineConsole() = default;
  // The program's own texts, in code page 437.
  virtual void writeText(std::string_view text) = 0;
  // Bytes taken from outside: file lines, paths, the search text.
  virtual void writeRaw(std::string_view bytes) = 0;
  virtual void endLine() = 0;
  virtual void highIntensity(bool on) = 0;
  // Back to column 1 over a row of blanks, so the next output replaces the
  // pause prompt.
  virtual void clearPromptRow() = 0;
  virtual bool keyWaiting() = 0;
  virtual uint8_t readKeyCode() = 0;
  // True (once) when writing failed since the last call.
  virtual bool takeOutputError() = 0;
  // The terminal's width in columns and its height in rows, as they are
  // now (after a resize, the new ones), and the rows the line ended last
  // took on it, wrapped rows included; 0 for each when the output is no
  // terminal (or a recording), which has no rows to count.
  virtual int screenWidth() { return 0; }
  virtual int screenHeight() { return 0; }
  virtual int rowsOfLastLine() { return 0; }
};

class StreamConsole : public LineConsole {
 public:
  // terminal: the output is a terminal. keyboard: keys can be read
  // (startKeyboard succeeded).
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
  int screenWidth() override;
  int screenHeight() override;
  int rowsOfLastLine() override { return lastLineRows_; }

  void flush();
  // The errno of the first write that failed in the whole run; 0 when
  // every write succeeded. Unlike takeOutputError it is never cleared.
  int writeError() const { return writeError_; }

 private:
  int fd_;
  bool terminal_;
  bool keyboard_;
  bool outputError_ = false;
  int writeError_ = 0;
  long long lastPoll_ = 0;
  std::string buffer_;
  // Where the terminal's cursor is: the column on the current row (width_
  // when a character went into the last column and the next one wraps)
  // and the rows the current line has wrapped onto so far.
  void advance(int cells);
  void advanceTab();
  // Reads the terminal's size again when it has changed since.
  void updateSize();
  int width_ = 80;
  int height_ = 24;
  int column_ = 0;
  int wrappedRows_ = 0;
  int lastLineRows_ = 0;
};

// The keyboard of the line console: the controlling terminal read raw (no
// echo, no line editing, Ctrl+C as the key code 3), put back in its normal
// mode on every way out, signals included. Process-wide, like the terminal
// itself.

// Catches SIGINT (a cancel request, seen through interruptRequested; a
// second one ends the program) and restores the terminal before the
// signals that end the program.
void installLineSignalHandlers();
bool interruptRequested();

// Opens the terminal (standard input when it is one, else /dev/tty) in raw
// mode. False when there is none.
bool startKeyboard();
// Puts the terminal back as it was; safe to call more than once.
void restoreKeyboard();
