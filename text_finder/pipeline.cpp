#include "text_finder/pipeline.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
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

// The extension is that of the name alone: the directory part of a path
// never gives one.
bool wanted(const FinderOptions& options, const char* name) {
  return !(options.skipExcludedTypes && isExcludedType(fileExtension(name)));
}

// One thread: walk, search and report in turn.
class DirectSearch : public WalkVisitor, public HitSink {
 public:
  DirectSearch(const SearchSetup& setup, Report& report)
      : setup_(setup), report_(report), matcher_(matcherFor(setup.options)) {}

  bool keepWalking() override { return checkCancelKey(report_); }
  bool entry() override { return checkCancelKey(report_); }
  bool file(const WalkDirectoryRef& dir, const char* name) override {
    if (!wanted(setup_.options, name)) return true;
    dir_ = dir.get();
    name_ = name;
    path_.clear();
    startFile(report_);
    searchFileAt(dir->fd(), name, matcher_, setup_.lineEnds, buffer_, *this,
                 defaultSearchBufferSize, outputFileOf(setup_));
    return !report_.cancelled;
  }
  bool hit(uint64_t lineNumber, std::string_view line) override {
    if (path_.empty()) path_ = dir_->path() + name_;
    return reportHit(report_, path_, lineNumber, line);
  }
  bool keepGoing() override { return checkCancelKey(report_); }

 private:
  const SearchSetup& setup_;
  Report& report_;
  Matcher matcher_;
  std::vector<uint8_t> buffer_;
  const WalkDirectory* dir_ = nullptr;
  const char* name_ = nullptr;
  std::string path_;  // of the file searched; built at its first hit
};

// Several threads: a walker gathers the files into batches, searchers take
// the batches in order and gather their hits into runs, and the calling
// thread reports the batches one after another as their runs come in.
// Handing over many files, and many hits, at a time keeps the threads from
// waking each other for every file and every hit.

// Hits of one batch, in order: their lines one after another in text, and
// a record for each. A file's first record, numbered 0, holds its complete
// path (line numbers start at 1).
struct HitRun {
  struct Record {
    uint32_t file;  // within the batch
    uint32_t length;
    uint64_t lineNumber;
  };
  std::vector<Record> records;
  std::string text;
  std::size_t bytes = 0;  // what the run counts against the limits below

  bool empty() const { return records.empty(); }
  void add(uint32_t file, uint64_t lineNumber, std::string_view line) {
    records.push_back({file, static_cast<uint32_t>(line.size()), lineNumber});
    text.append(line);
    bytes += line.size() + 32;
  }
  // Appends other and empties it.
  void take(HitRun& other) {
    if (empty()) {
      std::swap(records, other.records);
      std::swap(text, other.text);
    } else {
      records.insert(records.end(), other.records.begin(),
                     other.records.end());
      text.append(other.text);
    }
    bytes += other.bytes;
    other.clear();
  }
  void clear() {
    records.clear();
    text.clear();
    bytes = 0;
  }
};

struct Batch {
  struct File {
    uint32_t dir;   // in dirs
    uint32_t name;  // offset of its NUL-terminated name in names
  };
  uint64_t index = 0;
  std::vector<WalkDirectoryRef> dirs;  // let go once the batch is searched
  std::string names;
  std::vector<File> files;
  HitRun hits;  // handed over by the searcher, not yet taken for the report
  bool done = false;
};

constexpr std::size_t batchFiles = 32;  // files per hand-off at most
constexpr std::size_t maxQueuedBatches = 4096 / batchFiles;
constexpr std::size_t maxBufferedBytes =
    8 * 1024 * 1024;                               // hits of waiting batches
constexpr std::size_t maxHeadBytes = 1024 * 1024;  // hits of the batch on report
constexpr std::size_t runBytes = 64 * 1024;  // hits a searcher gathers at most
constexpr uint64_t noBatch = UINT64_MAX;

// Open directories that the files waiting to be searched may hold, queued
// or still gathered by the walker: a sixth of the descriptors the process
// may open, 256 at most, which leaves plenty for the walk and the searchers.
std::size_t maxHeldDirectories() {
  struct rlimit limit;
  rlim_t n = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur / 6 : 0;
  return static_cast<std::size_t>(std::clamp<rlim_t>(n, 2, 256));
}

