// tree_read_floor DIR [RUNS]: the least time any search of a tree can take
// on this machine: every regular file under DIR opened by name in its
// directory, read to its end and closed, on every core, with the tree
// walked and its directories opened beforehand (not timed) and nothing
// searched. Prints the best of RUNS (default 5) in milliseconds, then the
// files and bytes read. tvx_bench.sh sets tvx and the other tools against
// it: what a tool takes beyond it is its walk, its search and its report.
#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct File {
  int dir;
  std::string name;
};

std::vector<File> files;
std::map<std::string, int> directories;

int note(const char* path, const struct stat*, int type, struct FTW* at) {
  if (type != FTW_F) return 0;
  const std::string dir(path, static_cast<std::size_t>(at->base));
  auto it = directories.find(dir);
  if (it == directories.end()) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    it = directories.emplace(dir, fd).first;
  }
  files.push_back({it->second, path + at->base});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tree_read_floor DIR [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  // Every directory stays open.
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  if (nftw(argv[1], note, 64, FTW_PHYS) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  // Files are handed out in runs, as a searcher takes them.
  constexpr std::size_t batch = 64;
  double best = 1e9;
  uint64_t bytes = 0;
  for (int run = 0; run < runs; ++run) {
    std::atomic<std::size_t> next{0};
    std::atomic<uint64_t> total{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        constexpr std::size_t bufferBytes = std::size_t{256} << 10;
        const auto buffer = std::make_unique<char[]>(bufferBytes);
        uint64_t got = 0;
        for (;;) {
          const std::size_t first = next.fetch_add(batch);
          if (first >= files.size()) break;
          const std::size_t last = std::min(first + batch, files.size());
          for (std::size_t i = first; i < last; ++i) {
            const int fd = openat(files[i].dir, files[i].name.c_str(),
                                  O_RDONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) continue;
            ssize_t n;
            // A short read is the end of a regular file here, as for a
            // searcher that knows the size: no second call for it.
            while ((n = read(fd, buffer.get(), bufferBytes)) > 0) {
              got += static_cast<uint64_t>(n);
              if (static_cast<std::size_t>(n) < bufferBytes) break;
            }
            close(fd);
          }
        }
        total += got;
      });
    }
    for (std::thread& w : workers) w.join();
    const double ms = std::chrono::duration<double, std::milli>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    best = std::min(best, ms);
    bytes = total;
  }
  std::printf("%.0f %zu %llu\n", best, files.size(),
              static_cast<unsigned long long>(bytes));
  return 0;
}
