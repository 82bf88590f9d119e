/*
 * Runs a function over rows split into bands, on a process-wide pool of worker threads plus the
 * calling thread, and sizes that pool from the machine's cores narrowed by the affinity mask and
 * by cgroup v1 and v2 CPU quotas. A caller publishes one job under the mutex; workers and the
 * caller take bands by index until none is left; the caller waits for the pending count to reach
 * zero and rethrows the first exception any band threw. Rows counted by bands through a shared
 * atomic become ordered progress calls on the caller's thread alone. Nested or concurrent calls
 * run their bands inline.
 */
#include "bandpool.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "globalsettings.h"

namespace {

// Zero means no override; a positive value replaces every RowBandCount result.
std::atomic<int> forcedBands{0};
std::atomic<bool> avx2Off{false};
// True on the pool's workers and on a caller while its bands run: a nested call then runs
// its bands itself instead of waiting for threads that are busy with the outer call.
thread_local bool insideBands = false;

// Lives on the caller's stack for one run; the pool points at it only while that run waits for it.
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
  // Reports each count in turn from the last one reported: with reported at 2 and rows at 5,
  // progress gets 3, 4 and 5. It holds job and progress by reference, so it lives in the same
  // scope as both.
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
    // One core is left for the calling thread, which takes bands too: 8 usable cores give 7
    // workers.
    const int n = std::max(1, UsableCores() - 1);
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
      // The flag is set under the mutex so that a worker between its check and its wait cannot
      // miss the wake-up.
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

// The band index is taken under the lock, which is dropped while the band runs so that other
// threads take bands meanwhile. Only the first exception is kept, and whichever thread finishes
// the last band wakes the caller.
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
    // Once the job's bands are all handed out, or job_ is cleared, workers sleep here.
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
  // One band, a call from inside a band or a pool without threads runs on this thread alone.
  if (bands <= 1 || insideBands || threads_.empty()) return RunInline(h, bands, fn, progress);
  // A second caller arriving while a job runs does its bands itself rather than wait for the pool.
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
    // With progress, the caller wakes every 2 ms to report the workers' rows; once an error is
    // recorded it only waits.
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
  // Cleared under the lock before the job on this stack goes away, since workers read job_ only
  // under it.
  job_ = nullptr;
  std::exception_ptr error = job.error;
  lk.unlock();
  insideBands = false;
  if (error) std::rethrow_exception(error);
  // Reports the rows counted after the last drain in the loop.
  if (callerDrain) drain();
}

int RowBandCount(int h, int minRows) {
  const int forced = forcedBands.load(std::memory_order_relaxed);
  if (forced > 0) return forced;
  if (h <= 0) return 1;
  const int perBand = std::max(1, minRows);
  const int most = BandPoolThreads() + 1;
  // Rows over minRows, capped at the threads plus the caller: 100 rows at 8 each give 12, which 7
  // workers cap at 8.
  return std::clamp(h / perBand, 1, most);
}

int BandPoolThreads() { return TIEBandPool::Instance().Threads(); }

void SetForcedBandCount(int n) { forcedBands.store(n > 0 ? n : 0, std::memory_order_relaxed); }

namespace {

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream f(path);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  out = ss.str();
  return true;
}

long long ReadNumber(const std::string& path, bool& ok) {
  std::string text;
  ok = ReadFile(path, text);
  if (!ok) return 0;
  try {
    return std::stoll(text);
  } catch (...) {
    ok = false;
    return 0;
  }
}

// The fewest CPUs any quota allows from dir up to root (a parent's quota binds its children).
template <class QuotaAt>
int FewestUpTo(const std::string& root, std::string path, QuotaAt&& quotaAt) {
  // Walks from root plus path up to root alone: for path /a/b it asks root/a/b, root/a and root,
  // keeping the smallest positive quota; zero means none.
  int fewest = 0;
  for (;;) {
    const int q = quotaAt(root + path);
    if (q > 0 && (fewest == 0 || q < fewest)) fewest = q;
    if (path.empty() || path == "/") break;
    const auto slash = path.find_last_of('/');
    path = slash == std::string::npos ? std::string() : path.substr(0, slash);
  }
  return fewest;
}

}  // namespace

int AffinityCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

int QuotaCpus(long long quotaMicros, long long periodMicros) {
  if (quotaMicros <= 0 || periodMicros <= 0) return 0;
  // Rounds up, so quota 150000 over period 100000 gives 2 CPUs, capped at 2^20.
  return static_cast<int>(std::min<long long>((quotaMicros + periodMicros - 1) / periodMicros, 1 << 20));
}

// The text is a quota and an optional period, 100000 when absent; max means no limit and returns
// 0.
int QuotaCpus(std::string_view cpuMax) {
  std::istringstream in{std::string(cpuMax)};
  std::string quota;
  long long period = 100000;
  if (!(in >> quota) || quota == "max") return 0;
  in >> period;
  try {
    return QuotaCpus(std::stoll(quota), period);
  } catch (...) {
    return 0;
  }
}

int CgroupQuotaCpus() {
  std::ifstream f("/proc/self/cgroup");
  std::string line, v2path, v1path;
  bool v1 = false;
  while (std::getline(f, line)) {
    // hierarchy-id:controllers:path
    const auto a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = "," + line.substr(a + 1, b - a - 1) + ",";
    // A v2 line has hierarchy id 0 and an empty controller list; a v1 line lists cpu among its
    // controllers.
    if (line.compare(0, a, "0") == 0 && controllers == ",,") v2path = line.substr(b + 1);
    else if (controllers.find(",cpu,") != std::string::npos) {
      v1 = true;
      v1path = line.substr(b + 1);
    }
  }
  int fewest = 0;
  auto fold = [&](int q) {
    if (q > 0 && (fewest == 0 || q < fewest)) fewest = q;
  };
  fold(FewestUpTo("/sys/fs/cgroup", v2path, [](const std::string& dir) {
    std::string text;
    return ReadFile(dir + "/cpu.max", text) ? QuotaCpus(text) : 0;
  }));
  if (v1) {
    // Inside a container the hierarchy's own root is mounted, so the path may not exist
    // below the mount: the mount's root is read too.
    for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"})
      fold(FewestUpTo(mount, v1path, [](const std::string& dir) {
        bool okQ = false, okP = false;
        const long long q = ReadNumber(dir + "/cpu.cfs_quota_us", okQ), p = ReadNumber(dir + "/cpu.cfs_period_us", okP);
        return okQ && okP ? QuotaCpus(q, p) : 0;
      }));
  }
  return fewest;
}

int FewestCores(int machine, int affinity, int quota) {
  // The machine count is at least one; an affinity or quota of zero leaves it as it is.
  int n = std::max(1, machine);
  if (affinity > 0) n = std::min(n, affinity);
  if (quota > 0) n = std::min(n, quota);
  return n;
}

int UsableCores() { return FewestCores(GlobalSettings().ProcessorCoreCount(), AffinityCpus(), CgroupQuotaCpus()); }

bool Avx2LoopsEnabled() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has && !avx2Off.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

void SetAvx2LoopsEnabled(bool enabled) { avx2Off.store(!enabled, std::memory_order_relaxed); }

void ParallelBands(int h, int bands, const TIEBandFn& fn, const TIERowsDoneFn& progress) {
  if (h <= 0 || !fn) return;
  // An empty range or an empty function does nothing, and a band count below one runs as one band.
  TIEBandPool::Instance().Run(h, std::max(1, bands), fn, progress);
}

void ParallelRows(int h, int minRows, const TIEBandFn& fn, const TIERowsDoneFn& progress) {
  ParallelBands(h, RowBandCount(h, minRows), fn, progress);
}
