// The limits every reader checks before it allocates, kept apart from TImageIO's file
// handling so that the readers of our own build (and are fuzzed) on their own.
#include <unistd.h>

#include <atomic>
#include <cmath>

#include "readers.h"

namespace pictavo::io {

bool SizeAcceptable(std::int64_t width, std::int64_t height, TIEPixelKind kind) {
  if (width < 1 || height < 1 || width > TImageIO::kMaxSide || height > TImageIO::kMaxSide) return false;
  const std::int64_t row = TIEBitmap::RowLengthFor(static_cast<int>(width), kind);
  if (row <= 0) return false;
  // The alpha channel, when a reader adds one, fits in what the colour bytes leave.
  return static_cast<std::uint64_t>(row) * static_cast<std::uint64_t>(height) <= TImageIO::MaxPixelBytes();
}

bool AllocatePicture(TIEBitmap& out, std::int64_t width, std::int64_t height, TIEPixelKind kind) {
  return SizeAcceptable(width, height, kind) &&
         out.Allocate(static_cast<int>(width), static_cast<int>(height), kind);
}

namespace {
// The 24-megapixel cameras' pictures (6000 × 4000 and their slightly larger kin).
std::atomic<std::uint64_t> g_jpeg2000WholePixels{25'000'000};
}  // namespace

std::uint64_t Jpeg2000WholePixels() { return g_jpeg2000WholePixels.load(std::memory_order_relaxed); }
void SetJpeg2000WholePixelsForTests(std::uint64_t pixels) { g_jpeg2000WholePixels.store(pixels, std::memory_order_relaxed); }

namespace {
std::atomic<bool> g_rawLeanDevelopment{true};
}  // namespace
bool RawLeanDevelopment() { return g_rawLeanDevelopment.load(std::memory_order_relaxed); }
void SetRawLeanDevelopmentForTests(bool lean) { g_rawLeanDevelopment.store(lean, std::memory_order_relaxed); }

int DpiFromDotsPerMetre(std::uint64_t perMetre) {
  if (perMetre == 0 || perMetre > 100000000) return 0;
  return static_cast<int>(std::lrint(static_cast<long double>(perMetre) * 0.0254L));
}

}  // namespace pictavo::io

std::uint64_t TImageIO::MaxPixelBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return std::uint64_t{1} << 31;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2;
}
