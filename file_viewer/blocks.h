// Blocks of whole lines, the ten position markers and printing the block.
// Every mark is taken from the window's top line; a mark keeps its line
// number, so jumping back needs no counting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include "console/printer.h"

class FileBrowser;

constexpr int codeWriteToScreen = 17101;
// Added to a system error code for the errors of printing, which only
// inform: browsing goes on.
constexpr int codeInformBase = 10000;
// Esc pressed while a block is printed (the system's "operation
// cancelled" code, informing like the others).
constexpr int codePrintStopped = codeInformBase + 125;
// Bytes handed to the printer in one write.
constexpr std::size_t printChunk = 1024;

// Block begin (begin true) on the top line, or block end after it (the top
// line is then the block's last line). Either shows the block.
void setBlockMark(FileBrowser& b, bool begin);
void toggleBlock(FileBrowser& b);
// Makes the block begin, or the line after the block, the top line; does
// nothing while that mark was never set.
void gotoBlockMark(FileBrowser& b, bool begin);
// Sets marker n on the top line, or clears it when it is there already.
void setMarker(FileBrowser& b, int n);
void gotoMarker(FileBrowser& b, int n);

// Where printed bytes go. The program prints to the device LPTn; tests
// hand in a port that records what it is given.
class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  // Each returns 0 or a system error code.
  virtual int open(int printerNumber) = 0;
  virtual int write(const uint8_t* data, std::size_t count) = 0;
  virtual int close() = 0;
  // True when the opened target is the terminal.
  virtual bool isConsole() const = 0;
  // True when the closing form feed must go into the same stream (a
  // command that would otherwise run a second time just for it).
  virtual bool formFeedInStream() const { return false; }
};

// The real printer, the toolkit's device LPTn (console/printer.h).
class DevicePrinterPort : public PrinterPort {
 public:
  ~DevicePrinterPort() override;
  int open(int printerNumber) override { return device_.open(printerNumber); }
  int write(const uint8_t* data, std::size_t count) override {
    return device_.write(data, count);
  }
  int close() override { return device_.close(); }
  bool isConsole() const override { return device_.isConsole(); }
  bool formFeedInStream() const override { return device_.runsCommand(); }

 private:
  PrinterDevice device_;
};

// CmdPrintBlock (toPrinter true) and CmdWriteBlock: sends the shown block's
// bytes (masked as displayed, so stripping clears bit 7) to the printer in
// writes of at most printChunk bytes and ends with a form feed. Esc between
// two writes stops it (no form feed then). Failures are reported on the
// error line; nothing is lost silently.
void writeBlock(FileBrowser& b, bool toPrinter, PrinterPort& port);
void writeBlock(FileBrowser& b, bool toPrinter);
