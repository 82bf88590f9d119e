// Large blocks ask for 2 MB pages over the whole pages they hold, and nothing beyond: the
// advice sticks to the memory after the block is freed, so advising a neighbour's pages would
// change how other allocations are backed.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/pixelstorage.h"

namespace {

// The address ranges inside [from, to) that the kernel marks as advised for large pages.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> AdvisedRanges(std::uintptr_t from, std::uintptr_t to) {
  std::ifstream maps("/proc/self/smaps");
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> out;
  std::string line;
  std::uintptr_t start = 0, end = 0;
  while (std::getline(maps, line)) {
    std::uintptr_t a = 0, b = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> a >> dash >> b && dash == '-' && line.find(' ') != std::string::npos &&
        line.find(':') > line.find(' ')) {
      start = a, end = b;
    } else if (line.rfind("VmFlags:", 0) == 0 && line.find(" hg") != std::string::npos && start < to && end > from) {
      out.emplace_back(start, end);
    }
  }
  return out;
}

TEST(LargePages, OnlyTheWholePagesOfALargeBlockAreAdvised) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), span = std::size_t{40} << 20;
  void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* base = static_cast<std::uint8_t*>(mapped);
  if (::madvise(base, page, MADV_HUGEPAGE) != 0) {
    ::munmap(mapped, span);
    GTEST_SKIP() << "this kernel takes no advice on large pages";
  }
  ::madvise(base, page, MADV_NOHUGEPAGE);
  const auto at = reinterpret_cast<std::uintptr_t>(base);
  // A block that starts and ends inside pages, and a small one.
  PreferLargePages(base + 3 * page + 100, (std::size_t{20} << 20) + 5);
  PreferLargePages(base + (std::size_t{30} << 20), std::size_t{1} << 20);
  const auto advised = AdvisedRanges(at, at + span);
  ASSERT_EQ(advised.size(), 1u);
  EXPECT_EQ(advised[0].first, at + 4 * page);
  EXPECT_EQ(advised[0].second, at + 3 * page + (std::size_t{20} << 20));
  ::munmap(mapped, span);
}

}  // namespace
