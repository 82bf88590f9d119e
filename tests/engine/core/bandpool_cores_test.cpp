// The pool is sized for the cores the process may use: the machine's, its affinity mask's and
// its cgroup quota's, whichever are fewest.
#include <gtest/gtest.h>

#include <sched.h>

#include <string>
#include <thread>

#include "core/bandpool.h"
#include "core/globalsettings.h"

namespace {

struct QuotaCase {
  std::string cpuMax;
  int cpus;
};

class CpuMax : public ::testing::TestWithParam<QuotaCase> {};

// A quota is divided by its period and rounded up: 250000 over 100000 is 2.5 and gives 3, 50000
// over 100000 gives 1; "max", empty, non-numeric, zero or negative quotas give 0, meaning no
// limit.
TEST_P(CpuMax, QuotaRoundsUpToWholeCpus) { EXPECT_EQ(QuotaCpus(GetParam().cpuMax), GetParam().cpus) << GetParam().cpuMax; }

INSTANTIATE_TEST_SUITE_P(Cores, CpuMax,
                         ::testing::Values(QuotaCase{"max 100000\n", 0}, QuotaCase{"max\n", 0},
                                           QuotaCase{"200000 100000\n", 2}, QuotaCase{"250000 100000\n", 3},
                                           QuotaCase{"50000 100000\n", 1}, QuotaCase{"100000 50000", 2},
                                           QuotaCase{"100000", 1}, QuotaCase{"", 0}, QuotaCase{"junk 100000", 0},
                                           QuotaCase{"0 100000", 0}, QuotaCase{"-1 100000", 0}));

// The two-number form follows the same rule: 150000 over 100000 rounds up to 2, while a quota of
// -1 or a zero period gives 0 instead of a count.
TEST(Cores, VersionOneQuotaAndPeriod) {
  EXPECT_EQ(QuotaCpus(-1, 100000), 0);  // no quota
  EXPECT_EQ(QuotaCpus(150000, 100000), 2);
  EXPECT_EQ(QuotaCpus(400000, 100000), 4);
  EXPECT_EQ(QuotaCpus(100000, 0), 0);
}

// Zero arguments count as no limit and the smallest nonzero one wins, so (8, 6, 3) gives 3; with
// every argument at zero the result is still at least 1.
TEST(Cores, TheFewestLimitWins) {
  EXPECT_EQ(FewestCores(8, 0, 0), 8);
  EXPECT_EQ(FewestCores(8, 2, 0), 2);
  EXPECT_EQ(FewestCores(8, 0, 3), 3);
  EXPECT_EQ(FewestCores(8, 6, 3), 3);
  EXPECT_EQ(FewestCores(4, 64, 16), 4);
  EXPECT_EQ(FewestCores(0, 0, 0), 1);
}

// The mask of the calling thread narrowed to one CPU: the usable count follows it.
TEST(Cores, AffinityMaskLimitsTheUsableCores) {
  // Both stay at -1 when the thread returns early because an affinity call failed, which the
  // assertion below reports instead of comparing counts.
  int got = -1, affinity = -1;
  // A thread of its own is narrowed, so the affinity of the thread running the rest of the tests
  // is left as it was.
  std::thread([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return;
    // The lowest CPU already in the mask is kept, so the narrowed mask holds a CPU the thread was
    // allowed to use and the set call can succeed.
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &set)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return;
    affinity = AffinityCpus();
    got = UsableCores();
  }).join();
  ASSERT_NE(got, -1) << "the system refused the affinity calls";
  EXPECT_EQ(affinity, 1);
  EXPECT_EQ(got, 1);
}

// Zero from AffinityCpus or CgroupQuotaCpus means no limit, so those bounds are checked only when
// positive; the worker count is one fewer than the usable cores but at least 1, so 4 cores give 3
// workers and 1 core gives 1.
TEST(Cores, PoolIsSizedForTheUsableCores) {
  EXPECT_GE(UsableCores(), 1);
  EXPECT_LE(UsableCores(), GlobalSettings().ProcessorCoreCount());
  if (AffinityCpus() > 0) {
    EXPECT_LE(UsableCores(), AffinityCpus());
  }
  if (CgroupQuotaCpus() > 0) {
    EXPECT_LE(UsableCores(), CgroupQuotaCpus());
  }
  EXPECT_EQ(BandPoolThreads(), std::max(1, UsableCores() - 1));
}

}  // namespace
