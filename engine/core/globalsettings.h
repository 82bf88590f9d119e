// The pack-wide settings that the engine reads, one object kept until the program ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "ietypes.h"

enum TResampleFilter : std::uint8_t {
  rfNone = 0,
  rfTriangle = 1,
  rfHermite = 2,
  rfBell = 3,
  rfBSpline = 4,
  rfLanczos3 = 5,
  rfMitchell = 6,
  rfNearest = 7,
  rfLinear = 8,
  rfFastLinear = 9,
  rfBilinear = 10,
  rfBicubic = 11,
  rfProjectBW = 12,
  rfProjectWB = 13,
};

class TIEGlobalSettings {
 public:
  int RedWeight = 21, GreenWeight = 71, BlueWeight = 8;  // percent, for grey values
  int QuantizerMethod = -1;                              // automatic
  int QuantizerQuality = -1;
  bool HasMMX = false;  // the colour routines give the same results either way
  TResampleFilter DefaultResampleFilter = rfFastLinear;
  std::int64_t DefaultMemoryThreshold = -1;  // -1: worked out from the machine's memory
  bool FallbackToTempFile = true;
  bool AllowMemorySegments = true;
  // Where temporary pixel files are made; empty: $TMPDIR, else /var/tmp, else /tmp.
  const char* TempFolder = nullptr;

  // Physical cores, asked of the system once and kept; 1 when the system cannot tell.
  // Safe to call from several threads at once (the band pool's workers read it).
  int ProcessorCoreCount();
  void SetProcessorCoreCount(int n) { cores_.store(n, std::memory_order_relaxed); }
  // Total physical memory in bytes, 0 when unknown; asked once, safe from any thread.
  std::uint64_t PhysicalMemory();

 private:
  friend TIEGlobalSettings& GlobalSettings();
  TIEGlobalSettings();
  std::atomic<int> cores_{-1};
  std::once_flag coresAsked_;
  int systemCores_ = 1;
  std::uint64_t memory_ = 0;
  std::once_flag memoryAsked_;
};

TIEGlobalSettings& GlobalSettings();

// Reads the physical core count from a CPU topology listing (the contents of
// /proc/cpuinfo); 0 when it names none. Split out so the parsing can be tested.
int CountPhysicalCores(const char* cpuinfo);
