#include "text_finder/pipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "text_finder/file_search.h"
#include "text_finder/walk.h"

namespace {

const FileIdentity* outputFileOf(const SearchSetup& setup) {
  return setup.hasOutputFile ? &setup.outputFile : nullptr;
}

Matcher matcherFor(const FinderOptions& options) {
  return makeMatcher(options.typedText.empty() ? options.searchText
                                               : options.typedText);
}

bool wanted(const FinderOptions& options, const std::string& path) {
  return !(options.skipExcludedTypes && isExcludedType(fileExtension(path)));
}

// One thread: walk, search and report in turn.
class DirectSearch : public WalkVisitor, public HitSink {
 public:
  DirectSearch(const SearchSetup& setup, Report& report)
      : setup_(setup), report_(report), matcher_(matcherFor(setup.options)) {}

  bool keepWalking() override { return checkCancelKey(report_); }
  bool entry() override { return checkCancelKey(report_); }
  bool file(const std::string& path) override {
    if (!wanted(setup_.options, path)) return true;
    path_ = &path;
    startFile(report_);
    searchFileLines(path, matcher_, setup_.lineEnds, buffer_, *this,
                    defaultSearchBufferSize, outputFileOf(setup_));
    return !report_.cancelled;
  }
  bool hit(uint64_t lineNumber, std::string_view line) override {
    return reportHit(report_, *path_, lineNumber, line);
  }
  bool keepGoing() override { return checkCancelKey(report_); }

 private:
  const SearchSetup& setup_;
  Report& report_;
  Matcher matcher_;
  std::vector<uint8_t> buffer_;
  const std::string* path_ = nullptr;
};

// Several threads: a walker queues the files, searchers take them in order
// and collect their hits, and the calling thread reports the files one
// after another as their hits come in.
struct Job {
  std::string path;
  uint64_t index = 0;
  std::vector<std::pair<uint64_t, std::string>> hits;
  std::size_t bytes = 0;
  bool done = false;
};

constexpr std::size_t maxQueuedFiles = 4096;
constexpr std::size_t maxBufferedBytes =
    8 * 1024 * 1024;                               // hits of waiting files
constexpr std::size_t maxHeadBytes = 1024 * 1024;  // hits of the file on report

class ParallelSearch : public WalkVisitor {
 public:
  ParallelSearch(const SearchSetup& setup, Report& report)
      : setup_(setup), report_(report), matcher_(matcherFor(setup.options)) {}

  void run() {
    std::thread walker([this] {
      searchTarget(setup_.options, setup_.currentDir, *this);
      std::lock_guard<std::mutex> lock(mutex_);
      walkDone_ = true;
      workCv_.notify_all();
      mainCv_.notify_all();
    });
    std::vector<std::thread> searchers;
    for (int i = 0; i < setup_.threads; ++i)
      searchers.emplace_back([this] { searcherLoop(); });
    reportLoop();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      workCv_.notify_all();
    }
    walker.join();
    for (auto& t : searchers) t.join();
  }

  // The walk ends soon after a cancel, also in a tree with nothing to search.
  bool keepWalking() override { return !stop_.load(std::memory_order_relaxed); }
  bool entry() override { return !stop_.load(std::memory_order_relaxed); }

  bool file(const std::string& path) override {
    if (!wanted(setup_.options, path)) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    workCv_.wait(lock, [&] { return stop_ || jobs_.size() < maxQueuedFiles; });
    if (stop_) return false;
    auto job = std::make_shared<Job>();
    job->path = path;
    job->index = nextIndex_++;
    jobs_.push_back(std::move(job));
    workCv_.notify_all();
    return true;
  }

 private:
  class Sink : public HitSink {
   public:
    Sink(ParallelSearch& owner, Job& job) : owner_(owner), job_(job) {}
    bool hit(uint64_t lineNumber, std::string_view line) override {
      std::unique_lock<std::mutex> lock(owner_.mutex_);
      // Hold back while too much waits to be reported, unless this is the
      // file on report (whose hits are being taken away).
      owner_.workCv_.wait(lock, [&] {
        if (owner_.stop_) return true;
        if (job_.index == owner_.headIndex_) return job_.bytes < maxHeadBytes;
        return owner_.bufferedBytes_ < maxBufferedBytes;
      });
      if (owner_.stop_) return false;
      job_.hits.emplace_back(lineNumber, std::string(line));
      job_.bytes += line.size() + 32;
      owner_.bufferedBytes_ += line.size() + 32;
      if (job_.index == owner_.headIndex_) owner_.mainCv_.notify_one();
      return true;
    }
    bool keepGoing() override {
      return !owner_.stop_.load(std::memory_order_relaxed);
    }

   private:
    ParallelSearch& owner_;
    Job& job_;
  };

  void searcherLoop() {
    std::vector<uint8_t> buffer;
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        workCv_.wait(lock, [&] {
          return stop_ || nextToSearch_ < nextIndex_ || walkDone_;
        });
        if (stop_ || nextToSearch_ >= nextIndex_) return;
        job = jobs_[nextToSearch_++ - headIndex_];
      }
      Sink sink(*this, *job);
      searchFileLines(job->path, matcher_, setup_.lineEnds, buffer, sink,
                      defaultSearchBufferSize, outputFileOf(setup_));
      std::lock_guard<std::mutex> lock(mutex_);
      job->done = true;
      if (job->index == headIndex_) mainCv_.notify_one();
    }
  }

  void reportLoop() {
    std::vector<std::pair<uint64_t, std::string>> hits;
    for (;;) {
      std::shared_ptr<Job> job;
      bool finished = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        auto ready = [&] {
          return (!jobs_.empty() &&
                  (!jobs_.front()->hits.empty() || jobs_.front()->done)) ||
                 (walkDone_ && jobs_.empty());
        };
        // Wakes now and then to look at the keyboard.
        mainCv_.wait_for(lock, std::chrono::milliseconds(5), ready);
        if (ready()) {
          if (jobs_.empty()) return;
          job = jobs_.front();
          hits.swap(job->hits);
          bufferedBytes_ -= job->bytes;
          job->bytes = 0;
          finished = job->done;
          if (finished) {
            jobs_.pop_front();
            ++headIndex_;
          }
          workCv_.notify_all();
        }
      }
      if (!checkCancelKey(report_)) return;
      if (job == nullptr) continue;
      if (job->index != startedIndex_) {
        startFile(report_);
        startedIndex_ = job->index;
      }
      for (auto& [lineNumber, line] : hits)
        if (!reportHit(report_, job->path, lineNumber, line)) return;
      hits.clear();
    }
  }

  const SearchSetup& setup_;
  Report& report_;
  Matcher matcher_;
  std::mutex mutex_;
  std::condition_variable workCv_, mainCv_;
  std::deque<std::shared_ptr<Job>> jobs_;  // jobs_[0] has index headIndex_
  uint64_t nextIndex_ = 0, nextToSearch_ = 0, headIndex_ = 0;
  uint64_t startedIndex_ = UINT64_MAX;
  std::size_t bufferedBytes_ = 0;
  bool walkDone_ = false;
  std::atomic<bool> stop_{false};
};

}  // namespace

void runSearch(const SearchSetup& setup, Report& report) {
  if (setup.threads <= 1) {
    DirectSearch search(setup, report);
    searchTarget(setup.options, setup.currentDir, search);
  } else {
    ParallelSearch search(setup, report);
    search.run();
  }
}

int defaultSearchThreads() {
  unsigned n = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(n, 1u, 8u));
}
