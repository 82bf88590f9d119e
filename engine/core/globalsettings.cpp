/*
 * Holds the process-wide settings, detecting MMX on x86 when built, and answers core count and
 * memory lazily. Cores come from a value of at least 1 in cores_, else from /proc/cpuinfo read
 * once, then hardware_concurrency, then 1.
 */
#include "globalsettings.h"

#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

TIEGlobalSettings::TIEGlobalSettings() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  HasMMX = __builtin_cpu_supports("mmx");
#endif
}

TIEGlobalSettings& GlobalSettings() {
  // A function-local static: built once, on the first call.
  static TIEGlobalSettings settings;
  return settings;
}

int CountPhysicalCores(const char* cpuinfo) {
  std::istringstream in(cpuinfo ? cpuinfo : "");
  std::string line;
  std::set<std::pair<long, long>> cores;  // (physical id, core id)
  long phys = 0, core = -1;
  bool any = false;
  // Records a (physical id, core id) pair only if a core id was seen, so hyperthreads sharing a
  // pair count once.
  auto flush = [&] {
    if (core >= 0) cores.insert({phys, core});
    phys = 0;
    core = -1;
  };
  while (std::getline(in, line)) {
    // A blank line ends one processor's block.
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
      flush();
      continue;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    std::string value = line.substr(colon + 1);
    try {
      // Unparsable values throw and are ignored, keeping the previous value.
      if (key == "physical id") phys = std::stol(value);
      else if (key == "core id") { core = std::stol(value); any = true; }
    } catch (...) {
    }
  }
  flush();
  return any ? static_cast<int>(cores.size()) : 0;
}

int TIEGlobalSettings::ProcessorCoreCount() {
  const int set = cores_.load(std::memory_order_relaxed);
  if (set >= 1) return set;
  std::call_once(coresAsked_, [this] {
    std::ifstream f("/proc/cpuinfo");
    std::stringstream ss;
    if (f) ss << f.rdbuf();
    int n = CountPhysicalCores(ss.str().c_str());
    if (n < 1) n = static_cast<int>(std::thread::hardware_concurrency());
    systemCores_ = n < 1 ? 1 : n;
  });
  return systemCores_;
}

std::uint64_t TIEGlobalSettings::PhysicalMemory() {
  std::call_once(memoryAsked_, [this] {
    long pages = sysconf(_SC_PHYS_PAGES);
    long size = sysconf(_SC_PAGE_SIZE);
    // If either query fails, memory_ keeps its prior value.
    if (pages > 0 && size > 0) memory_ = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
  });
  return memory_;
}
