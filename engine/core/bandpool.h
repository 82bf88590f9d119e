// Rows of a picture split into contiguous bands that run on a small pool of worker threads.
// The pool is started on first use with one thread less than the cores the process may use
// (UsableCores; the calling thread takes bands too) and lives until the program ends. Bands
// never change a result: a routine handed to ParallelRows must write only its own rows and
// read only what no band writes, so any band count gives the same bytes.
//
// Progress stays on the calling thread: workers only count the rows they have finished, and
// the caller turns that count into reports, once for every count 1, 2, … in order, exactly
// the sequence a single band would give. Handlers therefore never see another thread.
#pragma once

#include <atomic>
#include <functional>
#include <string_view>

class TIEBandRows {
 public:
  // Counts rows as finished (call it after each row, or with the rows of a batch).
  void Done(int rows = 1) {
    count_->fetch_add(rows, std::memory_order_relaxed);
    if (drain_) (*drain_)();
  }

 private:
  friend class TIEBandPool;
  TIEBandRows(std::atomic<long long>* count, const std::function<void()>* drain)
      : count_(count), drain_(drain) {}
  std::atomic<long long>* count_;
  const std::function<void()>* drain_;  // set on the calling thread only
};

// fn(first, end, rows) handles rows first … end − 1 and counts them on rows.
using TIEBandFn = std::function<void(int first, int end, TIEBandRows& rows)>;
// Called on the calling thread with each count of finished rows, 1, 2, … in order.
using TIERowsDoneFn = std::function<void(long long rowsDone)>;

// Runs fn over rows 0 … h − 1 in contiguous bands of at least minRows rows, at most one per
// core, and returns when every band has finished. An exception thrown by a band is passed
// on to the caller after all bands have ended (the first one when several throw). Called
// from inside a band, or while another thread has the pool, the bands run one after the
// other on the calling thread.
void ParallelRows(int h, int minRows, const TIEBandFn& fn, const TIERowsDoneFn& progress = {});
// The same with a given number of bands (at least 1); band t covers rows
// t·h/n … (t+1)·h/n − 1, so when h < n some bands are empty.
void ParallelBands(int h, int bands, const TIEBandFn& fn, const TIERowsDoneFn& progress = {});
// The first row of band t of ParallelBands(h, bands, …); band t ends where band t + 1 begins.
inline int BandFirstRow(int h, int bands, int t) {
  return static_cast<int>(static_cast<long long>(h) * t / (bands < 1 ? 1 : bands));
}
// The number of bands ParallelRows would use for h rows.
int RowBandCount(int h, int minRows);
// Worker threads of the pool (starting it when it is not running yet).
int BandPoolThreads();
// For tests: every ParallelRows uses exactly n bands, whatever the rows and cores; 0 goes
// back to the automatic count.
void SetForcedBandCount(int n);

// The cores the pool is sized for: the machine's cores (GlobalSettings), no more than the CPUs
// the process may run on (its affinity mask) and its cgroup's CPU quota rounded up; at least 1.
int UsableCores();
// The parts, split out so they can be tested. CPUs of the calling thread's affinity mask (0
// when the system cannot tell); the CPUs a cgroup quota allows, rounded up, from the contents
// of a cgroup v2 cpu.max ("max 100000", "250000 100000") or from a v1 quota and period in
// microseconds (quota -1: none), 0 when there is no limit.
int AffinityCpus();
int QuotaCpus(std::string_view cpuMax);
int QuotaCpus(long long quotaMicros, long long periodMicros);
// The quota of the process's own cgroup and its parents (v2, then v1), 0 when none.
int CgroupQuotaCpus();
// The fewest of the machine's cores and the limits that apply (a limit of 0 is none).
int FewestCores(int machine, int affinity, int quota);

// Whether the engine's AVX2 loops may run: the processor has AVX2 and no test has switched
// them off. Every AVX2 loop has a baseline twin that gives the same bytes; tests switch the
// AVX2 loops off to compare the two.
bool Avx2LoopsEnabled();
void SetAvx2LoopsEnabled(bool enabled);
