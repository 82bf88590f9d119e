// The most memory the test program held at once while a piece of it ran, from the kernel's
// own high-water mark, which a write to clear_refs brings down to what is held now.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

// A field of /proc/self/status in kilobytes, -1 when there is none.
inline std::int64_t ProcStatusKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  return -1;
}

// The bytes that the peak rose above what was held as body began; -1 when the kernel keeps no
// resettable mark.
inline std::int64_t PeakGrowthBytes(const std::function<void()>& body) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    if (!(reset << "5" << std::flush)) return -1;
  }
  const std::int64_t before = ProcStatusKb("VmHWM");
  body();
  const std::int64_t after = ProcStatusKb("VmHWM");
  return before < 0 || after < 0 ? -1 : (after - before) * 1024;
}
