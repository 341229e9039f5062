// lvx: shows one file as text or as a hex dump, never changing it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/boxes.h"
#include "console/cp437.h"
#include "console/screen.h"
#include "console/strings.h"
#include "file_viewer/status.h"
#include "file_viewer/text_view.h"
#include "file_viewer/viewer.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string first = args.empty() ? std::string() : args.front();
  if (first == "--version") {
    std::printf("%s\n", cp437ToUtf8(productBanner).c_str());
    return 0;
  }
  // Standard input is viewed when it is named "-" or, without a name, when
  // something is piped or redirected into it; keys then come from the
  // controlling terminal. A terminal on standard input has no file to show.
  const bool stdinIsData = !isTerminal(STDIN_FILENO) && [] {
    struct stat st {};
    return fstat(STDIN_FILENO, &st) == 0 && !S_ISCHR(st.st_mode);
  }();
  const bool viewStdin = first == "-" || (args.empty() && stdinIsData);
  // -h and -? are what users of other tools try first; like --help they
  // add the keys of less and the way to standard input to the usage text.
  const bool wantsHelp = first == "--help" || first == "-h" || first == "-?";
  // "?" asks for the usage text, unless the argument names a file: here a
  // "?" is an ordinary character of file names.
  const bool wantsUsage =
      (first.empty() && !viewStdin) || wantsHelp ||
      (first.find('?') != std::string::npos && !fileExists(first)) ||
      (first == "-" && isTerminal(STDIN_FILENO));
  if (wantsUsage) {
    // The usage text is code page 437; its line feeds stay line feeds
    // rather than becoming the glyph of byte 10.
    std::string usage;
    for (char ch : usageText()) {
      if (ch == '\n')
        usage += '\n';
      else
        appendCp437AsUtf8(usage, static_cast<uint8_t>(ch));
    }
    std::fputs(usage.c_str(), stdout);
    if (wantsHelp) {
      std::puts(
          cp437ToUtf8("         \xDA command | LVX, LVX - : standard input")
              .c_str());
      std::puts(cp437ToUtf8("    KEYS \xDA F1 lists the keys; F10 or Esc ends")
                    .c_str());
      std::puts(cp437ToUtf8("    LESS \xDA q quit, Space/b page down/up, / "
                            "find, n find next, g/G start/end")
                    .c_str());
      std::puts(cp437ToUtf8("  MANUAL \xDA man lvx").c_str());
    }
    return 0;
  }

  CharsetChoice charset = CharsetChoice::automatic;
  if (!charsetChoiceFromEnvironment(charset)) {
    std::fprintf(stderr,
                 "lvx: KV_CHARSET must be cp437, utf8 or auto, not \"%s\"\n",
                 std::getenv("KV_CHARSET"));
    return 255;
  }

  int inputFd = -1;
  if (viewStdin) {
    inputFd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (inputFd < 0 || tty < 0 || dup2(tty, STDIN_FILENO) < 0) {
      std::fprintf(stderr,
                   "lvx: no terminal to read keys from while viewing "
                   "standard input\n");
      return 255;
    }
    close(tty);
  } else if (!isTerminal(STDIN_FILENO)) {
    // A file is named: whatever standard input holds is not ours to read,
    // and the keys come from the controlling terminal.
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
      dup2(tty, STDIN_FILENO);
      close(tty);
    }
  }
  if (!isTerminal(STDIN_FILENO) || !isTerminal(STDOUT_FILENO)) {
    std::fprintf(stderr,
                 "lvx: the viewer needs a terminal to read keys from and "
                 "to draw on\n");
    return 255;
  }
  std::string error;
  std::unique_ptr<ConsoleBackend> backend = makeTerminalBackend(&error);
  if (!backend) {
    std::fprintf(stderr, "lvx: %s\n", error.c_str());
    return 255;
  }
  initConsole(*backend);
  int code = 0;
  std::string failure;
  try {
    code = runViewer(args, inputFd);
  } catch (const std::exception& e) {
    failure = e.what();
    code = 255;
  }
  // A terminal without an alternate screen keeps what it shows last:
  // nothing the viewer drew stays there, its key bar included.
  fillArea(1, 1, screenColumns(), screenRows(), 0x07);
  shutdownConsole();
  if (!failure.empty()) std::fprintf(stderr, "lvx: %s\n", failure.c_str());
  return code;
}
