// The resource library reader on arbitrary bytes (up to 256 KiB, room for trees of thousands
// of directories): the headers and the raw-data branch are read, a few lookups made, and
// every byte of every resource served is touched, so that a range the reader let through past
// the input shows at once.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "reslib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pictavo::reslib;
  TResourceLibrary lib;
  if (lib.LoadBytes(data, size) != TResLibStatus::Ok) return 0;
  unsigned sum = 0;
  // Raw data, read at load, and two other types whose branches are read at the lookup.
  for (const auto& [type, name] : {std::pair<std::uint16_t, const char*>{kRtRcData, "THUMBS1"},
                                   {kRtRcData, "thumbs10"}, {kRtRcData, "FRAME1"}, {kRtRcData, ""}, {kRtRcData, "A"},
                                   {6, "TABLE1"}, {3, "A"}}) {
    TResourceBytes found;
    if (lib.Find(type, name, &found) != TResLibStatus::Ok) continue;
    if (found.Data < data || found.Size == 0 || found.Size > size ||
        static_cast<std::size_t>(found.Data - data) > size - found.Size)
      __builtin_trap();  // served bytes outside the input
    for (std::size_t i = 0; i < found.Size; ++i) sum += found.Data[i];
  }
  for (const TResourceEntry& e : lib.Entries()) {
    if (e.FileOffset > size || e.Size > size - e.FileOffset) __builtin_trap();
    sum += static_cast<unsigned>(lib.Name(e).size());
  }
  volatile unsigned keep = sum;
  (void)keep;
  return 0;
}
