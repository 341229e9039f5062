// The printer port LPTn: the path in the environment variable LPTn when it
// is set ("|command" there pipes into that command), else the parallel
// port's device /dev/lp(n-1).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct PrinterTarget {
  bool isCommand = false;
  bool fromEnvironment = false;
  std::string path;  // the file or device, or the command line
};
PrinterTarget printerTarget(int printerNumber);

// An open printer: a device or file opened for appending (created when
// LPTn names it), or a command started through the shell with its standard
// input on a pipe and its output discarded, so that it cannot draw over the
// screen. Each operation returns 0 or a system error code; closing a
// command waits for it and gives EIO when it did not end with 0.
class PrinterDevice {
 public:
  PrinterDevice() = default;
  ~PrinterDevice();
  PrinterDevice(const PrinterDevice&) = delete;
  PrinterDevice& operator=(const PrinterDevice&) = delete;

  int open(int printerNumber);
  int write(const uint8_t* data, std::size_t count);
  int close();
  // True when the opened target is a terminal.
  bool isConsole() const { return console_; }
  // True while a command reads what is written.
  bool runsCommand() const { return child_ > 0; }

 private:
  int fd_ = -1;
  pid_t child_ = -1;
  bool console_ = false;
};
