// Content detection on arbitrary bytes, with and without a name: it reads only what it is given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "filetypes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t head = size < kSignatureBytes ? size : kSignatureBytes;
  DetectFileType(data, head, size);
  DetectFileType(data, head, size, "picture.nef");
  const TIOFileType type = DetectFileType(data, head, size, "x.iev");
  if (type < ioUnknown || type > ioHDP) __builtin_trap();
  return 0;
}
