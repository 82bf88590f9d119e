#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/bandpool.h"
#include "core/globalsettings.h"
#include "core/iebitmap.h"
#include "proc/imageproc.h"

namespace {

// Forces a band count for one test and puts the automatic count back afterwards.
struct ForcedBands {
  explicit ForcedBands(int n) { SetForcedBandCount(n); }
  ~ForcedBands() { SetForcedBandCount(0); }
};

}  // namespace

TEST(BandPool, BandsCoverEveryRowOnceInContiguousRuns) {
  for (int bands : {1, 2, 3, 8}) {
    for (int h : {1, 2, 3, 7, 100, 1001}) {
      std::vector<int> owner(h, -1);
      std::mutex m;
      std::vector<std::pair<int, int>> seen;
      ParallelBands(h, bands, [&](int first, int end, TIEBandRows& rows) {
        {
          std::lock_guard<std::mutex> lk(m);
          seen.push_back({first, end});
        }
        for (int y = first; y < end; ++y) {
          owner[y] = first;  // each row belongs to exactly one band, so no two threads meet here
          rows.Done();
        }
      });
      ASSERT_EQ(static_cast<int>(seen.size()), bands) << h;
      std::multiset<std::pair<int, int>> got(seen.begin(), seen.end()), want;
      for (int t = 0; t < bands; ++t)
        want.insert({static_cast<int>(1LL * h * t / bands), static_cast<int>(1LL * h * (t + 1) / bands)});
      EXPECT_EQ(got, want) << h << " rows in " << bands;
      for (int y = 0; y < h; ++y) EXPECT_GE(owner[y], 0) << y;
    }
  }
}

TEST(BandPool, RowBandCountFollowsRowsCoresAndTheForcedCount) {
  EXPECT_GE(BandPoolThreads(), 1);
  EXPECT_EQ(RowBandCount(10, 64), 1);   // too few rows to split
  EXPECT_EQ(RowBandCount(0, 64), 1);
  EXPECT_LE(RowBandCount(1 << 20, 1), BandPoolThreads() + 1);
  EXPECT_EQ(RowBandCount(1 << 20, 1), BandPoolThreads() + 1);
  ForcedBands forced(3);
  EXPECT_EQ(RowBandCount(10, 64), 3);
  EXPECT_EQ(RowBandCount(1, 1), 3);
}

// Whatever the band count, progress is raised on the calling thread, once for every count
// of finished rows, in order: the sequence a single band gives.
TEST(BandPool, ProgressIsRaisedOnTheCallingThreadInRowOrder) {
  const auto caller = std::this_thread::get_id();
  for (int bands : {1, 2, 3, 8}) {
    ForcedBands forced(bands);
    const int h = 257;
    std::vector<long long> reports;
    bool otherThread = false;
    std::atomic<int> rowsWritten{0};
    ParallelRows(
        h, 1,
        [&](int first, int end, TIEBandRows& rows) {
          for (int y = first; y < end; ++y) {
            rowsWritten.fetch_add(1);
            rows.Done();
          }
        },
        [&](long long done) {
          if (std::this_thread::get_id() != caller) otherThread = true;
          reports.push_back(done);
        });
    EXPECT_FALSE(otherThread) << bands;
    ASSERT_EQ(static_cast<int>(reports.size()), h) << bands;
    for (int i = 0; i < h; ++i) ASSERT_EQ(reports[i], i + 1) << bands;
    EXPECT_EQ(rowsWritten.load(), h);
  }
}

TEST(BandPool, AnExceptionInABandReachesTheCallerAndThePoolStaysUsable) {
  for (int bands : {1, 2, 8}) {
    std::atomic<int> finished{0};
    EXPECT_THROW(ParallelBands(80, bands,
                               [&](int first, int end, TIEBandRows&) {
                                 if (first <= 40 && 40 < end) throw std::runtime_error("band");
                                 finished.fetch_add(end - first);
                               }),
                 std::runtime_error)
        << bands;
    std::atomic<int> rows{0};
    ParallelBands(80, bands, [&](int first, int end, TIEBandRows&) { rows.fetch_add(end - first); });
    EXPECT_EQ(rows.load(), 80);
  }
  // A throwing progress handler reaches the caller too, after every band has ended.
  std::atomic<int> rows{0};
  EXPECT_THROW(ParallelBands(
                   64, 4,
                   [&](int first, int end, TIEBandRows& r) {
                     for (int y = first; y < end; ++y, r.Done()) rows.fetch_add(1);
                   },
                   [](long long done) {
                     if (done == 5) throw std::runtime_error("progress");
                   }),
               std::runtime_error);
  std::atomic<int> after{0};
  ParallelBands(64, 4, [&](int first, int end, TIEBandRows&) { after.fetch_add(end - first); });
  EXPECT_EQ(after.load(), 64);
}

