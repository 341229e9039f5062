// lvx_engine_bench: times the viewer's engine on one file without a
// terminal in between. The browser is built and the file opened as the
// program does it (the same window, the same memory budget, the same
// hooks), on the in-memory console; then each run times
//   first  opening the file and drawing the first screen
//   end    End: the exact line count and the last screen
//   find   a search from the top for a text that is not in the file
// on a browser of its own, so that no run finds pages left by the one
// before. Prints one line per run and then the best time of each step:
//   best end <seconds> cpu <seconds> lines <total lines>
// which lvx_bench.sh compares with wc -l and grep.
//
// usage: lvx_engine_bench FILE [--runs N] [--only first|end|find]
//                              [--find TEXT] [--strip] [--hex] [--utf8]
//                              [--scan-pages N] [--map|--no-map]
// --utf8 searches as in the UTF-8 view; --scan-pages sets how many pages
// the search reads in one call (1: page by page through the cache);
// --map and --no-map have the search served from a mapping of the file or
// read in blocks (default: the browser's own choice).
#include <sys/resource.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "console/memory_backend.h"
#include "file_viewer/navigation.h"
#include "file_viewer/file_browser.h"
#include "console/screen.h"
#include "file_viewer/search.h"
#include "file_viewer/status.h"
#include "file_viewer/viewer.h"

namespace {

struct Options {
  std::string file;
  int runs = 3;
  std::string only;
  std::string needle = "Quick Brown Cat";
  bool strip = false;
  bool hex = false;
  bool utf8 = false;
  int scanPages = 0;  // 0: the browser's own
  int map = -1;       // -1: the browser's own
};

// The code of the last error the browser reported.
int lastReported = 0;

// Wall time and the processor time of this process (user and system), in
// seconds. On a machine shared with other work the processor time is the
// steadier of the two.
struct Stamp {
  double wall = 0, cpu = 0;
};

Stamp stamp() {
  timespec w{}, c{};
  clock_gettime(CLOCK_MONOTONIC, &w);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c);
  return {w.tv_sec + w.tv_nsec * 1e-9, c.tv_sec + c.tv_nsec * 1e-9};
}

struct Best {
  double wall = 1e30, cpu = 1e30;
  bool any() const { return wall < 1e30; }
  Stamp add(const Stamp& from) {
    const Stamp to = stamp();
    const Stamp d{to.wall - from.wall, to.cpu - from.cpu};
    wall = std::min(wall, d.wall);
    cpu = std::min(cpu, d.cpu);
    return d;
  }
};

// The viewer's browser as runViewer builds it: over the rows between the
// status line and the key bar, with what the memory budget pays for.
std::unique_ptr<FileBrowser> makeBrowser(CommandProcessor& commands,
                                         const std::string& name) {
  const int w = screenColumns(), h = screenRows();
  const std::size_t reserve = static_cast<std::size_t>(6) * w * (h - 1);
  const std::size_t free = largestFreeBlock();
  const std::size_t budget = free > reserve ? free - reserve : 0;
  auto b = std::make_unique<FileBrowser>(
      1, 2, w, h - 1, commands,
      static_cast<int64_t>(std::min<std::size_t>(
          budget,
          static_cast<std::size_t>(std::numeric_limits<int64_t>::max()))));
  if (b->initStatus != 0) return nullptr;
  FileBrowser* raw = b.get();
  b->drawStatusLine = [raw, name] {
    if (raw->isOnScreen()) drawStatusLine(*raw, name);
  };
  // The program shows errors on a line that waits for a key; here nobody
  // presses one, and the code the error leaves is what the runs look at.
  b->errorHook = [](int code, std::string_view) { lastReported = code; };
  return b;
}

// Opens the file and draws the first screen with its status line, as
// browse() does before the command loop; false when the file cannot be
// shown.
bool openAndDraw(FileBrowser& b, const std::string& name) {
  b.openFile(name);
  if (b.takeError() != 0) return false;
  b.draw();
  drawStatusLine(b, name);
  updateScreen();
  return true;
}

long peakKib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

