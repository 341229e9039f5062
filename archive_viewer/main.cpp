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

namespace {

void printUsage(const AkyState& state) {
  std::string text;
  for (const std::string& line : usageLines(state.programName)) {
    for (char ch : line) appendCp437AsUtf8(text, static_cast<uint8_t>(ch));
    text += '\n';
  }
  std::fputs(text.c_str(), stdout);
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
  if (first == "--help") {
    printUsage(state);
    return 0;
  }
  if (first.empty() || first.find('?') != std::string::npos) {
    printUsage(state);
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