// A band that splits its own rows again, and callers on several threads at once, finish
// with every row done (the inner and the competing calls run their bands themselves).
TEST(BandPool, NestedAndConcurrentCallsFinish) {
  std::vector<std::uint8_t> grid(64 * 64, 0);
  ParallelBands(64, 4, [&](int first, int end, TIEBandRows&) {
    for (int y = first; y < end; ++y)
      ParallelBands(64, 4, [&, y](int x0, int x1, TIEBandRows&) {
        for (int x = x0; x < x1; ++x) grid[y * 64 + x] += 1;
      });
  });
  for (std::uint8_t v : grid) ASSERT_EQ(v, 1);

  std::vector<std::thread> callers;
  std::vector<long long> sums(4, 0);
  for (int c = 0; c < 4; ++c)
    callers.emplace_back([&, c] {
      for (int round = 0; round < 20; ++round) {
        std::atomic<long long> sum{0};
        ParallelBands(1000, 3, [&](int first, int end, TIEBandRows&) {
          long long s = 0;
          for (int y = first; y < end; ++y) s += y;
          sum.fetch_add(s);
        });
        sums[c] += sum.load();
      }
    });
  for (auto& t : callers) t.join();
  for (long long s : sums) EXPECT_EQ(s, 20LL * 999 * 1000 / 2);
}

// The settings the workers read are asked of the system once, safely from any thread.
TEST(Settings, LazyFieldsAreSafeFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<int> cores(8);
  std::vector<std::uint64_t> memory(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      cores[i] = GlobalSettings().ProcessorCoreCount();
      memory[i] = GlobalSettings().PhysicalMemory();
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(cores[i], GlobalSettings().ProcessorCoreCount());
    EXPECT_EQ(memory[i], GlobalSettings().PhysicalMemory());
    EXPECT_GE(cores[i], 1);
  }
  const int system = GlobalSettings().ProcessorCoreCount();
  GlobalSettings().SetProcessorCoreCount(3);
  EXPECT_EQ(GlobalSettings().ProcessorCoreCount(), 3);
  GlobalSettings().SetProcessorCoreCount(0);  // back to what the system says
  EXPECT_EQ(GlobalSettings().ProcessorCoreCount(), system);
}

// Threads that cannot be started are no failure. The pool starts once per process, so the
// check runs in a fresh copy of this program whose user may start no thread at all (a limit
// of 0 processes, which binds everyone but root): there the pool has no workers, every band
// runs on the calling thread and an operation that bands its rows still succeeds.
TEST(BandPool, ThreadsThatCannotStartLeaveTheBandsToTheCaller) {
  static const char kChildMark[] = "PICTAVO_NO_THREADS_CHILD=1";
  if (const char* mark = std::getenv("PICTAVO_NO_THREADS_CHILD"); mark && *mark == '1') {
    EXPECT_EQ(BandPoolThreads(), 0);
    ForcedBands eight(8);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> done(200, 0);
    bool elsewhere = false;
    ParallelRows(200, 1, [&](int first, int end, TIEBandRows& rows) {
      elsewhere |= std::this_thread::get_id() != caller;
      for (int y = first; y < end; ++y) {
        ++done[static_cast<std::size_t>(y)];
        rows.Done();
      }
    });
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(done, std::vector<int>(200, 1));
    TIEBitmap picture(300, 200, ie24RGB);
    picture.FillAll(0x804020);
    auto proc = TImageProc::CreateForBitmap(&picture);
    EXPECT_TRUE(proc->EdgeDetect_Sobel());
    EXPECT_EQ(picture.PixelFormat(), ie8g);
    return;
  }
  // Everything the child needs is made before the fork: after it only exec may follow.
  // The leak check would need a thread. It goes last, as a later setting of the same option
  // (./test's detect_leaks=1) would win.
  std::string asan = "ASAN_OPTIONS=";
  if (const char* a = std::getenv("ASAN_OPTIONS"); a && *a) asan += std::string(a) + ":";
  asan += "detect_leaks=0";
  std::vector<std::string> env = {kChildMark, asan};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0 && std::strncmp(*e, "PICTAVO_NO_THREADS_CHILD=", 25) != 0) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char filter[] = "--gtest_filter=BandPool.ThreadsThatCannotStartLeaveTheBandsToTheCaller";
  char* argv[] = {self, filter, nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit none{0, 0};
    if ((geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) || setrlimit(RLIMIT_NPROC, &none) != 0) _exit(3);
    execve(self, argv, envp.data());
    _exit(4);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
