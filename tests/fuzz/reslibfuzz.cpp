// The resource library reader on arbitrary bytes: the headers and tree are read, a few
// lookups made, and every byte of every resource served is touched, so that a range the
// reader let through past the input shows at once.
#include <cstddef>
#include <cstdint>

#include "reslib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pictavo::reslib;
  TResourceLibrary lib;
  if (lib.LoadBytes(data, size) != TResLibStatus::Ok) return 0;
  unsigned sum = 0;
  for (const char* name : {"THUMBS1", "thumbs10", "FRAME1", "", "A"}) {
    TResourceBytes found;
    if (lib.Find(kRtRcData, name, &found) != TResLibStatus::Ok) continue;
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
