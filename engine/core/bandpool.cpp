#include "bandpool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "globalsettings.h"

namespace {

std::atomic<int> forcedBands{0};
// True on the pool's workers and on a caller while its bands run: a nested call then runs
// its bands itself instead of waiting for threads that are busy with the outer call.
thread_local bool insideBands = false;

struct TBandJob {
  TBandJob(const TIEBandFn& f, int rows, int n) : fn(&f), h(rows), bands(n) {}
  const TIEBandFn* fn;
  int h;
  int bands;
  int next = 0;     // next band to hand out (under the pool's mutex)
  int pending = 0;  // bands not finished yet (under the pool's mutex)
  std::exception_ptr error;
  std::atomic<long long> rows{0};
};

// Raises the progress of every row counted since the last call, in order; calling thread only.
std::function<void()> Drainer(TBandJob& job, const TIERowsDoneFn& progress) {
  return [&job, &progress, reported = 0LL]() mutable {
    const long long n = job.rows.load(std::memory_order_relaxed);
    while (reported < n) progress(++reported);
  };
}

}  // namespace

class TIEBandPool {
 public:
  static TIEBandPool& Instance() {
    static TIEBandPool pool;
    return pool;
  }
  int Threads() const { return static_cast<int>(threads_.size()); }
  void Run(int h, int bands, const TIEBandFn& fn, const TIERowsDoneFn& progress);

 private:
  TIEBandPool() {
    const int n = std::max(1, GlobalSettings().ProcessorCoreCount() - 1);
    // Threads that cannot be started are no failure: the pool works with those it has, and
    // with none every band runs on the calling thread.
    try {
      threads_.reserve(n);
      for (int i = 0; i < n; ++i) threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }
  ~TIEBandPool() {
    {
      std::lock_guard<std::mutex> lk(m_);
      stop_ = true;
    }
    work_.notify_all();
    for (auto& t : threads_) t.join();
  }
  static void RunBand(TBandJob& job, int band, const std::function<void()>* drain) {
    TIEBandRows rows(&job.rows, drain);
    (*job.fn)(BandFirstRow(job.h, job.bands, band), BandFirstRow(job.h, job.bands, band + 1), rows);
  }
  static void RunInline(int h, int bands, const TIEBandFn& fn, const TIERowsDoneFn& progress);
  void Work();
  // Takes the next band of the current job and runs it; false when none is left.
  bool TakeBand(std::unique_lock<std::mutex>& lk, TBandJob& job, const std::function<void()>* drain);

  std::mutex m_;
  std::condition_variable work_, done_;
  std::vector<std::thread> threads_;
  TBandJob* job_ = nullptr;
  bool stop_ = false;
  std::mutex caller_;  // one job at a time
};

bool TIEBandPool::TakeBand(std::unique_lock<std::mutex>& lk, TBandJob& job, const std::function<void()>* drain) {
  if (job.next >= job.bands) return false;
  const int band = job.next++;
  lk.unlock();
  std::exception_ptr error;
  try {
    RunBand(job, band, drain);
  } catch (...) {
    error = std::current_exception();
  }
  lk.lock();
  if (error && !job.error) job.error = error;
  if (--job.pending == 0) done_.notify_all();
  return true;
}

void TIEBandPool::Work() {
  insideBands = true;
  std::unique_lock<std::mutex> lk(m_);
  for (;;) {
    work_.wait(lk, [this] { return stop_ || (job_ && job_->next < job_->bands); });
    if (stop_) return;
    TakeBand(lk, *job_, nullptr);
  }
}

void TIEBandPool::RunInline(int h, int bands, const TIEBandFn& fn, const TIERowsDoneFn& progress) {
  TBandJob job(fn, h, bands);
  const std::function<void()> drain = Drainer(job, progress);
  for (int b = 0; b < bands; ++b) RunBand(job, b, progress ? &drain : nullptr);
}

void TIEBandPool::Run(int h, int bands, const TIEBandFn& fn, const TIERowsDoneFn& progress) {
  if (bands <= 1 || insideBands || threads_.empty()) return RunInline(h, bands, fn, progress);
  std::unique_lock<std::mutex> callerLock(caller_, std::try_to_lock);
  if (!callerLock.owns_lock()) return RunInline(h, bands, fn, progress);

  TBandJob job(fn, h, bands);
  job.pending = bands;
  const std::function<void()> drain = Drainer(job, progress);
  const std::function<void()>* callerDrain = progress ? &drain : nullptr;

  insideBands = true;
  std::unique_lock<std::mutex> lk(m_);
  job_ = &job;
  work_.notify_all();
  while (TakeBand(lk, job, callerDrain)) {
  }
  // The caller has no band left: wait for the workers, reporting their rows as they come.
  while (job.pending > 0) {
    if (!callerDrain) {
      done_.wait(lk, [&] { return job.pending == 0; });
      break;
    }
    done_.wait_for(lk, std::chrono::milliseconds(2), [&] { return job.pending == 0; });
    if (job.error) continue;
    lk.unlock();
    std::exception_ptr error;
    try {
      drain();
    } catch (...) {
      error = std::current_exception();
    }
    lk.lock();
    if (error && !job.error) job.error = error;
  }
  job_ = nullptr;
  std::exception_ptr error = job.error;
  lk.unlock();
  insideBands = false;
  if (error) std::rethrow_exception(error);
  if (callerDrain) drain();
}

int RowBandCount(int h, int minRows) {
  const int forced = forcedBands.load(std::memory_order_relaxed);
  if (forced > 0) return forced;
  if (h <= 0) return 1;
  const int perBand = std::max(1, minRows);
  const int most = BandPoolThreads() + 1;
  return std::clamp(h / perBand, 1, most);
}

int BandPoolThreads() { return TIEBandPool::Instance().Threads(); }

void SetForcedBandCount(int n) { forcedBands.store(n > 0 ? n : 0, std::memory_order_relaxed); }

void ParallelBands(int h, int bands, const TIEBandFn& fn, const TIERowsDoneFn& progress) {
  if (h <= 0 || !fn) return;
  TIEBandPool::Instance().Run(h, std::max(1, bands), fn, progress);
}

void ParallelRows(int h, int minRows, const TIEBandFn& fn, const TIERowsDoneFn& progress) {
  ParallelBands(h, RowBandCount(h, minRows), fn, progress);
}