int usage() {
  std::fprintf(stderr,
               "usage: lvx_engine_bench FILE [--runs N] [--only first|end|find]"
               " [--find TEXT] [--strip] [--hex] [--utf8]"
               " [--scan-pages N] [--map|--no-map]\n");
  return 2;
}

}  // namespace

// A browser on the file, drawn, in the view mode the options ask for; null
// when it could not be shown.
std::unique_ptr<FileBrowser> openInMode(CommandProcessor& commands,
                                        const Options& opt) {
  auto b = makeBrowser(commands, opt.file);
  if (!b || !openAndDraw(*b, opt.file)) return nullptr;
  if (opt.strip) toggleStrip(*b);
  if (opt.hex) toggleHex(*b);
  b->utf8View = opt.utf8;
  if (opt.scanPages > 0) b->scanBlockPages = opt.scanPages;
  if (opt.map >= 0) b->mapScans = opt.map == 1;
  return b;
}

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      opt.runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--only" && i + 1 < argc) {
      opt.only = argv[++i];
    } else if (a == "--find" && i + 1 < argc) {
      opt.needle = argv[++i];
    } else if (a == "--strip") {
      opt.strip = true;
    } else if (a == "--hex") {
      opt.hex = true;
    } else if (a == "--scan-pages" && i + 1 < argc) {
      opt.scanPages = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--map" || a == "--no-map") {
      opt.map = a == "--map" ? 1 : 0;
    } else if (a == "--utf8") {
      opt.utf8 = true;
    } else if (!a.empty() && a[0] != '-' && opt.file.empty()) {
      opt.file = a;
    } else {
      return usage();
    }
  }
  if (opt.file.empty()) return usage();

  MemoryBackend backend(25, 80);
  initConsole(backend);
  Viewer viewer;
  addFixedKeys(viewer.commands);
  addProgramKeys(viewer.commands);

  const bool all = opt.only.empty();
  Best first, end, find;
  int64_t lines = 0;
  int status = 0;
  for (int run = 1; run <= opt.runs && status == 0; ++run) {
    if (all || opt.only == "first") {
      auto b = makeBrowser(viewer.commands, opt.file);
      if (!b) {
        status = 1;
        break;
      }
      const Stamp t0 = stamp();
      const bool shown = openAndDraw(*b, opt.file);
      const Stamp d = first.add(t0);
      if (!shown) {
        std::fprintf(stderr, "cannot show %s\n", opt.file.c_str());
        status = 1;
        break;
      }
      std::printf("run %d first %.6f cpu %.6f\n", run, d.wall, d.cpu);
    }
    if (all || opt.only == "end") {
      auto b = openInMode(viewer.commands, opt);
      if (!b) {
        status = 1;
        break;
      }
      RecoveryPoint recovery(*b);
      const Stamp t0 = stamp();
      gotoEnd(*b);
      drawStatusLine(*b, opt.file);
      updateScreen();
      const Stamp d = end.add(t0);
      lines = b->totalLines;
      std::printf("run %d end %.6f cpu %.6f lines %lld top %lld\n", run, d.wall,
                  d.cpu, static_cast<long long>(lines),
                  static_cast<long long>(b->topLine));
    }
    if (all || opt.only == "find") {
      auto b = openInMode(viewer.commands, opt);
      if (!b) {
        status = 1;
        break;
      }
      b->searchString = opt.needle;
      lastReported = 0;
      RecoveryPoint recovery(*b);
      const Stamp t0 = stamp();
      findText(*b, false);
      drawStatusLine(*b, opt.file);
      updateScreen();
      const Stamp d = find.add(t0);
      std::printf("run %d find %.6f cpu %.6f %s top %lld\n", run, d.wall, d.cpu,
                  lastReported == codeSearchNotFound ? "not-found" : "found",
                  static_cast<long long>(b->topLine));
    }
  }
  if (status == 0) {
    if (first.any())
      std::printf("best first %.6f cpu %.6f\n", first.wall, first.cpu);
    if (end.any())
      std::printf("best end %.6f cpu %.6f lines %lld\n", end.wall, end.cpu,
                  static_cast<long long>(lines));
    if (find.any())
      std::printf("best find %.6f cpu %.6f\n", find.wall, find.cpu);
    std::printf("peak %ld KiB\n", peakKib());
  }
  shutdownConsole();
  return status;
}
