// Reading a file in a forked child that may grow by only so much address space and is killed
// when it hangs: how a read ends, and how long it took, as the reader tests assert them.
#pragma once

#include <malloc.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <string>

#include "childprocess.h"
#include "core/globalsettings.h"
#include "io/imageio.h"

namespace boundedread {

// The address space the process holds now.
inline std::uint64_t AddressSpaceBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

enum TOutcome : int {
  kRefusedInTime = 0,  // false, the aborting flag up, a reason given, within the time
  kRead = 1,           // the read succeeded
  kRefusedSlowly = 2,  // refused, but after the time allowed
  kRefusedBadly = 3,   // false without the aborting flag or without a reason
  kDied = -1,          // crashed, aborted (an exception escaped) or hung until the alarm
};

enum class TRoad { kContent, kExtension, kParams };

// The read itself, in the process that runs it: limited to extraMb more address space than
// it holds, the outcome as its exit status.
[[noreturn]] inline void RunBoundedRead(const std::string& path, std::uint64_t extraMb, double maxSeconds, TRoad road) {
  // Every large block from a fresh mapping, and pictures in memory only (a temporary file
  // would take what memory cannot).
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  GlobalSettings().DefaultMemoryThreshold = std::int64_t{1} << 50;
  GlobalSettings().FallbackToTempFile = false;
  const rlim_t limit = static_cast<rlim_t>(AddressSpaceBytes() + (extraMb << 20));
  const rlimit rl{limit, limit};
  if (::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(4);
  TIEBitmap bmp;
  TImageIO io(&bmp);
  const auto processorSeconds = [] {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };
  const double processorStart = processorSeconds();
  const auto start = std::chrono::steady_clock::now();
  const bool ok = road == TRoad::kContent     ? io.ReadFileByContent(path)
                  : road == TRoad::kExtension ? io.ReadFileByExtension(path)
                                              : io.ReadFileParams(path);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double worked = processorSeconds() - processorStart;
  if (ok) ::_exit(kRead);
  if (!io.Aborting() || io.ErrorText().empty()) ::_exit(kRefusedBadly);
  // On a loaded machine the read also waits its turn for a processor: the time it worked
  // itself, over all its threads, within the limit is in time too.
  ::_exit(seconds <= maxSeconds || worked <= maxSeconds ? kRefusedInTime : kRefusedSlowly);
}

// The test that a bounded read runs in (readerbounds_test.cpp), and the environment that
// tells it what to read.
constexpr const char* kChildTest = "ReaderBoundsChild.ReadTheFileNamedInTheEnvironment";
constexpr const char* kChildPath = "PICTAVO_BOUNDED_READ";

// Reads path in a fresh run of this test program (a forked copy would inherit the memory
// arenas that earlier tests left, which take allocations the limit should refuse), limited
// as RunBoundedRead says and killed after hangSeconds; a refusal counts as in time within
// maxSeconds, of the clock or of the processor time the read itself took.
inline int ReadBounded(const std::string& path, std::uint64_t extraMb = 256, double maxSeconds = 1.0,
                       TRoad road = TRoad::kContent, unsigned hangSeconds = 20) {
  const std::string filter = std::string("--gtest_filter=") + kChildTest;
  const std::string how = std::to_string(extraMb) + " " + std::to_string(maxSeconds) + " " +
                          std::to_string(static_cast<int>(road));
  return InChild([&] {
    ::alarm(hangSeconds);
    ::setenv(kChildPath, path.c_str(), 1);
    ::setenv("PICTAVO_BOUNDED_READ_HOW", how.c_str(), 1);
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0) ::dup2(devNull, 1);  // the test program's own report
    ::execl("/proc/self/exe", "bounded-read", filter.c_str(), static_cast<char*>(nullptr));
    ::_exit(5);
    return false;
  });
}

// In the run that ReadBounded starts: does the read and exits; elsewhere nothing.
inline void RunBoundedReadFromEnvironment() {
  const char* path = std::getenv(kChildPath);
  const char* how = std::getenv("PICTAVO_BOUNDED_READ_HOW");
  if (path == nullptr || how == nullptr) return;
  unsigned long long extraMb = 0;
  double maxSeconds = 0;
  int road = 0;
  if (std::sscanf(how, "%llu %lf %d", &extraMb, &maxSeconds, &road) != 3) ::_exit(6);
  RunBoundedRead(path, extraMb, maxSeconds, static_cast<TRoad>(road));
}

// The growth of the peak resident memory while fn runs in a child, in megabytes; -1 when the
// child failed (fn returned false or died).
template <class Fn>
int PeakGrowthMb(Fn&& fn) {
  auto hwm = [] {
    std::ifstream status("/proc/self/status");
    std::string key;
    long kb = 0;
    while (status >> key)
      if (key == "VmHWM:") {
        status >> kb;
        break;
      }
    return kb;
  };
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  const int status = InChild([&] {
    ::close(pipeFds[0]);
    const long before = hwm();
    const bool ok = fn();
    const int grown = static_cast<int>((hwm() - before) / 1024);
    return ok && ::write(pipeFds[1], &grown, sizeof grown) == static_cast<ssize_t>(sizeof grown);
  });
  ::close(pipeFds[1]);
  int grown = -1;
  const bool got = ::read(pipeFds[0], &grown, sizeof grown) == static_cast<ssize_t>(sizeof grown);
  ::close(pipeFds[0]);
  return status == 0 && got ? grown : -1;
}

}  // namespace boundedread
