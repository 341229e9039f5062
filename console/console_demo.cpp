// A small program that exercises the whole terminal path: a coloured
// background, a framed, shadowed, titled box with coded text, and the key
// code of every key pressed until Esc.
#include <cstdio>
#include <string>

#include "console/backend.h"
#include "console/boxes.h"
#include "console/screen.h"
#include "console/strings.h"

int main() {
  std::string error;
  auto backend = makeTerminalBackend(&error);
  if (!backend) {
    std::fprintf(stderr, "console_demo: %s\n", error.c_str());
    return 255;
  }
  initConsole(*backend);
  hideCursor();
  for (int row = 1; row <= screenRows(); ++row)
    writeAt(repeatChar('\xB1', screenColumns()), row, 1, 0x17);
  writeAt(" Console demo ", 1, 1, 0x70);

  // The box: columns 20-60, rows 5-12, white on blue body, yellow frame.
  const int left = 20, top = 5, right = 60, bottom = 12;
  BoxSave save;
  openBox(save, left, top, right, bottom, " Key codes ", 0x1F, 0x1E, true,
          true);
  writeCoded(
      "Press a key; \x01"
      "Esc"
      "\x01"
      " ends.",
      top + 2, left + 3);
  writeAt("Key code:", top + 4, left + 3, 0x1F);

  KeyCode last = 0;
  int count = 0;
  do {
    last = readKeyCode();
    ++count;
    writeAt(padLeft(numberText(last), 3), top + 4, left + 13, 0x1E);
    writeAt("Keys:" + padLeft(numberText(count), 4), top + 5, left + 3, 0x1F);
  } while (last != 27);

  closeBox(save, left, top, right, bottom, true);
  shutdownConsole();
  std::printf("console_demo: last key %d after %d keys\n", last, count);
  return 0;
}
