/*
 * Runs the finder from the command-line arguments to an exit code. Help or version requests print
 * and exit before anything is parsed. Otherwise it writes the banner, parses the arguments against
 * the current directory, fills a SearchSetup and runs the search only if the pause check allows
 * it. A summary is written either way. Every exit goes through finish, which turns a failed write
 * into code 255.
 */
#include "text_finder/finder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/line_console.h"
#include "text_finder/options.h"
#include "text_finder/report.h"
#include "text_finder/pipeline.h"
#include "console/strings.h"

namespace {

// Falls back to PWD only when it is absolute, and to "." after that, so the parser always gets
// some base directory.
std::string currentDirectory() {
  std::vector<char> buffer(PATH_MAX + 1);
  if (getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
  const char* pwd = std::getenv("PWD");
  return pwd != nullptr && *pwd == '/' ? pwd : ".";
}

std::string banner() {
  return std::string(finderName) + " " + std::string(finderVersion);
}

void writeUsage(StreamConsole& console) {
  for (const std::string& line : finderUsageLines()) {
    console.writeText(line);
    console.endLine();
  }
}

// A report that could not be written in full must not end as a success:
// whoever reads it (a script, a file on a full disk) would take it as
// complete.
[[noreturn]] void finish(StreamConsole& console, int code) {
  // Flushing comes first so that writeError also covers the last buffered output.
  console.flush();
  restoreKeyboard();
  // A write error overrides any code, including a successful 0.
  if (int error = console.writeError()) {
    std::fprintf(stderr, "tvx: write error: %s\n", std::strerror(error));
    code = 255;
  }
  std::exit(code);
}

}  // namespace

void runFinder(const std::vector<std::string>& args) {
  bool terminal = isTerminal(STDOUT_FILENO);
  installLineSignalHandlers();
  bool keyboard = terminal && startKeyboard();
  StreamConsole console(STDOUT_FILENO, terminal, keyboard);

  // -h and -? are what users of other tools try first; alone, neither is a
  // text anybody searches for.
  bool help = args.size() == 1 &&
              (args[0] == "--help" || args[0] == "-h" || args[0] == "-?");
  // Both requests exit with 0 before the line-end environment or the output file is looked at;
  // --version prints only the banner.
  if (help || (args.size() == 1 && args[0] == "--version")) {
    console.writeText(banner());
    console.endLine();
    if (help) {
      writeUsage(console);
      for (const char* line :
           {"  --help \xDA This text (also -h or -?); --version shows the "
            "version alone",
            "   NOTES \xDA Quote a mask: TVX '*.txt' word, else the shell "
            "expands it",
            "         \xB3 Switches come after the text: TVX docs word /S",
            "         \xB3 A first argument with \"/\" is a path: a "
            "directory, a file or a mask",
            "         \xB3 A line is searched up to 1024 bytes, and only up "
            "to a NUL byte",
            "     ENV \xDA KV_LINE_ENDS=cr: only a carriage return ends a "
            "line",
            "  MANUAL \xDA man tvx"}) {
        console.writeText(line);
        console.endLine();
      }
    }
    finish(console, 0);
  }

  Report report{console, {}};
  console.writeText(banner());
  console.endLine();
  report.screenLineCount = 0;
  countWrappedRows(report);
  // Only a terminal with a keyboard to answer the prompt pauses.
  report.pausing = terminal && keyboard;
  pauseCheck(report);

  SearchSetup setup;
  setup.currentDir = currentDirectory();
  // Relative paths in the arguments are resolved against setup.currentDir.
  ParseResult parsed = parseFinderCommandLine(args, setup.currentDir);
  if (parsed.outcome == ParseOutcome::usage) {
    writeUsage(console);
    finish(console, 255);
  }
  // Any outcome other than ok or usage is reported by its message and exits with 255.
  if (parsed.outcome != ParseOutcome::ok) {
    console.writeText(parseMessage(parsed.outcome));
    console.endLine();
    finish(console, 255);
  }
  setup.options = parsed.options;
  setup.lineEnds = lineEndsFromEnvironment();
  setup.threads = defaultSearchThreads();
  struct stat out;
  // When stdout is redirected to a regular file, its device and inode are recorded so the search
  // can skip the report's own output file.
  if (!terminal && fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode)) {
    setup.hasOutputFile = true;
    setup.outputFile = {static_cast<uint64_t>(out.st_dev),
                        static_cast<uint64_t>(out.st_ino)};
  }
  report.searchText = setup.options.searchText;

  console.writeText("Searching ");
  // A single file is shown as given; otherwise the directory gets a backslash and then the mask.
  console.writeRaw(setup.options.singleFile.empty()
                       ? withBackslash(setup.options.searchDir) +
                             setup.options.fileMask
                       : setup.options.singleFile);
  console.writeText(" for ");
  console.writeRaw(setup.options.searchText);
  console.endLine();
  countWrappedRows(report);
  // A false pause check skips the search, but the summary below is still written.
  if (pauseCheck(report)) runSearch(setup, report);

  writeSummary(report, report.cancelled);
  finish(console, 0);
}
