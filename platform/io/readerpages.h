// Memory that a reader fills once from front to back (a picture of many megabytes, or a
// decoder's buffer as large): asking for large pages spares the kernel a fault for every four
// kilobytes of it, and a second thread has the kernel lay out (and clear) the pages ahead of
// the reader, so that this work runs beside the decoding instead of inside it. Populating
// touches no byte of the content; the bytes are the same either way, and a kernel that knows
// neither request ignores them.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>

#include "core/iebitmap.h"

namespace pictavo::io {

class TPagePreparer {
 public:
  TPagePreparer() = default;
  TPagePreparer(const TPagePreparer&) = delete;
  TPagePreparer& operator=(const TPagePreparer&) = delete;
  ~TPagePreparer() { Finish(); }

  // The ranges in the order the reader will fill them; before Start. A range too small to
  // gain from large pages is left to the faults.
  void Add(std::uint8_t* first, std::uint64_t bytes) {
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(first) + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(first) + bytes) & ~(kLarge - 1);
    if (first == nullptr || bytes < 4 * kLarge || end <= begin || count_ == kMaxRanges) return;
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    ranges_[count_++] = {begin, end};
  }
  // A picture in one block of memory (one held in blocks of rows, or in a file, is left as it is).
  void Add(TIEBitmap& picture) {
    Add(picture.ContiguousBits(), std::uint64_t(picture.RowLength()) * std::uint64_t(picture.Height()));
  }
  void Start() {
#ifdef MADV_POPULATE_WRITE
    if (count_ == 0 || worker_.joinable()) return;
    try {
      worker_ = std::thread([this] {
        for (int r = 0; r < count_; ++r)
          for (std::uintptr_t at = ranges_[r].begin; at < ranges_[r].end; at += kStep) {
            if (stop_.load(std::memory_order_relaxed)) return;
            if (madvise(reinterpret_cast<void*>(at), std::min<std::uintptr_t>(kStep, ranges_[r].end - at),
                        MADV_POPULATE_WRITE) != 0)
              return;
          }
      });
    } catch (const std::system_error&) {
      // Without the thread the reader meets the faults itself.
    }
#endif
  }
  void Start(TIEBitmap& picture) {
    Add(picture);
    Start();
  }
  // Must run before the memory may go away.
  void Finish() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
  }

 private:
  static constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  static constexpr std::uintptr_t kStep = 4 * kLarge;
  static constexpr int kMaxRanges = 4;
  struct TRange {
    std::uintptr_t begin, end;
  };
  TRange ranges_[kMaxRanges] = {};
  int count_ = 0;
  std::thread worker_;
  std::atomic<bool> stop_{false};
};

// Gives the kernel back the whole pages inside [first, end) of memory a reader owns and will not
// read again before freeing it (a codec library's samples, once copied into the picture): a
// reader that copies from front to back then holds the source's pages and the picture's pages
// together only for the rows in flight, not for the whole picture. The pages read as zeros if
// touched again, as heap memory would after a memset. Returns where the last whole page given
// back ends (first when there was none), where a reader going on from front to back starts next.
inline const std::uint8_t* ReleaseWholePages(const void* first, const void* end) {
  // The kernel rounds a length up to its own page: the range must be cut to that page, not to
  // an assumed one.
  static const std::uintptr_t kPage = [] {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uintptr_t>(size) : std::uintptr_t{1} << 16;
  }();
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(first) + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t stop = reinterpret_cast<std::uintptr_t>(end) & ~(kPage - 1);
  if (first == nullptr || stop <= begin) return static_cast<const std::uint8_t*>(first);
  madvise(reinterpret_cast<void*>(begin), stop - begin, MADV_DONTNEED);
  return reinterpret_cast<const std::uint8_t*>(stop);
}

}  // namespace pictavo::io
