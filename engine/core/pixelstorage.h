// Where a bitmap's rows live. The bitmap only asks for row addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TIEPixelStorage {
 public:
  virtual ~TIEPixelStorage() = default;
  virtual bool InTempFile() const = 0;
  // One block holding every row at rowLength strides.
  virtual bool Contiguous() const = 0;
};

// One block, or several blocks of whole rows when one block cannot be had.
std::unique_ptr<TIEPixelStorage> AllocateMemoryStorage(std::int64_t rowLength, int height, bool allowSegments,
                                                       std::vector<std::uint8_t*>& rows);
// A memory-mapped temporary file: mode 0600, an unpredictable name, unlinked at once so
// that nothing is left on disk whatever happens to the process. With fill, the file starts
// as a copy of those height rows of rowLength bytes each: they are written through the file
// rather than through the mapping, whose first touch of every page would have the kernel
// clear (or read) it only for the copy to overwrite it.
std::unique_ptr<TIEPixelStorage> AllocateTempFileStorage(std::int64_t rowLength, int height, const char* folder,
                                                         std::vector<std::uint8_t*>& rows,
                                                         const std::uint8_t* const* fill = nullptr);

// Asks the kernel to back a block of 8 MB or more with 2 MB pages: a fresh page costs a fault
// when it is first touched, and a picture is touched whole, so that is one fault where 4 KB
// pages take 512. Memory of picture size that will be written whole (pixel storage, rasters,
// a file read whole) asks for it; the pages hold the same bytes either way.
void PreferLargePages(void* block, std::size_t size);

// For tests: the next n requests for pixel storage (memory or file) succeed and every one
// after them fails, as when memory and disk have run out; a negative n ends it. The requests
// are those of picture storage and of every scratch buffer that goes through
// MemoryRequestRefused (core/outofmemory.h).
void SetPixelStorageFailureForTests(int successesLeft);
// For tests: the requests for pixel storage made since the last SetPixelStorageFailureForTests.
int PixelStorageRequestsForTests();
// One request for memory of picture or routine size: counted, and true when the failure
// injector refuses it. One relaxed atomic add when no test has set a limit.
bool MemoryRequestRefused();