class ParallelSearch : public WalkVisitor {
 public:
  ParallelSearch(const SearchSetup& setup, Report& report)
      : setup_(setup),
        report_(report),
        matcher_(matcherFor(setup.options)),
        maxDirectories_(maxHeldDirectories()) {}

  void run() {
    std::thread walker([this] {
      searchTarget(setup_.options, setup_.currentDir, *this);
      if (filling_ != nullptr) handOver();
      filling_.reset();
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
      walkCv_.notify_all();
      roomCv_.notify_all();
    }
    walker.join();
    for (auto& t : searchers) t.join();
  }

  // Called between directories: hands over the files gathered so far when
  // a searcher has nothing to do. The walk ends soon after a cancel, also in
  // a tree with nothing to search.
  bool keepWalking() override {
    if (stop_.load(std::memory_order_relaxed)) return false;
    if (filling_ != nullptr && idleSearchers_.load(std::memory_order_relaxed))
      return handOver();
    return true;
  }
  bool entry() override { return !stop_.load(std::memory_order_relaxed); }

  bool file(const WalkDirectoryRef& dir, const char* name) override {
    if (!wanted(setup_.options, name)) return true;
    if (stop_.load(std::memory_order_relaxed)) return false;
    if (filling_ == nullptr) filling_ = std::make_unique<Batch>();
    if (!filling_->dirs.empty() && filling_->dirs.back() != dir &&
        filling_->dirs.size() >= maxDirectories_ / 2) {
      if (!handOver()) return false;
      filling_ = std::make_unique<Batch>();
    }
    Batch& batch = *filling_;
    if (batch.dirs.empty() || batch.dirs.back() != dir)
      batch.dirs.push_back(dir);
    batch.files.push_back({static_cast<uint32_t>(batch.dirs.size() - 1),
                           static_cast<uint32_t>(batch.names.size())});
    batch.names.append(name, std::strlen(name) + 1);
    if (batch.files.size() >= batchFiles) return handOver();
    return true;
  }

 private:
  // Gathers the hits of one batch and hands them over a run at a time.
  class Sink : public HitSink {
   public:
    explicit Sink(ParallelSearch& owner) : owner_(owner) {}

    void startBatch(Batch& batch) { batch_ = &batch; }
    void startFile(uint32_t file, const WalkDirectory& dir, const char* name) {
      file_ = file;
      dir_ = &dir;
      name_ = name;
      pathWritten_ = false;
    }
    bool hit(uint64_t lineNumber, std::string_view line) override {
      if (!pathWritten_) {
        std::string path = dir_->path() + name_;
        run_.add(file_, 0, path);
        pathWritten_ = true;
      }
      run_.add(file_, lineNumber, line);
      return run_.bytes < runBytes || handOver(false);
    }
    bool keepGoing() override {
      if (owner_.stop_.load(std::memory_order_relaxed)) return false;
      // The reporter waits for this batch: what there is goes now.
      if (!run_.empty() &&
          owner_.flushWanted_.load(std::memory_order_relaxed) ==
              batch_->index)
        return handOver(false);
      return true;
    }
    // Hands the gathered hits over; finished marks the batch searched.
    // False when the search was stopped.
    bool handOver(bool finished, std::size_t dirs = 0) {
      std::unique_lock<std::mutex> lock(owner_.mutex_);
      if (!run_.empty()) {
        // Hold back while too much waits to be reported, unless this is the
        // batch on report (whose hits are being taken away).
        auto room = [&] {
          if (owner_.stop_) return true;
          if (batch_->index == owner_.headIndex_)
            return batch_->hits.bytes < maxHeadBytes;
          return owner_.bufferedBytes_ < maxBufferedBytes;
        };
        if (!room()) {
          ++owner_.roomWaiters_;
          owner_.roomCv_.wait(lock, room);
          --owner_.roomWaiters_;
        }
        if (owner_.stop_) return false;
        owner_.bufferedBytes_ += run_.bytes;
        batch_->hits.take(run_);
      }
      if (owner_.flushWanted_.load(std::memory_order_relaxed) == batch_->index)
        owner_.flushWanted_.store(noBatch, std::memory_order_relaxed);
      bool wakeWalker = false;
      if (finished) {
        batch_->done = true;
        owner_.queuedDirectories_ -= dirs;
        wakeWalker = owner_.walkerWaitsInVain();
      }
      // A searched batch without hits needs no report: the reporter takes
      // it off the queue when it next looks (a walker held back by a full
      // queue leaves the searchers enough to do till then), unless hits
      // wait for room or the walk is over.
      bool wakeReporter =
          owner_.reporterWaiting_ && batch_->index == owner_.headIndex_ &&
          (!batch_->hits.empty() || owner_.walkDone_ ||
           owner_.roomWaiters_ > 0);
      // Woken threads would only wait again for the lock.
      lock.unlock();
      if (wakeWalker) owner_.walkCv_.notify_one();
      if (wakeReporter) owner_.mainCv_.notify_one();
      return true;
    }

   private:
    ParallelSearch& owner_;
    Batch* batch_ = nullptr;
    uint32_t file_ = 0;
    const WalkDirectory* dir_ = nullptr;
    const char* name_ = nullptr;
    bool pathWritten_ = false;
    HitRun run_;
  };

  // A batch holds at most half of maxDirectories_.
  bool queueHasRoom(const Batch& batch) const {
    return batches_.size() < maxQueuedBatches &&
           queuedDirectories_ + batch.dirs.size() <= maxDirectories_;
  }
  // The walker, once held back, waits until half the room is free, so that
  // it is not woken for every batch.
  bool queueHasRoomAgain() const {
    return batches_.size() <= maxQueuedBatches / 2 &&
           queuedDirectories_ <= maxDirectories_ / 2;
  }
  // Under mutex_: whether the walker waits for room that is there.
  bool walkerWaitsInVain() const {
    return walkerWaiting_ && queueHasRoomAgain();
  }

  // Queues the batch being filled. False once the search is stopped.
  bool handOver() {
    std::unique_ptr<Batch> batch = std::move(filling_);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!stop_ && !queueHasRoom(*batch)) {
      walkerWaiting_ = true;
      walkCv_.wait(lock, [&] { return stop_ || queueHasRoomAgain(); });
      walkerWaiting_ = false;
    }
    if (stop_) return false;
    batch->index = nextIndex_++;
    queuedDirectories_ += batch->dirs.size();
    batches_.push_back(std::move(batch));
    bool wake = idleCount_ > 0;
    lock.unlock();
    if (wake) workCv_.notify_one();
    return true;
  }

