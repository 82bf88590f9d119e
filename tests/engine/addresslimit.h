// Memory that really runs out: a child process whose address space is limited to what it
// uses already plus a headroom. Allocations past it fail as they do on a full machine (mmap
// refuses, malloc returns null, operator new throws), which no hook inside the engine could
// show as faithfully.
//
// The sanitizers reserve terabytes of address space for their shadow memory, so no such limit
// can be set under them: tests built on it skip there.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PICTAVO_ADDRESS_LIMIT_UNAVAILABLE 1
#endif

namespace address_limit {

// Limits this process to its present address space plus headroom bytes; false when the
// limit cannot be set.
inline bool LimitTo(std::uint64_t headroom) {
  unsigned long long pages = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return false;
  const bool read = std::fscanf(f, "%llu", &pages) == 1;
  std::fclose(f);
  if (!read) return false;
  const std::uint64_t now = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const rlimit limit{now + headroom, now + headroom};
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

// FNV-1a over bytes, to see that a picture too large to copy under the limit is unchanged.
inline std::uint64_t Hash(std::uint64_t h, const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}
constexpr std::uint64_t kHashStart = 14695981039346656037ull;

}  // namespace address_limit
