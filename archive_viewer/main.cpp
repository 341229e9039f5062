// aky: shows what an archive holds by running its archiver, and extracts,
// deletes and views members through it.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "archive_viewer/aky_state.h"
#include "archive_viewer/startup.h"
#include "archive_viewer/temp_dir.h"
#include "console/backend.h"
#include "console/cp437.h"
#include "console/screen.h"
#include "console/strings.h"

namespace {

void printLines(const std::vector<std::string>& lines, FILE* out) {
  std::string text;
  for (const std::string& line : lines) {
    for (char ch : line) appendCp437AsUtf8(text, static_cast<uint8_t>(ch));
    text += '\n';
  }
  std::fputs(text.c_str(), out);
}

// What --help adds to the usage screen.
const std::vector<std::string> helpLines = {
    "    KEYS \xDA F1 in the list shows the keys; Esc or F10 ends",
    "  --help \xDA This text (also -h or -?); --version shows the version "
    "alone",
    "  MANUAL \xDA man aky",
};

// The second argument may only be the host switch; anything more is a
// mistake (a second archive, say) that must not pass unnoticed.
std::string unexpectedArgument(const std::vector<std::string>& args) {
  if (args.size() >= 2 && upperCase(args[1].substr(0, 3)) != "/KV")
    return args[1];
  if (args.size() >= 3) return args[2];
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string first = args.empty() ? std::string() : args.front();
  AkyState state;
  initState(state);
  if (first == "--version") {
    std::puts(usageLines(state.programName).front().c_str());
    return 0;
  }
  // -h and -? are what users of other tools try first.
  if (first == "--help" || first == "-h" || first == "-?") {
    printLines(usageLines(state.programName), stdout);
    printLines(helpLines, stdout);
    return 0;
  }
  if (first.empty() || first.find('?') != std::string::npos) {
    printLines(usageLines(state.programName), stdout);
    return 255;
  }
  if (const std::string extra = unexpectedArgument(args); !extra.empty()) {
    std::fprintf(stderr, "aky: unexpected argument \"%s\"\n", extra.c_str());
    printLines(usageLines(state.programName), stderr);
    return 255;
  }

  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr,
                 "aky: the archive viewer needs a terminal on its standard "
                 "input and output\n");
    return 255;
  }
  std::string error;
  std::unique_ptr<ConsoleBackend> backend = makeTerminalBackend(&error);
  if (!backend) {
    std::fprintf(stderr, "aky: %s\n", error.c_str());
    return 255;
  }
  initConsole(*backend);
  try {
    runArchiveViewer(state, args);
  } catch (const std::exception& e) {
    removeTempDir(state);
    shutdownConsole();
    std::fprintf(stderr, "aky: %s\n", e.what());
    return 255;
  }
}