  void searcherLoop() {
    std::vector<uint8_t> buffer;
    Sink sink(*this);
    for (;;) {
      Batch* batch = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        auto ready = [&] {
          return stop_ || nextToSearch_ < nextIndex_ || walkDone_;
        };
        if (!ready()) {
          idleSearchers_.store(++idleCount_, std::memory_order_relaxed);
          workCv_.wait(lock, ready);
          idleSearchers_.store(--idleCount_, std::memory_order_relaxed);
        }
        if (stop_ || nextToSearch_ >= nextIndex_) return;
        batch = batches_[nextToSearch_++ - headIndex_].get();
      }
      sink.startBatch(*batch);
      for (std::size_t i = 0; i < batch->files.size(); ++i) {
        if (stop_.load(std::memory_order_relaxed)) break;
        const Batch::File& f = batch->files[i];
        const WalkDirectory& dir = *batch->dirs[f.dir];
        const char* name = batch->names.data() + f.name;
        sink.startFile(static_cast<uint32_t>(i), dir, name);
        searchFileAt(dir.fd(), name, matcher_, setup_.lineEnds, buffer, sink,
                     defaultSearchBufferSize, outputFileOf(setup_));
      }
      // The directories close here, away from the lock, once no other batch
      // holds them.
      std::size_t dirs = batch->dirs.size();
      batch->dirs.clear();
      sink.handOver(true, dirs);
    }
  }

  // Takes, under one lock, every searched batch at the head of the queue and
  // the hits so far of the batch after them, and reports them in order.
  void reportLoop() {
    std::vector<std::unique_ptr<Batch>> finished;
    HitRun partial;  // hits of the batch on report that is still searched
    uint64_t partialIndex = 0;
    for (;;) {
      bool wakeWalker = false, wakeSearchers = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        auto ready = [&] {
          return (!batches_.empty() && (!batches_.front()->hits.empty() ||
                                        batches_.front()->done)) ||
                 (walkDone_ && batches_.empty());
        };
        if (!ready()) {
          // Wakes now and then to look at the keyboard, and then asks the
          // searcher of the batch on report for the hits it holds.
          reporterWaiting_ = true;
          bool woken =
              mainCv_.wait_for(lock, std::chrono::milliseconds(5), ready);
          reporterWaiting_ = false;
          if (!woken && !batches_.empty())
            flushWanted_.store(headIndex_, std::memory_order_relaxed);
        }
        if (ready()) {
          if (batches_.empty()) return;
          while (!batches_.empty() && batches_.front()->done) {
            bufferedBytes_ -= batches_.front()->hits.bytes;
            finished.push_back(std::move(batches_.front()));
            batches_.pop_front();
            ++headIndex_;
          }
          if (!batches_.empty() && !batches_.front()->hits.empty()) {
            Batch& head = *batches_.front();
            bufferedBytes_ -= head.hits.bytes;
            partial.take(head.hits);
            partialIndex = head.index;
          }
          wakeWalker = walkerWaitsInVain();
          wakeSearchers = roomWaiters_ > 0;
        }
      }
      if (wakeWalker) walkCv_.notify_one();
      if (wakeSearchers) roomCv_.notify_all();
      if (!checkCancelKey(report_)) return;
      for (const auto& batch : finished)
        if (!reportRun(batch->index, batch->hits, batch->files.size()))
          return;
      finished.clear();
      if (!partial.empty()) {
        if (!reportRun(partialIndex, partial, 0)) return;
        partial.clear();
      }
    }
  }

  // Reports a run of hits of batch index; files is the batch's number of
  // files once it is searched, else 0. False when the report was ended.
  bool reportRun(uint64_t index, const HitRun& run, std::size_t files) {
    if (index != onReport_) {
      onReport_ = index;
      filesStarted_ = 0;
    }
    std::size_t at = 0;
    for (const HitRun::Record& r : run.records) {
      std::string_view text(run.text.data() + at, r.length);
      at += r.length;
      if (r.lineNumber == 0) {
        for (; filesStarted_ <= r.file; ++filesStarted_) startFile(report_);
        path_.assign(text);
      } else if (!reportHit(report_, path_, r.lineNumber, text)) {
        return false;
      }
    }
    for (; filesStarted_ < files; ++filesStarted_) startFile(report_);
    return true;
  }

  const SearchSetup& setup_;
  Report& report_;
  Matcher matcher_;
  std::unique_ptr<Batch> filling_;  // the walker's, not yet handed over
  std::mutex mutex_;
  // Searchers wait on workCv_ for batches and on roomCv_ for room for their
  // hits, the walker on walkCv_ for room in the queue, the reporter on
  // mainCv_ for hits.
  std::condition_variable workCv_, roomCv_, walkCv_, mainCv_;
  std::deque<std::unique_ptr<Batch>> batches_;  // [0] has index headIndex_
  uint64_t nextIndex_ = 0, nextToSearch_ = 0, headIndex_ = 0;
  std::size_t bufferedBytes_ = 0;
  const std::size_t maxDirectories_;
  std::size_t queuedDirectories_ = 0;  // held by batches not yet searched
  int idleCount_ = 0, roomWaiters_ = 0;
  bool walkerWaiting_ = false, reporterWaiting_ = false;
  bool walkDone_ = false;
  std::atomic<int> idleSearchers_{0};  // idleCount_, for the walker to peek
  // The batch whose searcher is to hand over its hits at once.
  std::atomic<uint64_t> flushWanted_{noBatch};
  std::atomic<bool> stop_{false};
  // The reporting thread's: the batch on report, its files begun (each
  // with startFile) and the path of the file whose hits are reported.
  uint64_t onReport_ = noBatch;
  std::size_t filesStarted_ = 0;
  std::string path_;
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
